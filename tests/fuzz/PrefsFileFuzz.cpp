// The game's prefs file: whatever the file holds, the reader refuses it as damaged, and then no edit
// changes a byte of it, or accepts it, and then a second conforming parser (libxml2, nothing shared
// with the reader) finds it well-formed, and an edit writes a file that reads back as the edited
// entries, is well-formed too and leaves no temporary file. A name taken from the input is either
// refused unwritten or read back as it was given.
#include <libxml/parser.h>

#include <fstream>
#include <iterator>

#include "core/settings/PrefsFile.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace orv::launcher::core;
using orv::fuzz::Expect;
using settings::PrefsFile;
namespace fs = std::filesystem;

namespace {

// libxml2 always reads names as namespace QNames, and a name that XML 1.0 allows but namespaces do not
// ("a:1:b") sends it into error recovery that reports real parse errors. No well-formedness rule of
// XML 1.0 treats ':' apart from the other name characters, so the colons become a name character the
// text does not hold yet (no two names that differ come out equal) before libxml2 reads it.
std::string WithoutColons(std::string_view text) {
  static constexpr std::string_view kStandIns[] = {"_", "Q", "\xC3\x9F", "\xC3\xB0", "\xD0\x96", "\xE4\xB8\x80"};
  for (const std::string_view standIn : kStandIns) {
    if (text.find(standIn) != std::string_view::npos) continue;
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
      if (c == ':') {
        out += standIn;
      } else {
        out += c;
      }
    }
    return out;
  }
  return std::string(text);  // every stand-in is in the text: it is read as it is
}

// Well-formed XML 1.0 by libxml2 (its nesting limit, which is its own, aside).
bool WellFormed(std::string_view input) {
  const std::string text = WithoutColons(input);
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) orv::fuzz::Fail("libxml2 has no memory");
  xmlDocPtr doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  const bool wellFormed = doc != nullptr && context->wellFormed != 0;
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(context);
  return wellFormed;
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::optional<PrefsFile::Entries> ReadOrRefuse(const PrefsFile& file) {
  try {
    return file.Read();
  } catch (const InvalidDataException&) {
    return std::nullopt;
  }
}

// A changed first entry and a new one after the last.
bool Change(PrefsFile::Entries& entries) {
  if (!entries.empty()) entries.front().Text = "changed <&> ]]> \"'";
  entries.push_back({"fuzz.added", "int", "1"});
  return true;
}

void CheckFileOf(std::string_view input) {
  const PrefsFile file(orv::fuzz::SandboxHome() / "prefs");
  WriteBytes(file.Path(), input);
  const std::optional<PrefsFile::Entries> entries = ReadOrRefuse(file);
  if (!entries) {
    bool refused = false;
    try {
      file.Edit(Change);
    } catch (const InvalidDataException&) {
      refused = true;
    }
    Expect(refused, "an edit of a refused file went through");
    Expect(ReadBytes(file.Path()) == input, "a refused file was changed");
    return;
  }
  if (!Blank(input)) Expect(WellFormed(input), "the reader accepts what is not well-formed XML");

  PrefsFile::Entries expected = *entries;
  Change(expected);
  Expect(file.Edit(Change), "an edit was not written");
  const std::string written = ReadBytes(file.Path());
  Expect(WellFormed(written), "an edit wrote what is not well-formed XML");
  Expect(ReadOrRefuse(file) == expected, "an edit does not read back as the edited entries");
  Expect(!fs::exists(file.Path().string() + ".tmp"), "an edit left its temporary file");
}

void CheckNameOf(std::string_view input) {
  const PrefsFile file(orv::fuzz::SandboxHome() / "names");
  fs::remove(file.Path());
  const std::string_view name = input.substr(0, 64);
  const std::string_view text = input.substr(name.size(), 64);
  const PrefsFile::Entry entry{std::string(name), "string", std::string(text)};
  try {
    file.Edit([&](PrefsFile::Entries& entries) {
      entries.push_back(entry);
      return true;
    });
  } catch (const ArgumentException&) {
    Expect(!fs::exists(file.Path()), "a refused name was written");
    return;
  }
  Expect(WellFormed(ReadBytes(file.Path())), "a name or text made the file not well-formed");
  Expect(ReadOrRefuse(file) == PrefsFile::Entries{entry}, "a name or text does not read back as given");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orv::fuzz::SandboxHome();
  xmlInitParser();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = orv::fuzz::Text(data, size);
  CheckFileOf(input);
  CheckNameOf(input);
  return 0;
}
