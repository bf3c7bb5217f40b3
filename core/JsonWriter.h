#pragma once
// Compact JSON writing for the launcher's documents: no white space, members in the order the caller
// writes them. Texts escape control and non-ASCII characters and the HTML-sensitive < > & ' ` as \u
// escapes (a character beyond U+FFFF as a surrogate pair), so a document is plain ASCII.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orv::launcher::core {

class JsonWriter {
 public:
  std::string Take() { return std::move(m_out); }

  // Opens or closes an object ('{', '}') or an array ('[', ']').
  void Begin(char bracket) { m_out += bracket; }
  void End(char bracket) { m_out += bracket; }

  // Starts a member of the object being written.
  void Name(std::string_view name);
  // Starts an element of the array being written.
  void Element();

  // Members that are always written.
  void Int(std::string_view name, std::int64_t v);
  void Bool(std::string_view name, bool v);

  // A JSON string value. Throws JsonException when `s` is not valid UTF-8.
  void String(std::string_view s);
  // The literal null as a value.
  void Null() { m_out += "null"; }

  // A text member; none is left out.
  void Text(std::string_view name, const std::optional<std::string>& v);

 private:
  void Separate();
  void Escape(std::uint32_t unit);

  std::string m_out;
};

}  // namespace orv::launcher::core
