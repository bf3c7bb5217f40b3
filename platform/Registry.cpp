/*
 * Keeps a tree of keys and typed values in one JSON file. Nothing stays in memory between calls: a
 * read loads the whole file through LoadForRead, and a change goes through Transact, which locks,
 * reads, edits a Node tree and replaces the file. Reads take no lock and treat a file they cannot
 * use as an empty hive, while a change stops with an exception when an existing file cannot be
 * read. KeyToJson and KeyFromJson are a matched pair, so a change to the layout has to be made in
 * both.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/FileLock.h"
#include "platform/KnownFolders.h"

// File layout (indented JSON, UTF-8):
//   {"format": 1, "values": [...], "keys": [...]}        the hive's root key
//   key:   {"name": "Software", "values": [...], "keys": [...]}
//   value: {"name": "InstallDir", "kind": "String", "data": ...}
// "data" is a JSON string for String and ExpandString, lower-case hex of the bytes for Binary, and a
// JSON integer for DWord and QWord (read back exactly, full 64 bits). Arrays keep creation order.

namespace orv::platform {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// KeyFromJson accepts this number only. Raising it would make existing files count as damaged:
// empty for reads, and set aside as a .bad copy by the next change.
constexpr int kFormat = 1;
// Windows allows 512 levels of keys; each level is two levels of JSON (the key and its "keys" array).
constexpr std::size_t kMaxKeyDepth = 512;
// The root object is JSON level 1, so a key 512 levels down is at level 1025, its "values" array
// at 1026 and the entries in it at 1027, which fits within 1028.
constexpr int kMaxJsonDepth = 2 * static_cast<int>(kMaxKeyDepth) + 4;

// Every comparison of key and value names goes through here, so lookup, duplicate checks and
// deletion agree on which names are equal.
bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoreAsciiCase(a, b); }

// One key with its values and subkeys, held by value: copying or erasing a node takes the whole
// subtree along. The root's Name stays empty. Sibling names are unique, ignoring ASCII case;
// Create and KeyFromJson both keep it so.
struct Node {
  std::string Name;
  RegistryEntries Values;
  std::vector<Node> Keys;
};

// Works for const and mutable nodes alike. The pointer aims into node.Keys and must not be used
// after that vector has grown or lost an element.
template <typename N>
N* FindChild(N& node, std::string_view name) {
  for (auto& child : node.Keys)
    if (SameName(child.Name, name)) return &child;
  return nullptr;
}

// An empty path gives the root itself, so the root is found in every hive, even an empty one.
template <typename N>
N* Find(N& root, const std::vector<std::string>& parts) {
  N* node = &root;
  for (const auto& part : parts)
    if (!(node = FindChild(*node, part))) return nullptr;
  return node;
}

// The key, created with its missing parents; `created` tells whether anything was added.
Node& Create(Node& root, const std::vector<std::string>& parts, bool& created) {
  // Checked before the loop, so a path that is too deep adds nothing. The limit also keeps the
  // written file within the nesting that Parse accepts.
  if (parts.size() > kMaxKeyDepth) throw std::invalid_argument("registry: key path deeper than 512 levels");
  Node* node = &root;
  for (const auto& part : parts) {
    Node* child = FindChild(*node, part);
    if (!child) {
      node->Keys.push_back(Node{part, {}, {}});
      // Taken only after push_back, which may move the siblings. The parent node lives in a
      // different vector and stays where it is.
      child = &node->Keys.back();
      created = true;
    }
    node = child;
  }
  return *node;
}

// Decodes each sequence to its code point and checks that. For E2 82 AC the lead byte gives length
// 3 and cp 2, the next byte makes it 130 and the last 0x20AC, which is accepted. A sequence cut
// off by the end of the text is refused.
bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1Fu; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0Fu; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07u; }
    else return false;
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    // C0 80 decodes to 0, which fits in one byte, so it is overlong; ED A0 80 decodes to 0xD800, a
    // surrogate; F4 90 80 80 decodes to 0x110000, above the last code point. All three are
    // refused.
    bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// ---- JSON form ----------------------------------------------------------------------------------

const char* KindName(RegistryValueKind kind) {
  switch (kind) {
    case RegistryValueKind::String: return "String";
    case RegistryValueKind::ExpandString: return "ExpandString";
    case RegistryValueKind::Binary: return "Binary";
    case RegistryValueKind::DWord: return "DWord";
    case RegistryValueKind::QWord: return "QWord";
  }
  // Reached only with a number that is none of the enumerators, so that no unnamed kind gets into
  // the file.
  throw std::invalid_argument("registry: unknown value kind");
}

// Goes through KindName, so both directions share one spelling, and case matters. A new kind has
// to be added to this list too, or a file holding it would read as damaged.
std::optional<RegistryValueKind> KindFromName(const std::string& name) {
  for (auto kind : {RegistryValueKind::String, RegistryValueKind::ExpandString, RegistryValueKind::Binary,
                    RegistryValueKind::DWord, RegistryValueKind::QWord})
    if (name == KindName(kind)) return kind;
  return std::nullopt;
}

// Runs while the JSON is being built, so bad text ends the change with std::invalid_argument
// before any file is touched.
void RequireUtf8(std::string_view s, const char* what) {
  if (!ValidUtf8(s)) throw std::invalid_argument(std::string("registry: ") + what + " is not valid UTF-8");
}

Json ValueToJson(const std::string& name, const RegistryValue& value) {
  RequireUtf8(name, "a value name");
  Json out = Json::object();
  out["name"] = name;
  out["kind"] = KindName(value.Kind);
  switch (value.Kind) {
    case RegistryValueKind::String:
    case RegistryValueKind::ExpandString:
      RequireUtf8(value.Text, "a text value");
      out["data"] = value.Text;
      break;
    case RegistryValueKind::Binary: {
      static const char digits[] = "0123456789abcdef";
      std::string hex;
      hex.reserve(value.Bytes.size() * 2);
      // High half first: the byte 0x4F becomes "4f". ValueFromJson relies on this order.
      for (auto b : value.Bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
      }
      out["data"] = hex;
      break;
    }
    case RegistryValueKind::DWord:
      // RegistryValue::DWord cannot produce such a number, but Number is wide enough for a QWord
      // and can be set directly. ValueFromJson refuses it, so writing one would make the whole
      // hive read as damaged.
      if (value.Number > 0xFFFFFFFFu) throw std::invalid_argument("registry: a DWord value above 32 bits");
      out["data"] = value.Number;
      break;
    case RegistryValueKind::QWord:
      out["data"] = value.Number;
      break;
  }
  return out;
}

// The root carries the format number in place of a name. An exception for one bad entry anywhere
// in the tree abandons the whole document.
Json KeyToJson(const Node& node, bool isRoot) {
  Json out = Json::object();
  if (isRoot) out["format"] = kFormat;
  else {
    RequireUtf8(node.Name, "a key name");
    out["name"] = node.Name;
  }
  Json values = Json::array();
  for (const auto& [name, value] : node.Values) values.push_back(ValueToJson(name, value));
  Json keys = Json::array();
  for (const auto& child : node.Keys) keys.push_back(KeyToJson(child, false));
  out["values"] = std::move(values);
  out["keys"] = std::move(keys);
  return out;
}

// Content that is not exactly what KeyToJson writes (or a hand edit of the same shape).
struct Damaged {};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw Damaged{};
}

// For JSON that is not an object, find also ends at end(), so the result is null and not an error.
// KeyFromJson relies on this when it asks an array element for its name before its type is
// checked.
const Json* Member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Takes null, so a missing member and one of the wrong type end the same way. The reference points
// into the document and must not outlive it.
const std::string& RequireString(const Json* v) {
  if (!v || !v->is_string()) throw Damaged{};
  return v->get_ref<const std::string&>();
}

RegistryValue ValueFromJson(const Json& j) {
  if (!j.is_object()) throw Damaged{};
  auto kind = KindFromName(RequireString(Member(j, "kind")));
  if (!kind) throw Damaged{};
  const Json* data = Member(j, "data");
  switch (*kind) {
    case RegistryValueKind::String: return RegistryValue::String(RequireString(data));
    case RegistryValueKind::ExpandString: return RegistryValue::ExpandString(RequireString(data));
    case RegistryValueKind::Binary: {
      const std::string& hex = RequireString(data);
      // Each byte needs two digits: "4f0a" gives 4 * 16 + 15 = 79 and 0 * 16 + 10 = 10, while
      // "4f0" is damage.
      if (hex.size() % 2 != 0) throw Damaged{};
      std::vector<std::uint8_t> bytes(hex.size() / 2);
      for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
      return RegistryValue::Binary(std::move(bytes));
    }
    case RegistryValueKind::DWord: {
      // The parser stores a non-negative integer as unsigned, so a negative number, a fraction or
      // a quoted number is refused instead of being converted.
      if (!data || !data->is_number_unsigned()) throw Damaged{};
      auto n = data->get<std::uint64_t>();
      if (n > 0xFFFFFFFFu) throw Damaged{};
      return RegistryValue::DWord(static_cast<std::uint32_t>(n));
    }
    case RegistryValueKind::QWord:
      if (!data || !data->is_number_unsigned()) throw Damaged{};
      return RegistryValue::QWord(data->get<std::uint64_t>());
  }
  throw Damaged{};
}

// Throws Damaged at the first mismatch, and Parse then drops the whole tree, so a hive is never
// loaded in part. Missing "values" or "keys" count as empty. Unknown members are ignored and
// vanish at the next write.
void KeyFromJson(const Json& j, Node& node, bool isRoot) {
  if (!j.is_object()) throw Damaged{};
  if (isRoot) {
    const Json* format = Member(j, "format");
    if (!format || !format->is_number_unsigned() || format->get<std::uint64_t>() != kFormat) throw Damaged{};
  } else {
    node.Name = RequireString(Member(j, "name"));
    // No path could reach such a key, since KeyPathElements splits at backslashes and skips empty
    // elements.
    if (node.Name.empty() || node.Name.find('\\') != std::string::npos) throw Damaged{};
  }
  if (const Json* values = Member(j, "values")) {
    if (!values->is_array()) throw Damaged{};
    for (const auto& v : *values) {
      std::string name = RequireString(Member(v, "name"));
      // "Path" and "path" are the same name here. Lookups stop at the first match, so a second
      // entry would be hidden.
      if (FindValue(node.Values, name)) throw Damaged{};
      node.Values.emplace_back(std::move(name), ValueFromJson(v));
    }
  }
  if (const Json* keys = Member(j, "keys")) {
    if (!keys->is_array()) throw Damaged{};
    for (const auto& k : *keys) {
      Node child;
      KeyFromJson(k, child, false);
      if (FindChild(node, child.Name)) throw Damaged{};
      node.Keys.push_back(std::move(child));
    }
  }
}

// The hive in `text`; none when the text is not a hive file.
std::optional<Node> Parse(const std::string& text) {
  // nlohmann's reader ends its input at a NUL byte; in a JSON text one can only be damage.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  try {
    // Stops deep nesting while the text is still being parsed, before KeyFromJson recurses into
    // it. The outermost object is reported with depth 0, hence the + 1.
    const Json::parser_callback_t limit = [](int depth, Json::parse_event_t event, Json&) {
      if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
          depth + 1 > kMaxJsonDepth)
        throw Damaged{};
      return true;
    };
    Json doc = Json::parse(text, limit);
    Node root;
    KeyFromJson(doc, root, true);
    return root;
  } catch (const Damaged&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// An empty or whitespace-only file counts as an empty hive and not as a damaged one, so Transact
// makes no .bad copy of it.
bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// ---- files ----------------------------------------------------------------------------------------

[[noreturn]] void ThrowErrno(int err, const std::string& what, const fs::path& path) {
  throw std::system_error(err, std::generic_category(), "registry: " + what + " '" + path.string() + "'");
}

// Owns one descriptor and closes it when the scope ends, also on an exception. It cannot be
// copied, since two owners would close the same number twice, the second time perhaps after it was
// given to another file.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }
  // Closes now and answers the errno of a failed close (0 when it closed).
  int Close() {
    int fd = m_fd;
    // Cleared before the close, so the destructor does not close the number again even when this
    // close fails.
    m_fd = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int m_fd;
};

// The file's bytes; none when it does not exist. Any other failure is returned as an errno.
struct ReadResult {
  bool Exists = false;
  std::string Bytes;
  int Error = 0;
};

ReadResult ReadHiveFile(const fs::path& path) {
  ReadResult r;
  // O_NONBLOCK: a FIFO put in the file's place must not hang the launcher.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) {
    // A missing file leaves both Exists and Error at their defaults. Anything else, such as
    // EACCES, is kept in Error, so that Transact does not mistake an unreadable hive for a new
    // one.
    if (errno != ENOENT) r.Error = errno;
    return r;
  }
  r.Exists = true;
  struct stat st {};
  // Asks the open descriptor and not the path, so the file that is checked is the one that is
  // read.
  if (::fstat(fd.Get(), &st) != 0) {
    r.Error = errno;
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.Error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return r;
  }
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.Error = errno;
      return r;
    }
    if (n == 0) break;
    r.Bytes.append(buf, static_cast<std::size_t>(n));
  }
  return r;
}

// The hive for a read: empty for a file that is missing, unreadable or damaged.
Node LoadForRead(const fs::path& path) noexcept {
  // No lock is needed for a whole view: ReplaceFile renames a finished file into place, so a
  // reader gets either the old hive or the new one. Exceptions have to end here, because one
  // leaving a noexcept function terminates the program.
  try {
    ReadResult r = ReadHiveFile(path);
    if (r.Error != 0 || !r.Exists || Blank(r.Bytes)) return {};
    if (auto root = Parse(r.Bytes)) return std::move(*root);
  } catch (...) {
  }
  return {};
}

void WriteAll(int fd, const std::string& bytes, const fs::path& path) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  // write may take fewer bytes than it was given, so the loop moves past what went out and offers
  // the rest. After EINTR the same piece is offered again.
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, "write", path);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Makes the rename itself last through a crash: syncing a file covers its contents, not the folder
// entry that names it.
void SyncFolder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) ThrowErrno(errno, "open folder", folder);
  // Some file systems cannot sync a folder at all (EINVAL); the file itself is already on disk.
  if (::fsync(fd.Get()) != 0 && errno != EINVAL) ThrowErrno(errno, "sync folder", folder);
}

// Writes a neighbouring file and renames it over the target, so `path` never shows half-written
// content. The temporary name is fixed, so writers of the same path must be serialised, which
// Transact's lock does. If SyncFolder throws, the new file is already in place.
void ReplaceFile(const fs::path& path, const std::string& bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.Get() < 0) ThrowErrno(errno, "create", tmp);
    try {
      WriteAll(fd.Get(), bytes, tmp);
      // Has to come before the rename; otherwise a crash could leave the target's name on contents
      // that never reached the disk.
      if (::fsync(fd.Get()) != 0) ThrowErrno(errno, "sync", tmp);
      if (int err = fd.Close()) ThrowErrno(err, "close", tmp);
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved first, because unlink may change errno.
    int err = errno;
    ::unlink(tmp.c_str());
    ThrowErrno(err, "replace", path);
  }
  SyncFolder(path.parent_path());
}

// One write transaction: `change` edits the hive in memory and answers whether anything changed.
// A transaction that cannot add anything (`mayCreate` false) finds nothing to change when the hive's
// folder is missing, and leaves no folder behind.
template <typename Change>
auto Transact(const fs::path& file, bool mayCreate, Change&& change) {
  using Result = decltype(change(std::declval<Node&>()).second);
  std::error_code ec;
  // Result{} is false for the deletions and for EditValues without createKey, the same answer as
  // for a key that is not found.
  if (!mayCreate && !fs::is_directory(file.parent_path(), ec)) return Result{};
  fs::create_directories(file.parent_path(), ec);
  if (ec) ThrowErrno(ec.value(), "create folder", file.parent_path());
  // Held until the function returns, so reading, editing and replacing form one step. Without it
  // two writers could start from the same hive, and the later rename would lose the other's
  // change.
  FileLock lock(file);

  ReadResult r = ReadHiveFile(file);
  // A file that exists but cannot be read is the player's data: never replace it blindly.
  if (r.Error != 0) ThrowErrno(r.Error, "read", file);
  Node root;
  // A damaged hive is edited as if it were empty. DeleteValue then finds nothing, reports no
  // change and leaves the file alone, while SetValue writes a new hive and keeps the old bytes in
  // the .bad file.
  bool damaged = false;
  if (r.Exists && !Blank(r.Bytes)) {
    if (auto parsed = Parse(r.Bytes)) root = std::move(*parsed);
    else damaged = true;
  }

  auto [changed, result] = change(root);
  if (!changed) return result;
  // The full text is built before anything is written, so an exception from KeyToJson leaves the
  // files as they were.
  std::string text = KeyToJson(root, true).dump(2);
  text += '\n';
  if (damaged) {
    // A copy, not a move: until the new file replaces it, the damaged hive stays where it was.
    fs::path bad = file;
    bad += ".bad";
    ReplaceFile(bad, r.Bytes);
  }
  ReplaceFile(file, text);
  return result;
}

}  // namespace

// ---- values -----------------------------------------------------------------------------------------

RegistryValue RegistryValue::String(std::string text) {
  // Each factory fills only the field that belongs to its kind; ValueToJson picks the field by
  // Kind and ignores the others.
  RegistryValue v;
  v.Kind = RegistryValueKind::String;
  v.Text = std::move(text);
  return v;
}

RegistryValue RegistryValue::ExpandString(std::string text) {
  RegistryValue v;
  v.Kind = RegistryValueKind::ExpandString;
  v.Text = std::move(text);
  return v;
}

RegistryValue RegistryValue::Binary(std::vector<std::uint8_t> bytes) {
  RegistryValue v;
  v.Kind = RegistryValueKind::Binary;
  v.Bytes = std::move(bytes);
  return v;
}

RegistryValue RegistryValue::DWord(std::uint32_t value) {
  RegistryValue v;
  v.Kind = RegistryValueKind::DWord;
  v.Number = value;
  return v;
}

RegistryValue RegistryValue::QWord(std::uint64_t value) {
  RegistryValue v;
  v.Kind = RegistryValueKind::QWord;
  v.Number = value;
  return v;
}

// The pointer aims into `values` and must not be used after entries are added or removed.
const RegistryValue* FindValue(const RegistryEntries& values, std::string_view name) {
  for (const auto& [n, v] : values)
    if (SameName(n, name)) return &v;
  return nullptr;
}

// An existing entry keeps its place and the spelling of its name: putting "path" where "Path"
// exists changes only the value.
void PutValue(RegistryEntries& values, std::string_view name, RegistryValue value) {
  for (auto& [n, v] : values) {
    if (SameName(n, name)) {
      v = std::move(value);
      return;
    }
  }
  values.emplace_back(std::string(name), std::move(value));
}

// Empty elements are skipped, so "\Software\\Orvandel\" gives Software and Orvandel, and "" gives
// no elements, which names the root. For "A\" the last round starts at 2, the length of the key,
// finds nothing there and ends the loop.
std::vector<std::string> KeyPathElements(std::string_view key) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) parts.emplace_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// ---- the hive ---------------------------------------------------------------------------------------

Registry Registry::CurrentUser() { return Registry(KnownFolders::ConfigHome() / "Orvandel" / "registry.json"); }

Registry::Registry(fs::path file) : m_file(std::move(file)) {}

bool Registry::KeyExists(const std::string& key) const {
  auto parts = KeyPathElements(key);
  Node root = LoadForRead(m_file);
  // True for the root even when the file is missing, as an empty hive still has its root.
  return Find(root, parts) != nullptr;
}

std::optional<RegistryValue> Registry::GetValue(const std::string& key, const std::string& name) const {
  auto parts = KeyPathElements(key);
  Node root = LoadForRead(m_file);
  const Node* node = Find(root, parts);
  if (!node) return std::nullopt;
  const RegistryValue* value = FindValue(node->Values, name);
  // Returned as a copy, because the tree that `value` points into is gone once this function
  // returns.
  return value ? std::optional<RegistryValue>(*value) : std::nullopt;
}

RegistryEntries Registry::ListValues(const std::string& key) const {
  auto parts = KeyPathElements(key);
  Node root = LoadForRead(m_file);
  const Node* node = Find(root, parts);
  // A missing key and a key without values give the same empty list; KeyExists tells them apart.
  return node ? node->Values : RegistryEntries{};
}

std::vector<std::string> Registry::ListSubKeys(const std::string& key) const {
  auto parts = KeyPathElements(key);
  Node root = LoadForRead(m_file);
  std::vector<std::string> names;
  if (const Node* node = Find(root, parts))
    for (const auto& child : node->Keys) names.push_back(child.Name);
  return names;
}

void Registry::CreateKey(const std::string& key) {
  auto parts = KeyPathElements(key);
  Transact(m_file, true, [&](Node& root) {
    bool created = false;
    Create(root, parts, created);
    // `created` doubles as the change flag, so a key that already exists causes no write. The 0 is
    // a result that nobody reads.
    return std::pair{created, 0};
  });
}

void Registry::SetValue(const std::string& key, const std::string& name, const RegistryValue& value) {
  SetValues(key, {{name, value}});
}

// All values go in with one transaction, so a reader sees either none of them or all. The edit
// answers true regardless, so the file is rewritten even when the values are equal already.
void Registry::SetValues(const std::string& key, const RegistryEntries& values) {
  EditValues(key, true, [&](RegistryEntries& current) {
    for (const auto& [name, value] : values) PutValue(current, name, value);
    return true;
  });
}

bool Registry::EditValues(const std::string& key, bool createKey,
                          const std::function<bool(RegistryEntries&)>& edit) {
  auto parts = KeyPathElements(key);
  return Transact(m_file, createKey, [&](Node& root) {
    bool created = false;
    Node* node = createKey ? &Create(root, parts, created) : Find(root, parts);
    if (!node) return std::pair{false, false};
    // The edit works on a copy, so whatever it did is dropped when it answers false. A key that
    // Create has just added is saved even then, which is why `created` is the answer in that case.
    RegistryEntries values = node->Values;
    if (!edit(values)) return std::pair{created, created};
    // Entries the edit appended by hand under an existing name replace that value in its place.
    RegistryEntries unique;
    // With Path = 1 followed by path = 2, the result is the single entry Path = 2.
    for (auto& [name, value] : values) PutValue(unique, name, std::move(value));
    node->Values = std::move(unique);
    return std::pair{true, true};
  });
}

bool Registry::DeleteValue(const std::string& key, const std::string& name) {
  auto parts = KeyPathElements(key);
  return Transact(m_file, false, [&](Node& root) {
    Node* node = Find(root, parts);
    if (!node) return std::pair{false, false};
    auto& values = node->Values;
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (SameName(it->first, name)) {
        // Names are unique within a key, so the first match is the only one. Returning at once
        // also avoids using the iterator that erase has invalidated.
        values.erase(it);
        return std::pair{true, true};
      }
    }
    return std::pair{false, false};
  });
}

namespace {

// Removes the key named by `parts` from its parent; `onlyWithoutSubKeys` leaves a key that has some.
bool RemoveKey(const fs::path& file, const std::string& key, bool onlyWithoutSubKeys) {
  auto parts = KeyPathElements(key);
  // The root has no parent to be erased from. Both "" and "\" give no elements and end here,
  // before the hive is locked or read.
  if (parts.empty()) throw std::invalid_argument("registry: the root key cannot be deleted");
  std::string last = parts.back();
  parts.pop_back();
  return Transact(file, false, [&](Node& root) {
    Node* parent = Find(root, parts);
    if (!parent) return std::pair{false, false};
    auto& keys = parent->Keys;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      if (!SameName(it->Name, last)) continue;
      // The answer is false both for a missing key and for one kept because of its subkeys, so a
      // caller cannot tell the two apart from the result.
      if (onlyWithoutSubKeys && !it->Keys.empty()) return std::pair{false, false};
      // Takes the key's values and everything below it along, so a whole tree goes in one
      // transaction.
      keys.erase(it);
      return std::pair{true, true};
    }
    return std::pair{false, false};
  });
}

}  // namespace

bool Registry::DeleteKey(const std::string& key) { return RemoveKey(m_file, key, true); }

bool Registry::DeleteKeyTree(const std::string& key) { return RemoveKey(m_file, key, false); }

}  // namespace orv::platform
