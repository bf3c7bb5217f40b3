#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding), as the channel signatures and the game engine's
// text preferences carry bytes in text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::launcher::core::Base64 {

// The padded Base64 text of `bytes`, without line breaks.
std::string Encode(std::string_view bytes);

// The bytes of a padded Base64 text. White space of any kind (ASCII or Unicode spaces) is trimmed from
// both ends and space, tab, CR and LF are skipped inside; any other character outside the alphabet,
// misplaced padding or a length that is not a multiple of four gives none.
std::optional<std::vector<unsigned char>> Decode(std::string_view text);

}  // namespace orv::launcher::core::Base64
