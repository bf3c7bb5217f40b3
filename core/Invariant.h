#pragma once
// Culture-invariant number text: ASCII digits, "." as the decimal point, no grouping, never a locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::launcher::core::Invariant {

std::string Format(std::int64_t value);
std::string Format(std::uint64_t value);
inline std::string Format(int value) { return Format(static_cast<std::int64_t>(value)); }
inline std::string Format(unsigned value) { return Format(static_cast<std::uint64_t>(value)); }
// The shortest text that reads back as the same double ("0.1", "1E+20" is written "1e+20").
std::string Format(double value);
// `value` with exactly `decimals` digits after the point, rounded half away from zero.
std::string FormatFixed(double value, int decimals);

// Appends the last `width` decimal digits of a non-negative `value`, zero-padded ("07", "2024").
void AppendDigits(std::string& out, std::int64_t value, int width);

// Strict decimal integers: optional "-" (signed only), digits only, no white space, in range.
std::optional<std::int64_t> ParseInt64(std::string_view text);
std::optional<std::int32_t> ParseInt32(std::string_view text);
std::optional<std::uint64_t> ParseUInt64(std::string_view text);

}  // namespace orv::launcher::core::Invariant
