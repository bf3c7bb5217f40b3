#include "core/protocol/ProtocolJson.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/Invariant.h"

namespace orv::launcher::core::protocol::ProtocolJson {

namespace {

constexpr int MaxDepth = 64;

// ---------------------------------------------------------------------------------------------------
// Reading happens in two steps. nlohmann's SAX parser checks the syntax and feeds a flat list of
// tokens (strings gathered in one buffer); the typed readers below then walk that list like a pull
// parser. Members reach the readers in document order, so the last of a repeated member wins and the
// case-insensitive file map sees its keys in the order written, in linear time even for the tens of
// thousands of members of a large state.json.

enum class Kind : std::uint8_t {
  Null, Bool, Int, UInt, Float, HugeInt, String, Key, BeginObject, EndObject, BeginArray, EndArray
};

struct Token {
  Kind kind;
  // String and Key: length in the text buffer. Bool: 0 or 1.
  std::uint32_t length = 0;
  // String and Key: offset in the text buffer. Int/UInt: the value's bits. BeginObject/BeginArray:
  // index of the matching end token.
  std::uint64_t value = 0;
};

struct Tape {
  std::vector<Token> tokens;
  std::string text;
};

class TapeBuilder {
 public:
  using Json = nlohmann::json;

  explicit TapeBuilder(Tape& tape) : m_tape(tape) {}

  bool null() { return Push(Kind::Null); }
  bool boolean(bool v) { return Push(Kind::Bool, v ? 1u : 0u); }
  bool number_integer(Json::number_integer_t v) { return Push(Kind::Int, 0, static_cast<std::uint64_t>(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return Push(Kind::UInt, 0, v); }
  // The parser hands an integer beyond 64 bits over as a float; its text tells the two apart.
  bool number_float(Json::number_float_t, const Json::string_t& raw) {
    return Push(raw.find_first_of(".eE") == std::string::npos ? Kind::HugeInt : Kind::Float);
  }
  bool string(Json::string_t& s) { return PushText(Kind::String, s); }
  bool binary(Json::binary_t&) { return false; }  // never produced by JSON text
  bool key(Json::string_t& s) { return PushText(Kind::Key, s); }
  bool start_object(std::size_t) { return Open(Kind::BeginObject); }
  bool end_object() { return Close(Kind::EndObject); }
  bool start_array(std::size_t) { return Open(Kind::BeginArray); }
  bool end_array() { return Close(Kind::EndArray); }
  bool parse_error(std::size_t, const std::string&, const Json::exception& e) { throw JsonException(e.what()); }

 private:
  bool Push(Kind kind, std::uint32_t length = 0, std::uint64_t value = 0) {
    m_tape.tokens.push_back(Token{kind, length, value});
    return true;
  }
  bool PushText(Kind kind, const std::string& s) {
    if (s.size() > std::numeric_limits<std::uint32_t>::max()) throw JsonException("string too long");
    Push(kind, static_cast<std::uint32_t>(s.size()), m_tape.text.size());
    m_tape.text += s;
    return true;
  }
  bool Open(Kind kind) {
    if (m_open.size() >= MaxDepth) throw JsonException("JSON nesting is deeper than 64 levels");
    m_open.push_back(m_tape.tokens.size());
    return Push(kind);
  }
  bool Close(Kind kind) {
    m_tape.tokens[m_open.back()].value = m_tape.tokens.size();
    m_open.pop_back();
    return Push(kind);
  }

  Tape& m_tape;
  std::vector<std::size_t> m_open;
};

Tape Parse(std::string_view json) {
  Tape tape;
  tape.text.reserve(json.size());
  TapeBuilder builder(tape);
  // strict: nothing but white space may follow the value; comments are not skipped but rejected.
  nlohmann::json::sax_parse(json.data(), json.data() + json.size(), &builder, nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  return tape;
}

const char* Describe(const Token& t) {
  switch (t.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Int:
    case Kind::UInt: return "an integer";
    case Kind::Float: return "a number with a fraction or exponent";
    case Kind::HugeInt: return "an integer beyond 64 bits";
    case Kind::String: return "a string";
    case Kind::BeginObject: return "an object";
    case Kind::BeginArray: return "an array";
    default: return "a misplaced token";
  }
}

// Walks the token list, tracking where it is for the messages of the errors it throws.
class Cursor {
 public:
  explicit Cursor(const Tape& tape) : m_tape(tape) {}

  const Token& Peek() const { return m_tape.tokens[m_pos]; }
  const Token& Take() { return m_tape.tokens[m_pos++]; }
  std::string_view TextOf(const Token& t) const { return std::string_view(m_tape.text).substr(t.value, t.length); }

  // Passes over one value, whatever it holds.
  void Skip() {
    const Token& t = Take();
    if (t.kind == Kind::BeginObject || t.kind == Kind::BeginArray) m_pos = static_cast<std::size_t>(t.value) + 1;
  }

  // Reads an object member by member: onMember(name) must consume exactly one value. False when the
  // value is null.
  template <class OnMember>
  bool Object(OnMember&& onMember) {
    const Token& t = Take();
    if (t.kind == Kind::Null) return false;
    if (t.kind != Kind::BeginObject) Mismatch("an object", t);
    while (Peek().kind != Kind::EndObject) {
      m_path.push_back({TextOf(Take()), 0});
      onMember(m_path.back().name);
      m_path.pop_back();
    }
    Take();
    return true;
  }

  // Reads an array element by element: onElement() must consume exactly one value. False when null.
  template <class OnElement>
  bool Array(OnElement&& onElement) {
    const Token& t = Take();
    if (t.kind == Kind::Null) return false;
    if (t.kind != Kind::BeginArray) Mismatch("an array", t);
    m_path.push_back({{}, 0});
    while (Peek().kind != Kind::EndArray) {
      onElement();
      ++m_path.back().index;
    }
    m_path.pop_back();
    Take();
    return true;
  }

  [[noreturn]] void Mismatch(const char* expected, const Token& got) const {
    Fail(std::string("expected ") + expected + ", got " + Describe(got));
  }

  [[noreturn]] void Fail(const std::string& what) const {
    std::string where = "$";
    for (const auto& seg : m_path) {
      if (seg.name.data() == nullptr) {
        where += '[' + Invariant::Format(static_cast<std::uint64_t>(seg.index)) + ']';
      } else {
        where += '.';
        where += seg.name;
      }
    }
    throw JsonException("JSON value at " + where + ": " + what);
  }

 private:
  struct Segment {
    std::string_view name;  // null data for an array element
    std::size_t index;
  };
  const Tape& m_tape;
  std::size_t m_pos = 0;
  std::vector<Segment> m_path;
};

std::optional<std::string> ReadText(Cursor& c) {
  const Token& t = c.Take();
  if (t.kind == Kind::Null) return std::nullopt;
  if (t.kind != Kind::String) c.Mismatch("a string", t);
  return std::string(c.TextOf(t));
}

std::string ReadElementText(Cursor& c) {
  const Token& t = c.Take();
  if (t.kind != Kind::String) c.Mismatch("a string", t);
  return std::string(c.TextOf(t));
}

// An integer within [min, max]; the parser gives non-negative integers as unsigned, negative ones as
// signed.
std::int64_t ReadInteger(Cursor& c, std::int64_t min, std::int64_t max, const char* range) {
  const Token& t = c.Take();
  bool fits = false;
  if (t.kind == Kind::UInt) fits = t.value <= static_cast<std::uint64_t>(max);
  else if (t.kind == Kind::Int) fits = static_cast<std::int64_t>(t.value) >= min && static_cast<std::int64_t>(t.value) <= max;
  else if (t.kind != Kind::HugeInt) c.Mismatch("an integer", t);
  if (!fits) c.Fail(std::string("integer out of the ") + range + " range");
  return static_cast<std::int64_t>(t.value);
}

std::int64_t ReadInt64(Cursor& c) {
  return ReadInteger(c, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                     "64-bit signed");
}

std::int32_t ReadInt32(Cursor& c) {
  return static_cast<std::int32_t>(ReadInteger(c, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max(), "32-bit signed"));
}

bool ReadBool(Cursor& c) {
  const Token& t = c.Take();
  if (t.kind != Kind::Bool) c.Mismatch("true or false", t);
  return t.length != 0;
}

std::optional<bool> ReadOptionalBool(Cursor& c) {
  if (c.Peek().kind == Kind::Null) {
    c.Take();
    return std::nullopt;
  }
  return ReadBool(c);
}

DateTimeOffset ReadDate(Cursor& c) {
  const Token& t = c.Take();
  if (t.kind != Kind::String) c.Mismatch("an ISO 8601 date and time", t);
  auto value = DateTimeOffset::ParseIso8601(c.TextOf(t));
  if (!value) c.Fail("not an ISO 8601 date and time: \"" + std::string(c.TextOf(t)) + "\"");
  return *value;
}

// A list of records: none for null; a null element is an error.
template <class T, class ReadElement>
std::optional<std::vector<T>> ReadList(Cursor& c, ReadElement readElement) {
  std::vector<T> list;
  if (!c.Array([&] {
        auto element = readElement(c);
        if (!element) c.Fail("null is not allowed as an element");
        list.push_back(std::move(*element));
      }))
    return std::nullopt;
  return list;
}

std::optional<GameRef> ReadGameRef(Cursor& c) {
  GameRef r;
  if (!c.Object([&](std::string_view name) {
        if (name == "version") r.Version = ReadText(c);
        else if (name == "manifest") r.Manifest = ReadText(c);
        else if (name == "sha256") r.Sha256 = ReadText(c);
        else if (name == "size") r.Size = ReadInt64(c);
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<LauncherRef> ReadLauncherRef(Cursor& c) {
  LauncherRef r;
  if (!c.Object([&](std::string_view name) {
        if (name == "version") r.Version = ReadText(c);
        else if (name == "sha256") r.Sha256 = ReadText(c);
        else if (name == "size") r.Size = ReadInt64(c);
        else if (name == "enc") r.Enc = ReadText(c);
        else if (name == "stored") r.Stored = ReadInt64(c);
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<ChannelEnvelope> ReadRecord(Cursor& c, ChannelEnvelope*) {
  ChannelEnvelope r;
  if (!c.Object([&](std::string_view name) {
        if (name == "pointer") r.Pointer = ReadText(c);
        else if (name == "sig") r.Sig = ReadText(c);
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<ChannelPointer> ReadRecord(Cursor& c, ChannelPointer*) {
  ChannelPointer r;
  if (!c.Object([&](std::string_view name) {
        if (name == "schema") r.Schema = ReadInt32(c);
        else if (name == "channel") r.Channel = ReadText(c);
        else if (name == "seq") r.Seq = ReadInt64(c);
        else if (name == "issuedAt") r.IssuedAt = ReadDate(c);
        else if (name == "game") r.Game = ReadGameRef(c);
        else if (name == "launcher") r.Launcher = ReadLauncherRef(c);
        else if (name == "launcherLegacy") r.LauncherLegacy = ReadLauncherRef(c);
        else if (name == "gameLinux") r.GameLinux = ReadGameRef(c);
        else if (name == "gameAndroid") r.GameAndroid = ReadGameRef(c);
        else if (name == "launcherLinux") r.LauncherLinux = ReadLauncherRef(c);
        else if (name == "minLauncher") r.MinLauncher = ReadText(c);
        else if (name == "notice") r.Notice = ReadText(c);
        else if (name == "maintenance") r.Maintenance = ReadBool(c);
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<ManifestFile> ReadManifestFile(Cursor& c) {
  ManifestFile r;
  if (!c.Object([&](std::string_view name) {
        if (name == "path") r.Path = ReadText(c);
        else if (name == "size") r.Size = ReadInt64(c);
        else if (name == "sha256") r.Sha256 = ReadText(c);
        else if (name == "enc") r.Enc = ReadText(c);
        else if (name == "stored") r.Stored = ReadInt64(c);
        else if (name == "exec") r.Exec = ReadOptionalBool(c);
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<Manifest> ReadRecord(Cursor& c, Manifest*) {
  Manifest r;
  if (!c.Object([&](std::string_view name) {
        if (name == "schema") r.Schema = ReadInt32(c);
        else if (name == "version") r.Version = ReadText(c);
        else if (name == "createdAt") r.CreatedAt = ReadDate(c);
        else if (name == "files") r.Files = ReadList<ManifestFile>(c, ReadManifestFile);
        else if (name == "exe") r.Exe = ReadText(c);
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<FileStamp> ReadFileStamp(Cursor& c) {
  FileStamp r;
  if (!c.Object([&](std::string_view name) {
        if (name == "size") r.Size = ReadInt64(c);
        else if (name == "mtimeTicks") r.MtimeTicks = ReadInt64(c);
        else if (name == "sha256") r.Sha256 = ReadText(c);
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<InstallState::FileMap> ReadFileMap(Cursor& c) {
  InstallState::FileMap map;
  if (!c.Object([&](std::string_view key) {
        auto stamp = ReadFileStamp(c);
        if (!stamp) c.Fail("null is not allowed as a file stamp");
        // A document written by us lists the keys in the map's order, so most keys go at the end.
        if (map.empty() || map.key_comp()(map.rbegin()->first, key))
          map.emplace_hint(map.end(), key, std::move(*stamp));
        else if (auto it = map.find(key); it != map.end())
          it->second = std::move(*stamp);  // same path in another letter case: keep the key, take the value
        else
          map.emplace(key, std::move(*stamp));
      }))
    return std::nullopt;
  return map;
}

std::optional<InstallState> ReadRecord(Cursor& c, InstallState*) {
  InstallState r;
  if (!c.Object([&](std::string_view name) {
        if (name == "schema") r.Schema = ReadInt32(c);
        else if (name == "version") r.Version = ReadText(c);
        else if (name == "manifestSha256") r.ManifestSha256 = ReadText(c);
        else if (name == "lastSeq") r.LastSeq = ReadInt64(c);
        else if (name == "files") r.Files = ReadFileMap(c);
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<JournalMove> ReadJournalMove(Cursor& c) {
  JournalMove r;
  if (!c.Object([&](std::string_view name) {
        if (name == "sha256") r.Sha256 = ReadText(c);
        else if (name == "path") r.Path = ReadText(c);
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<ApplyJournal> ReadRecord(Cursor& c, ApplyJournal*) {
  ApplyJournal r;
  if (!c.Object([&](std::string_view name) {
        if (name == "version") r.Version = ReadText(c);
        else if (name == "manifestSha256") r.ManifestSha256 = ReadText(c);
        else if (name == "moves") r.Moves = ReadList<JournalMove>(c, ReadJournalMove);
        else if (name == "deletes") {
          std::vector<std::string> deletes;
          if (c.Array([&] { deletes.push_back(ReadElementText(c)); })) r.Deletes = std::move(deletes);
          else r.Deletes = std::nullopt;
        } else c.Skip();
      }))
    return std::nullopt;
  return r;
}

// ---------------------------------------------------------------------------------------------------
// Writing.

class Writer {
 public:
  std::string Take() { return std::move(m_out); }

  void Begin(char bracket) { m_out += bracket; }
  void End(char bracket) { m_out += bracket; }

  // Starts a member of the object being written.
  void Name(std::string_view name) {
    Separate();
    String(name);
    m_out += ':';
  }
  // Starts an element of the array being written.
  void Element() { Separate(); }

  // Members that are always written.
  void Int(std::string_view name, std::int64_t v) {
    Name(name);
    m_out += Invariant::Format(v);
  }
  void Bool(std::string_view name, bool v) {
    Name(name);
    m_out += v ? "true" : "false";
  }
  void Date(std::string_view name, const DateTimeOffset& d) {
    Name(name);
    String(d.ToIso8601());
  }

  // A JSON string. Control and non-ASCII characters and the HTML-sensitive < > & ' ` go out as \u
  // escapes (a character beyond U+FFFF as a surrogate pair), so the document is pure ASCII.
  void String(std::string_view s) {
    m_out += '"';
    for (std::size_t i = 0; i < s.size();) {
      std::size_t plain = i;
      while (plain < s.size() && IsPlain(static_cast<unsigned char>(s[plain]))) ++plain;
      m_out.append(s, i, plain - i);
      if ((i = plain) == s.size()) break;
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        ++i;
        switch (c) {
          case '"': m_out += "\\\""; break;
          case '\\': m_out += "\\\\"; break;
          case '\b': m_out += "\\b"; break;
          case '\f': m_out += "\\f"; break;
          case '\n': m_out += "\\n"; break;
          case '\r': m_out += "\\r"; break;
          case '\t': m_out += "\\t"; break;
          default: Escape(c);  // other control characters, DEL and the HTML-sensitive ones
        }
        continue;
      }
      const std::uint32_t cp = DecodeUtf8(s, i);
      if (cp > 0xFFFF) {
        Escape(0xD800 + ((cp - 0x10000) >> 10));
        Escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        Escape(cp);
      }
    }
    m_out += '"';
  }

  // Text members: none is left out.
  void Text(std::string_view name, const std::optional<std::string>& v) {
    if (!v) return;
    Name(name);
    String(*v);
  }

 private:
  void Separate() {
    const char last = m_out.back();
    if (last != '{' && last != '[') m_out += ',';
  }

  static bool IsPlain(unsigned char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && c != '\'' &&
           c != '`';
  }

  void Escape(std::uint32_t unit) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const char buf[6] = {'\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF],
                         hex[unit & 0xF]};
    m_out.append(buf, 6);
  }

  // One code point of strict UTF-8 starting at s[i] (a lead byte >= 0x80), advancing i.
  static std::uint32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    int extra = 0;
    std::uint32_t cp = 0, min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) extra = 1, cp = lead & 0x1Fu, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) extra = 2, cp = lead & 0x0Fu, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) extra = 3, cp = lead & 0x07u, min = 0x10000;
    else throw JsonException("text is not valid UTF-8");
    if (s.size() - i <= static_cast<std::size_t>(extra)) throw JsonException("text is not valid UTF-8");
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80) throw JsonException("text is not valid UTF-8");
      cp = (cp << 6) | (b & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw JsonException("text is not valid UTF-8");
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
  }

  std::string m_out;
};

void WriteValue(Writer& w, const GameRef& r) {
  w.Begin('{');
  w.Text("version", r.Version);
  w.Text("manifest", r.Manifest);
  w.Text("sha256", r.Sha256);
  w.Int("size", r.Size);
  w.End('}');
}

void WriteValue(Writer& w, const LauncherRef& r) {
  w.Begin('{');
  w.Text("version", r.Version);
  w.Text("sha256", r.Sha256);
  w.Int("size", r.Size);
  w.Text("enc", r.Enc);
  w.Int("stored", r.Stored);
  w.End('}');
}

template <class T>
void WriteMember(Writer& w, std::string_view name, const std::optional<T>& record) {
  if (!record) return;
  w.Name(name);
  WriteValue(w, *record);
}

void WriteValue(Writer& w, const ChannelEnvelope& r) {
  w.Begin('{');
  w.Text("pointer", r.Pointer);
  w.Text("sig", r.Sig);
  w.End('}');
}

void WriteValue(Writer& w, const ChannelPointer& r) {
  w.Begin('{');
  w.Int("schema", r.Schema);
  w.Text("channel", r.Channel);
  w.Int("seq", r.Seq);
  w.Date("issuedAt", r.IssuedAt);
  WriteMember(w, "game", r.Game);
  WriteMember(w, "launcher", r.Launcher);
  WriteMember(w, "launcherLegacy", r.LauncherLegacy);
  WriteMember(w, "gameLinux", r.GameLinux);
  WriteMember(w, "gameAndroid", r.GameAndroid);
  WriteMember(w, "launcherLinux", r.LauncherLinux);
  w.Text("minLauncher", r.MinLauncher);
  w.Text("notice", r.Notice);
  w.Bool("maintenance", r.Maintenance);
  w.End('}');
}

void WriteValue(Writer& w, const ManifestFile& r) {
  w.Begin('{');
  w.Text("path", r.Path);
  w.Int("size", r.Size);
  w.Text("sha256", r.Sha256);
  w.Text("enc", r.Enc);
  w.Int("stored", r.Stored);
  if (r.Exec) w.Bool("exec", *r.Exec);
  w.End('}');
}

template <class T>
void WriteValue(Writer& w, const std::vector<T>& list) {
  w.Begin('[');
  for (const auto& item : list) {
    w.Element();
    if constexpr (std::is_same_v<T, std::string>) w.String(item);
    else WriteValue(w, item);
  }
  w.End(']');
}

void WriteValue(Writer& w, const Manifest& r) {
  w.Begin('{');
  w.Int("schema", r.Schema);
  w.Text("version", r.Version);
  w.Date("createdAt", r.CreatedAt);
  WriteMember(w, "files", r.Files);
  w.Text("exe", r.Exe);
  w.End('}');
}

void WriteValue(Writer& w, const FileStamp& r) {
  w.Begin('{');
  w.Int("size", r.Size);
  w.Int("mtimeTicks", r.MtimeTicks);
  w.Text("sha256", r.Sha256);
  w.End('}');
}

void WriteValue(Writer& w, const InstallState::FileMap& map) {
  w.Begin('{');
  for (const auto& [path, stamp] : map) {
    w.Name(path);
    WriteValue(w, stamp);
  }
  w.End('}');
}

void WriteValue(Writer& w, const InstallState& r) {
  w.Begin('{');
  w.Int("schema", r.Schema);
  w.Text("version", r.Version);
  w.Text("manifestSha256", r.ManifestSha256);
  w.Int("lastSeq", r.LastSeq);
  WriteMember(w, "files", r.Files);
  w.End('}');
}

void WriteValue(Writer& w, const JournalMove& r) {
  w.Begin('{');
  w.Text("sha256", r.Sha256);
  w.Text("path", r.Path);
  w.End('}');
}

void WriteValue(Writer& w, const ApplyJournal& r) {
  w.Begin('{');
  w.Text("version", r.Version);
  w.Text("manifestSha256", r.ManifestSha256);
  WriteMember(w, "moves", r.Moves);
  WriteMember(w, "deletes", r.Deletes);
  w.End('}');
}

}  // namespace

template <class T>
std::optional<T> Read(std::string_view json) {
  const Tape tape = Parse(json);
  Cursor cursor(tape);
  return ReadRecord(cursor, static_cast<T*>(nullptr));
}

template <class T>
std::string Write(const T& record) {
  Writer w;
  WriteValue(w, record);
  return w.Take();
}

template std::optional<ChannelEnvelope> Read<ChannelEnvelope>(std::string_view);
template std::optional<ChannelPointer> Read<ChannelPointer>(std::string_view);
template std::optional<Manifest> Read<Manifest>(std::string_view);
template std::optional<InstallState> Read<InstallState>(std::string_view);
template std::optional<ApplyJournal> Read<ApplyJournal>(std::string_view);
template std::string Write<ChannelEnvelope>(const ChannelEnvelope&);
template std::string Write<ChannelPointer>(const ChannelPointer&);
template std::string Write<Manifest>(const Manifest&);
template std::string Write<InstallState>(const InstallState&);
template std::string Write<ApplyJournal>(const ApplyJournal&);

}  // namespace orv::launcher::core::protocol::ProtocolJson
