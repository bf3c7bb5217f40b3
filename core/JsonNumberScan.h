#pragma once
// What nlohmann's parser gets wrong about a JSON text's numbers and its end, put right for the two
// strict readers built on it (JsonCursor and settings::RawJson):
// - a NUL byte ends its input, so "{}" + NUL + anything would pass as a whole document;
// - it refuses a number beyond the double range ("number overflow"), even in a member that nobody
//   reads, where a reader must skip it;
// - its number events fire before it has seen what follows, so a reader that trusts the event takes
//   "00" or "1.5+2" for the number its first characters make.
// The scan refuses any NUL byte, hands the parser a text in which each number beyond the double range
// is a zero of the same length (positions in messages stay), and gives the readers each number's own
// text in document order, refusing a malformed one when its event arrives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::launcher::core {

class JsonNumberScan {
 public:
  struct Number {
    std::string_view text;  // as written in the document
    bool beyondDouble;      // the parser saw a zero in its place
  };

  // `json` must outlive the scan. JsonException for a NUL byte anywhere in it.
  explicit JsonNumberScan(std::string_view json);

  // The text to hand to the parser.
  std::string_view ParserText() const { return m_standIns.empty() ? m_json : std::string_view(m_parserText); }

  // The next number of the document, for the parser's next number event. JsonException when its
  // text is not a JSON number, or when the events and the scan disagree.
  Number Next();
  // True when every number of the document has been taken.
  bool Done() const;

  // The JSON number grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  static bool IsJsonNumber(std::string_view s);
  // For a JSON number other than zero, the power of ten of its leading digit (the value lies in
  // [10^E, 10^(E+1))), saturated far beyond any floating-point range; none for a zero.
  static std::optional<std::int64_t> DecimalExponent(std::string_view s);

 private:
  // The next run of characters that can make up a number, from `pos` on, skipping strings.
  bool NextRun(std::size_t& pos, std::size_t& start, std::size_t& length) const;

  std::string_view m_json;
  std::string m_parserText;             // only when a stand-in was needed
  std::vector<std::size_t> m_standIns;  // offsets of the numbers beyond the double range
  std::size_t m_pos = 0;                // where Next continues
  std::size_t m_nextStandIn = 0;
};

}  // namespace orv::launcher::core
