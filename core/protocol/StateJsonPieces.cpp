#include "core/protocol/StateJsonPieces.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "core/Cancellation.h"
#include "core/Errors.h"
#include "core/ParallelFor.h"

namespace orv::launcher::core::protocol::StateJsonPieces {

namespace {

constexpr std::size_t MaxPieces = 8;
constexpr std::size_t BytesPerPiece = std::size_t{1} << 20;
// The longest text the whole-document reader takes.
constexpr std::size_t MaxText = std::numeric_limits<std::uint32_t>::max();

using Entry = std::pair<std::string, FileStamp>;

// Takes the SAX events of one piece, parsed as an object of its own, into its entries: each member a
// path and a stamp object holding only "size", "mtimeTicks" and "sha256" with values the whole-document
// reader takes. Anything else answers false, which ends the parse.
class PieceReader {
 public:
  using Json = nlohmann::json;

  explicit PieceReader(std::vector<Entry>& entries) : m_entries(entries) {}

  bool null() {
    if (m_depth != 2 || m_member != Member::Sha256) return false;
    m_entries.back().second.Sha256.reset();
    return true;
  }
  bool boolean(bool) { return false; }
  bool number_integer(Json::number_integer_t v) { return Integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) {
    return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
           Integer(static_cast<std::int64_t>(v));
  }
  bool number_float(Json::number_float_t, const Json::string_t&) { return false; }
  // Texts are copied, not moved: the parser's buffer then keeps its capacity for the next one.
  bool string(Json::string_t& s) {
    if (m_depth != 2 || m_member != Member::Sha256 || s.size() > MaxText) return false;
    m_entries.back().second.Sha256 = s;
    return true;
  }
  bool binary(Json::binary_t&) { return false; }
  bool key(Json::string_t& s) {
    if (s.size() > MaxText) return false;
    if (m_depth == 1) {
      m_entries.emplace_back(s, FileStamp{});
      return true;
    }
    m_member = s == "size" ? Member::Size
               : s == "mtimeTicks" ? Member::MtimeTicks
               : s == "sha256" ? Member::Sha256
                               : Member::Other;
    return m_member != Member::Other;
  }
  bool start_object(std::size_t) {
    if (m_depth >= 2) return false;
    ++m_depth;
    return true;
  }
  bool end_object() {
    --m_depth;
    return true;
  }
  bool start_array(std::size_t) { return false; }
  bool end_array() { return false; }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

 private:
  enum class Member { Size, MtimeTicks, Sha256, Other };

  bool Integer(std::int64_t v) {
    if (m_depth != 2) return false;
    if (m_member == Member::Size) m_entries.back().second.Size = v;
    else if (m_member == Member::MtimeTicks) m_entries.back().second.MtimeTicks = v;
    else return false;
    return true;
  }

  std::vector<Entry>& m_entries;
  int m_depth = 0;  // 1 inside the piece's object, 2 inside a stamp
  Member m_member = Member::Other;
};

// True when `members` parsed as "{" + members + "}" is an object of at least one plain file stamp.
bool ReadPiece(std::string_view members, std::vector<Entry>& entries) {
  std::string text;
  text.reserve(members.size() + 2);
  text += '{';
  text += members;
  text += '}';
  entries.reserve(members.size() / 128 + 1);  // a stamp as written takes about 130 bytes and its path
  PieceReader reader(entries);
  try {
    return nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &reader,
                                     nlohmann::json::input_format_t::json, /*strict=*/true,
                                     /*ignore_comments=*/false) &&
           !entries.empty();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// The offset of the "{" that opens the value of a root member written exactly "files":{ (the first
// one, outside strings), or npos.
std::size_t FilesObject(std::string_view json) {
  constexpr std::string_view name = "\"files\":{";
  int depth = 0;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') {
      if (depth == 1 && json.substr(i, name.size()) == name) return i + name.size() - 1;
      for (++i; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] == '\\') ++i;
      }
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return std::string_view::npos;
}

// `members` cut into at most `pieces` parts of about equal length, each cut between a stamp's "}" and
// the next path's opening quote, dropping the comma there.
std::vector<std::string_view> Cut(std::string_view members, std::size_t pieces) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::size_t target = members.size() / pieces * k;
    if (target < begin) continue;
    const std::size_t at = members.find("},\"", target);
    if (at == std::string_view::npos) break;
    parts.push_back(members.substr(begin, at + 1 - begin));
    begin = at + 2;
  }
  parts.push_back(members.substr(begin));
  return parts;
}

}  // namespace

std::size_t PiecesFor(std::size_t bytes) {
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(bytes / BytesPerPiece, 1, std::min(MaxPieces, processors));
}

void Put(InstallState::FileMap& files, std::string key, FileStamp stamp) {
  if (files.empty() || files.key_comp()(files.rbegin()->first, key))
    files.emplace_hint(files.end(), std::move(key), std::move(stamp));
  else if (auto it = files.find(key); it != files.end())
    it->second = std::move(stamp);
  else
    files.emplace(std::move(key), std::move(stamp));
}

std::optional<InstallState> TryRead(std::string_view json, std::size_t pieces) {
  // A NUL byte would end a piece's parse early; the whole-document reader refuses it in its own words.
  if (std::memchr(json.data(), 0, json.size()) != nullptr) return std::nullopt;
  const std::size_t open = FilesObject(json);
  if (open == std::string_view::npos) return std::nullopt;
  // The document must end with the "files" object and the root's close, then white space at most.
  const std::size_t last = json.find_last_not_of(" \t\n\r");
  if (last == std::string_view::npos || last < open + 3 || json[last] != '}' || json[last - 1] != '}')
    return std::nullopt;
  const std::size_t close = last - 1;

  std::string head(json.substr(0, open + 1));
  head += json.substr(close);
  std::optional<InstallState> state;
  try {
    state = ReadWhole(head);
  } catch (const JsonException&) {
    return std::nullopt;
  }
  if (!state || !state->Files || !state->Files->empty()) return std::nullopt;

  const auto parts = Cut(json.substr(open + 1, close - open - 1), std::max<std::size_t>(pieces, 1));
  std::vector<std::vector<Entry>> entries(parts.size());
  std::vector<char> read(parts.size(), 0);
  ParallelFor(parts.size(), static_cast<int>(parts.size()), CancellationToken(),
              [&](std::size_t i, const CancellationToken&) { read[i] = ReadPiece(parts[i], entries[i]); });
  if (std::find(read.begin(), read.end(), 0) != read.end()) return std::nullopt;

  InstallState::FileMap files;
  for (auto& piece : entries)
    for (auto& [path, stamp] : piece) Put(files, std::move(path), std::move(stamp));
  state->Files = std::move(files);
  return state;
}

}  // namespace orv::launcher::core::protocol::StateJsonPieces
