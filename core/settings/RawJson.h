#pragma once
// A JSON value that keeps what a rewrite must not disturb: object members stay in document order and
// every number keeps the text it was read with, so a document the launcher edits in a few places is
// written back byte for byte elsewhere (1e400, -0 and 0.1000000000000000055511 come back as they
// were). Used for documents that belong to someone else, such as the game's settings blob.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::launcher::core::settings {

class RawJson {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };
  using Items = std::vector<RawJson>;
  using Members = std::vector<std::pair<std::string, RawJson>>;

  // Deepest nesting of arrays and objects that Parse accepts.
  static constexpr int MaxDepth = 64;

  RawJson() = default;  // null
  static RawJson Bool(bool value);
  static RawJson Integer(std::int64_t value);
  // The shortest text that reads back as the same double; ArgumentException for NaN and infinities,
  // which JSON cannot hold.
  static RawJson Number(double value);
  // A number with exactly this text; ArgumentException when the text is not a JSON number.
  static RawJson RawNumber(std::string text);
  static RawJson String(std::string value);
  static RawJson Array(Items items = {});
  static RawJson Object(Members members = {});

  // Strict JSON: no comments, no trailing commas, nothing after the value, valid UTF-8, nesting at
  // most MaxDepth. A member that occurs twice keeps its first place and its last value. Numbers of
  // any magnitude are accepted and kept as text. JsonException with the reader's message otherwise.
  static RawJson Parse(std::string_view text);
  // Compact text: no white space, members in order, numbers as held, characters outside ASCII
  // (and control characters) as \u escapes.
  std::string Dump() const;

  Kind GetKind() const { return m_kind; }
  bool IsNull() const { return m_kind == Kind::Null; }
  bool IsBool() const { return m_kind == Kind::Bool; }
  bool IsNumber() const { return m_kind == Kind::Number; }
  bool IsString() const { return m_kind == Kind::String; }
  bool IsArray() const { return m_kind == Kind::Array; }
  bool IsObject() const { return m_kind == Kind::Object; }

  // The accessors below require the matching kind and throw InvalidOperationException otherwise.
  bool AsBool() const;
  // The number's text as read or as made.
  const std::string& NumberText() const;
  // True when the number is written as an integer: an optional "-" and digits only.
  bool IsIntegerText() const;
  // The nearest double; beyond the double range an infinity of the number's sign, below it a zero.
  double AsDouble() const;
  // The nearest single-precision value, with the same rule at the edges of its range.
  float AsFloat() const;
  const std::string& AsString() const;
  const Items& GetItems() const;
  Items& GetItems();
  const Members& GetMembers() const;
  Members& GetMembers();

  // Object members by exact name (letter case counts); null when absent.
  const RawJson* Find(std::string_view key) const;
  RawJson* Find(std::string_view key);
  // Replaces the member's value in its place, or appends the member when absent.
  void Set(std::string_view key, RawJson value);

 private:
  explicit RawJson(Kind kind, std::string text = {});
  void Require(Kind kind) const;
  void DumpTo(std::string& out) const;

  Kind m_kind = Kind::Null;
  bool m_bool = false;
  std::string m_text;  // a number's text or a string's value
  Items m_items;
  Members m_members;
};

}  // namespace orv::launcher::core::settings
