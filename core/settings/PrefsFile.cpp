#include "core/settings/PrefsFile.h"

#include <pugixml.hpp>
#include <utility>

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/io/SafeFs.h"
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

// The index just past the ">" of the tag that starts at `lt`; quoted attribute values may hold ">".
std::size_t TagEnd(std::string_view text, std::size_t lt) {
  char quote = 0;
  for (std::size_t i = lt + 1; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  throw Damaged{"a tag without its end"};
}

// Where the tag of an element that the parser found begins.
std::size_t TagBegin(std::string_view text, const pugi::xml_node& node) {
  auto at = node.offset_debug();
  std::string_view name = node.name();
  if (at < 1 || static_cast<std::size_t>(at) + name.size() > text.size() || text[at - 1] != '<' ||
      text.substr(static_cast<std::size_t>(at), name.size()) != name)
    throw Damaged{"an element the reader cannot place"};
  return static_cast<std::size_t>(at - 1);
}

// The bytes of a <pref> element that holds text only: its start tag through its end tag.
Span PrefSpan(std::string_view text, const pugi::xml_node& node) {
  std::size_t begin = TagBegin(text, node);
  std::size_t end = TagEnd(text, begin);
  if (text[end - 2] == '/') return {begin, end};
  // Text holds no "<", so the next one opens the end tag.
  std::size_t close = text.find('<', end);
  if (close == std::string_view::npos || text.substr(close, 6) != "</pref") throw Damaged{"a <pref> without its end"};
  std::size_t k = close + 6;
  while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n')) ++k;
  if (k >= text.size() || text[k] != '>') throw Damaged{"a <pref> without its end"};
  return {begin, k + 1};
}

bool IsReference(std::string_view name) {
  if (name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot") return true;
  if (name.size() < 2 || name[0] != '#') return false;
  bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  for (char c : digits) {
    bool ok = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!ok) return false;
  }
  return true;
}

// True when every "&" in `raw` starts one of XML's own references. The parser leaves any other
// reference as it stands; without a DTD such a reference (or a bare "&") is not XML at all.
bool OnlyXmlReferences(std::string_view raw) {
  for (std::size_t i = raw.find('&'); i != std::string_view::npos; i = raw.find('&', i + 1)) {
    std::size_t end = raw.find(';', i);
    if (end == std::string_view::npos || !IsReference(raw.substr(i + 1, end - i - 1))) return false;
  }
  return true;
}

Document Parse(std::string text) {
  if (text.find('\0') != std::string::npos) throw Damaged{"not XML: it holds a NUL byte"};
  // pugixml resolves no entity of any DOCTYPE; a DOCTYPE is still refused below.
  pugi::xml_document xml;
  const unsigned flags = pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration |
                         pugi::parse_doctype;
  pugi::xml_parse_result parsed = xml.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
  if (!parsed)
    throw Damaged{std::string("not XML: ") + parsed.description() + " at byte " +
                  Invariant::Format(static_cast<std::int64_t>(parsed.offset))};

  pugi::xml_node root;
  for (const auto& node : xml.children()) {
    if (node.type() == pugi::node_doctype) throw Damaged{"it has a DOCTYPE"};
    if (node.type() != pugi::node_element) continue;
    if (root) throw Damaged{"more than one root element"};
    root = node;
  }
  if (std::string_view(root.name()) != kRoot) throw Damaged{"the root element is <" + std::string(root.name()) + ">"};

  Document doc;
  std::size_t rootBegin = TagBegin(text, root);
  doc.RootTag = {rootBegin, TagEnd(text, rootBegin)};
  for (const auto& pref : root.children("pref")) {
    pugi::xml_attribute name = pref.attribute("name");
    pugi::xml_attribute type = pref.attribute("type");
    if (!name || !type) throw Damaged{"a <pref> without a name or a type"};
    for (const auto& child : pref.children())
      if (child.type() != pugi::node_pcdata) throw Damaged{"the <pref> \"" + std::string(name.value()) + "\" holds markup"};
    Span span = PrefSpan(text, pref);
    if (!OnlyXmlReferences(std::string_view(text).substr(span.Begin, span.End - span.Begin)))
      throw Damaged{"an undeclared entity in the <pref> \"" + std::string(name.value()) + "\""};
    doc.Entries.push_back({name.value(), type.value(), pref.text().get()});
    doc.Spans.push_back(span);
  }
  doc.Text = std::move(text);
  return doc;
}

// Characters XML cannot hold as they are become references; in attribute values tab, CR and LF too,
// which a reader would otherwise turn into spaces.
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
  io::SafeFs::WriteJsonAtomic(m_path, Serialize(doc, entries));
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
