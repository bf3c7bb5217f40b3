#pragma once
// The one-way value conversions the views bind through: rail widths from fractions, the orb glyph's
// path, the tab and page states, the server dot's colour and whether a text is worth showing. Each is
// a pure function; `std::nullopt` is "no value", what a conversion gives for a parameter it cannot
// read (ConvertersQml passes it to QML as undefined).
#include <QColor>
#include <QString>
#include <optional>

namespace orv::launcher::views::Converters {

// `fraction` clamped to 0..1 (NaN counts as 0) times the parameter, a floating-point number in the
// invariant format; a missing parameter counts as 0. No value when the parameter is not a number.
std::optional<double> ProgressWidth(double fraction, const std::optional<QString>& parameter);

// The SVG path data of an orb glyph (the values of viewmodels::OrbGlyph) in a 100 x 100 box; any value
// outside the enumeration gives the spinner of Busy.
QString GlyphGeometry(int glyph);

// True when `value` equals the parameter, a decimal 32-bit integer; a missing parameter counts as -1.
// No value when the parameter is not such an integer.
std::optional<bool> EqualsParameter(int value, const std::optional<QString>& parameter);

// The server dot: green when online, red when not.
QColor OnlineBrush(bool online);

// True when the text is neither missing, nor empty, nor white space only.
bool HasText(const std::optional<QString>& text);

// Parsers of the binding parameters, in the invariant format. Floating point: surrounding white space,
// a leading sign, thousands separators ',' in the integer part, a decimal point '.', an exponent.
// Integer: surrounding white space, a leading sign, decimal digits, within 32 bits.
std::optional<double> ParseInvariantDouble(const QString& text);
std::optional<int> ParseInvariantInt32(const QString& text);

}  // namespace orv::launcher::views::Converters
