#include "core/settings/PrefsFile.h"

#include <expat.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/io/SafeFs.h"
#include "platform/AsciiCase.h"
#include "platform/FileLock.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"

namespace orv::launcher::core::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRoot = "unity_prefs";
// What the engine writes for a game without preferences; a missing or blank file starts from it.
constexpr std::string_view kEmptyFile = "<unity_prefs version_major=\"1\" version_minor=\"1\">\n</unity_prefs>\n";

// The reason a file is not one the launcher may read or change.
struct Damaged {
  std::string Reason;
};

struct Span {
  std::size_t Begin;
  std::size_t End;
};

// A parsed file: its bytes, its entries and where each entry's element stands in those bytes.
struct Document {
  std::string Text;
  PrefsFile::Entries Entries;
  std::vector<Span> Spans;
  Span RootTag{0, 0};
};

bool Blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The file's bytes; none when there is no file (or no folder for it).
std::optional<std::string> ReadBounded(const fs::path& path) {
  std::optional<std::string> text;
  try {
    text = io::SafeFs::ReadAllText(path, PrefsFile::MaxSize);
  } catch (const IoException& e) {
    if (e.Kind() == IoErrorKind::FileNotFound || e.Kind() == IoErrorKind::DirectoryNotFound) return std::nullopt;
    throw;
  }
  if (!text) throw Damaged{"larger than " + Invariant::Format(std::uint64_t{PrefsFile::MaxSize}) + " bytes"};
  return text;
}

// The state of one parse: expat reports each element with the bytes it was read from, so every
// <pref> is placed exactly, however it is written.
struct Reader {
  XML_Parser Parser = nullptr;
  Document Doc;
  std::optional<Damaged> Refusal;
  int Depth = 0;
  bool InPref = false;

  // Ends the parse with this reason; the first reason given is the one told.
  void Refuse(std::string reason) {
    if (!Refusal) Refusal = Damaged{std::move(reason)};
    XML_StopParser(Parser, XML_FALSE);
  }
  Span Event() const {
    auto at = static_cast<std::size_t>(XML_GetCurrentByteIndex(Parser));
    return {at, at + static_cast<std::size_t>(XML_GetCurrentByteCount(Parser))};
  }
  // Markup other than text inside a <pref> has no place in an entry.
  void MarkupInPref() {
    if (InPref) Refuse("the <pref> \"" + Doc.Entries.back().Name + "\" holds markup");
  }
};

Reader& Of(void* data) { return *static_cast<Reader*>(data); }

void OnDeclaration(void* data, const XML_Char* version, const XML_Char* encoding, int) {
  Reader& r = Of(data);
  // The bytes are read and kept as UTF-8 XML 1.0; a file declared otherwise cannot be read exactly.
  if (version && std::string_view(version) != "1.0") r.Refuse("XML version " + std::string(version));
  else if (encoding && !platform::EqualsIgnoreAsciiCase(encoding, "UTF-8")) r.Refuse("the encoding " + std::string(encoding));
}

// Refused unread: a DOCTYPE may declare entities, and no file of the engine has one.
void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) { Of(data).Refuse("it has a DOCTYPE"); }

const char* Attribute(const XML_Char** attributes, std::string_view name) {
  for (const XML_Char** a = attributes; *a; a += 2)
    if (name == a[0]) return a[1];
  return nullptr;
}

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  Reader& r = Of(data);
  r.MarkupInPref();
  ++r.Depth;
  if (r.Depth == 1) {
    if (std::string_view(name) != kRoot) return r.Refuse("the root element is <" + std::string(name) + ">");
    r.Doc.RootTag = r.Event();
  } else if (r.Depth == 2 && std::string_view(name) == "pref") {
    const char* prefName = Attribute(attributes, "name");
    const char* type = Attribute(attributes, "type");
    if (!prefName || !type) return r.Refuse("a <pref> without a name or a type");
    r.Doc.Entries.push_back({prefName, type, {}});
    r.Doc.Spans.push_back({r.Event().Begin, 0});
    r.InPref = true;
  }
}

void OnEnd(void* data, const XML_Char*) {
  Reader& r = Of(data);
  if (r.InPref && r.Depth == 2) {
    r.Doc.Spans.back().End = r.Event().End;
    r.InPref = false;
  }
  --r.Depth;
}

void OnText(void* data, const XML_Char* text, int length) {
  Reader& r = Of(data);
  if (r.InPref) r.Doc.Entries.back().Text.append(text, static_cast<std::size_t>(length));
}

void OnComment(void* data, const XML_Char*) { Of(data).MarkupInPref(); }
void OnInstruction(void* data, const XML_Char*, const XML_Char*) { Of(data).MarkupInPref(); }
void OnCdata(void* data) { Of(data).MarkupInPref(); }

// The entries of the text and where they stand, read with a conforming XML 1.0 parser: anything that
// is not well-formed is damaged.
Document ReadEntries(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw Damaged{"larger than the parser takes"};
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"), &XML_ParserFree);
  if (!parser) throw std::bad_alloc();
  Reader r;
  r.Parser = parser.get();
  XML_SetUserData(r.Parser, &r);
  XML_SetXmlDeclHandler(r.Parser, OnDeclaration);
  XML_SetStartDoctypeDeclHandler(r.Parser, OnDoctype);
  XML_SetElementHandler(r.Parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(r.Parser, OnText);
  XML_SetCommentHandler(r.Parser, OnComment);
  XML_SetProcessingInstructionHandler(r.Parser, OnInstruction);
  XML_SetStartCdataSectionHandler(r.Parser, OnCdata);
  if (XML_Parse(r.Parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
    if (r.Refusal) throw *r.Refusal;
    throw Damaged{std::string("not XML: ") + XML_ErrorString(XML_GetErrorCode(r.Parser)) + " at byte " +
                  Invariant::Format(static_cast<std::int64_t>(XML_GetCurrentByteIndex(r.Parser)))};
  }
  if (r.Refusal) throw *r.Refusal;
  return std::move(r.Doc);
}

Document Parse(std::string text) {
  Document doc = ReadEntries(text);
  doc.Text = std::move(text);
  return doc;
}

// Markup characters and control characters become references; in attribute values tab, CR and LF
// too, which a reader would otherwise turn into spaces. XML 1.0 allows no other control character even
// as a reference: RequireReadBack refuses what holds one.
std::string Escape(std::string_view s, bool attribute) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && (attribute || (c != '\t' && c != '\n'))) {
          out += "&#" + Invariant::Format(static_cast<int>(c)) + ";";
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string Line(const PrefsFile::Entry& entry) {
  return "<pref name=\"" + Escape(entry.Name, true) + "\" type=\"" + Escape(entry.Type, true) + "\">" +
         Escape(entry.Text, false) + "</pref>";
}

// The document's text with `edited` in place of its entries; every byte outside a changed or added
// entry is kept.
std::string Serialize(const Document& doc, const PrefsFile::Entries& edited) {
  if (edited.size() < doc.Entries.size()) throw InvalidOperationException("prefs: an edit cannot remove values");
  const std::string& text = doc.Text;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < doc.Spans.size(); ++i) {
    const Span& span = doc.Spans[i];
    out.append(text, pos, span.Begin - pos);
    if (edited[i] == doc.Entries[i]) out.append(text, span.Begin, span.End - span.Begin);
    else out += Line(edited[i]);
    pos = span.End;
  }
  std::string added;
  for (std::size_t i = doc.Entries.size(); i < edited.size(); ++i) added += "\n\t" + Line(edited[i]);
  if (!added.empty() && doc.Spans.empty()) {
    const Span& tag = doc.RootTag;
    if (text[tag.End - 2] == '/') {
      // <unity_prefs .../> opens up to hold the new lines.
      out.append(text, pos, tag.End - 2 - pos);
      added = ">" + added + "\n</" + std::string(kRoot) + ">";
    } else {
      out.append(text, pos, tag.End - pos);
    }
    pos = tag.End;
  }
  out += added;
  out.append(text, pos);
  return out;
}

// The launcher never writes a file that its own reader would call damaged: a name or text XML 1.0
// cannot hold (a control character, invalid UTF-8) or a file above MaxSize is refused unwritten.
void RequireReadBack(const std::string& written, const PrefsFile::Entries& entries) {
  if (written.size() > PrefsFile::MaxSize)
    throw ArgumentException("prefs: the values would make the file larger than " +
                            Invariant::Format(std::uint64_t{PrefsFile::MaxSize}) + " bytes");
  try {
    if (ReadEntries(written).Entries == entries) return;
  } catch (const Damaged&) {
  }
  throw ArgumentException("prefs: a name or value that the preferences file cannot hold");
}

std::string DamagedMessage(const fs::path& path, const std::string& reason) {
  return "damaged preferences file '" + path.string() + "': " + reason;
}

// A folder name taken from a key element: never one that leaves the preferences folder.
bool PlainName(std::string_view s) {
  return s != "." && s != ".." && s.find('/') == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

}  // namespace

fs::path PrefsFile::ForKey(std::string_view keyPath) {
  const std::vector<std::string> parts = platform::KeyPathElements(keyPath);
  if (parts.size() < 2 || !PlainName(parts[parts.size() - 2]) || !PlainName(parts.back()))
    throw ArgumentException("not a preferences key of a company and a product: '" + std::string(keyPath) + "'");
  return platform::KnownFolders::ConfigHome() / "unity3d" / parts[parts.size() - 2] / parts.back() / "prefs";
}

std::optional<PrefsFile::Entries> PrefsFile::Read() const {
  try {
    auto text = ReadBounded(m_path);
    if (!text) return std::nullopt;
    if (Blank(*text)) return Entries{};
    return Parse(std::move(*text)).Entries;
  } catch (const Damaged& d) {
    throw InvalidDataException(DamagedMessage(m_path, d.Reason));
  }
}

bool PrefsFile::Edit(const std::function<bool(Entries&)>& edit) const {
  std::optional<platform::FileLock> lock;
  try {
    fs::create_directories(m_path.parent_path());
    lock.emplace(m_path);
  } catch (...) {
    RethrowAsCore();
  }

  std::optional<std::string> text;
  Document doc;
  try {
    try {
      text = ReadBounded(m_path);
      doc = Parse(text && !Blank(*text) ? *text : std::string(kEmptyFile));
    } catch (const Damaged& d) {
      throw InvalidDataException(DamagedMessage(m_path, d.Reason));
    }
  } catch (const std::exception& e) {
    Log::Warn("prefs: " + std::string(e.what()) + "; left as it is");
    throw;
  }

  Entries entries = doc.Entries;
  if (!edit(entries) && text) return false;
  std::string written = Serialize(doc, entries);
  RequireReadBack(written, entries);
  fs::path staging = m_path;
  staging += ".tmp";
  try {
    io::SafeFs::WriteJsonAtomic(m_path, written);
  } catch (...) {
    // The file keeps its old content; nothing of the failed write stays beside it.
    ::unlink(staging.c_str());
    throw;
  }
  return true;
}

const PrefsFile::Entry* PrefsFile::Find(const Entries& entries, std::string_view name) {
  for (const auto& entry : entries)
    if (entry.Name == name) return &entry;
  return nullptr;
}

void PrefsFile::Put(Entries& entries, Entry entry) {
  for (auto& existing : entries) {
    if (existing.Name == entry.Name) {
      existing = std::move(entry);
      return;
    }
  }
  entries.push_back(std::move(entry));
}

}  // namespace orv::launcher::core::settings
