#pragma once
// The file in which the game engine's Linux player keeps a game's preferences,
// $XDG_CONFIG_HOME/unity3d/<company>/<product>/prefs:
//
//   <unity_prefs version_major="1" version_minor="1">
//     <pref name="UnityGraphicsQuality" type="int">3</pref>
//   </unity_prefs>
//
// one tab-indented line per value, LF line ends, plain XML-escaped names; "int" values in decimal,
// "float" values as decimal text, "string" values as the Base64 of their UTF-8 bytes. This class
// knows the file's form, not the types: an entry is a name, a type and a text, nothing decoded.
//
// The file belongs to the game as much as to the launcher, so a change touches nothing but the
// values it changes: every other byte of the file stays as it was. A file the launcher cannot read
// exactly is damaged and never overwritten: one that is not well-formed XML 1.0 (checked by a
// conforming parser), one declared in another encoding than UTF-8 or another XML version, another
// root element, a DOCTYPE, a <pref> without a name or type or with markup inside, a file above MaxSize.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::launcher::core::settings {

class PrefsFile {
 public:
  // One <pref> as the file holds it, its attribute values and text unescaped.
  struct Entry {
    std::string Name;
    std::string Type;
    std::string Text;
    bool operator==(const Entry&) const = default;
  };
  using Entries = std::vector<Entry>;

  // Larger files are refused unread: the game's and the launcher's values take a few kilobytes.
  static constexpr std::uintmax_t MaxSize = 16u * 1024 * 1024;

  // The file of the preferences key "...\<company>\<product>": the key's last two elements name the
  // folders below $XDG_CONFIG_HOME/unity3d. ArgumentException when the key has fewer than two
  // elements or one of them is not a plain folder name ("", ".", "..", a "/" or a NUL in it).
  static std::filesystem::path ForKey(std::string_view keyPath);

  explicit PrefsFile(std::filesystem::path path) : m_path(std::move(path)) {}
  const std::filesystem::path& Path() const { return m_path; }

  // The entries in file order; none when there is no file. A blank file holds no entries. A damaged
  // file throws InvalidDataException, one that cannot be read IoException.
  std::optional<Entries> Read() const;

  // One step under an flock of the sibling "prefs.lock": reads the file, lets `edit` change its
  // entries (in place, or by appending; removing is refused with InvalidOperationException) and,
  // when `edit` answers true or there was no file yet, replaces the file through a temporary one.
  // Entries left equal keep their bytes; changed ones are rewritten where they stand, new ones are
  // added after the last <pref>. A damaged or unreadable file is left as it is: WARN
  // "prefs: <file> left as it is: <reason>", and the error propagates (InvalidDataException,
  // IoException). Entries the file cannot hold (a character XML 1.0 does not allow, invalid UTF-8) or
  // that would take it above MaxSize are refused with ArgumentException, the file untouched; a failed
  // write leaves the file as it was and no temporary file. Answers whether the file was written.
  bool Edit(const std::function<bool(Entries&)>& edit) const;

  // The first entry named exactly `name`, or null.
  static const Entry* Find(const Entries& entries, std::string_view name);
  // Replaces the first entry of that name where it stands, or appends the entry.
  static void Put(Entries& entries, Entry entry);

 private:
  std::filesystem::path m_path;
};

}  // namespace orv::launcher::core::settings
