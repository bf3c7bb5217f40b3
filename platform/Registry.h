#pragma once
// The per-user registry hive: keys such as "Software\Orvandel" holding typed values. On Linux one JSON
// file per user, $XDG_CONFIG_HOME/Orvandel/registry.json. Key paths (separated by "\") and value names
// compare ignoring ASCII case and keep the case they were created with; values keep insertion order,
// their type and their bytes. Every call is one transaction across processes (flock on a sibling lock
// file, read, change, write a temporary file, fsync, rename, fsync the folder); reads see one complete
// version of the file. A damaged file reads as empty; a write first keeps a copy of it as
// "registry.json.bad", and a write that fails leaves it in place. Nothing here crashes on bad content.
// Reads of a hive that cannot be opened see it empty; writes that fail throw std::system_error with
// the errno of the failure, and writes never replace a file that exists but cannot be read. Names and texts must be valid UTF-8 and a DWord must
// fit 32 bits, else a write throws std::invalid_argument. Empty elements of a key path are skipped, so
// "" is the hive's root key, which holds values but cannot be deleted (std::invalid_argument).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::platform {

enum class RegistryValueKind { String, ExpandString, Binary, DWord, QWord };

// Only the member of the value's kind is stored; the others read back empty.
struct RegistryValue {
  RegistryValueKind Kind = RegistryValueKind::String;
  std::string Text;                 // String and ExpandString (UTF-8), stored unexpanded
  std::vector<std::uint8_t> Bytes;  // Binary
  std::uint64_t Number = 0;         // DWord (fits 32 bits) and QWord

  static RegistryValue String(std::string text);
  static RegistryValue ExpandString(std::string text);
  static RegistryValue Binary(std::vector<std::uint8_t> bytes);
  static RegistryValue DWord(std::uint32_t value);
  static RegistryValue QWord(std::uint64_t value);
  bool operator==(const RegistryValue&) const = default;
};

using RegistryEntries = std::vector<std::pair<std::string, RegistryValue>>;

// The value of that name in a list of entries, ignoring case; null when absent.
const RegistryValue* FindValue(const RegistryEntries& values, std::string_view name);
// Replaces the value of that name (ignoring case) where it stands, keeping its name's case, or appends it.
void PutValue(RegistryEntries& values, std::string_view name, RegistryValue value);

// The elements of a key path ("Software\Pelmar\Orvandel" gives three), empty elements skipped.
std::vector<std::string> KeyPathElements(std::string_view key);

class Registry {
 public:
  // The hive of the current user, at the path the environment gives now.
  static Registry CurrentUser();
  explicit Registry(std::filesystem::path file);

  const std::filesystem::path& File() const { return m_file; }

  bool KeyExists(const std::string& key) const;
  std::optional<RegistryValue> GetValue(const std::string& key, const std::string& name) const;
  // The values of a key in insertion order; empty when the key does not exist.
  RegistryEntries ListValues(const std::string& key) const;
  // The names of the direct subkeys, in creation order.
  std::vector<std::string> ListSubKeys(const std::string& key) const;

  // Creates the key and its missing parents; nothing when it exists.
  void CreateKey(const std::string& key);
  // Creates the key when needed and sets (replaces) one value; a replaced value keeps its place.
  void SetValue(const std::string& key, const std::string& name, const RegistryValue& value);
  // Sets several values of one key in one transaction, in the given order.
  void SetValues(const std::string& key, const RegistryEntries& values);
  // One transaction on the values of one key: `edit` changes the list in place (PutValue keeps names
  // unique) and returns whether to write it. A missing key is created first when `createKey`, else
  // `edit` is not called and nothing changes. Answers whether anything was written.
  bool EditValues(const std::string& key, bool createKey, const std::function<bool(RegistryEntries&)>& edit);
  // False when the key or the value does not exist.
  bool DeleteValue(const std::string& key, const std::string& name);
  // Deletes a key that has no subkeys, with its values; false when it does not exist or has subkeys.
  bool DeleteKey(const std::string& key);
  // Deletes the key with all its subkeys and values; false when it does not exist.
  bool DeleteKeyTree(const std::string& key);

 private:
  std::filesystem::path m_file;
};

}  // namespace orv::platform
