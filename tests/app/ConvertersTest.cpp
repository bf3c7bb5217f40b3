/*
 * Pins down how the QML-facing converters treat good, odd and unusable input. Most tests hold a
 * table of variants, pass each row through a ConvertersQml object and compare the answer in
 * ExpectSame, where an invalid QVariant stands for "cannot be converted". The number parser behind
 * the width parameter is called directly, because its rounding needs exact doubles. The last test
 * repeats a few conversions from real QML, where the same invalid variant shows up as undefined.
 */
#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariant>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "app/viewmodels/Stage.h"
#include "app/views/Converters.h"
#include "app/views/ConvertersQml.h"
#include "app/views/QmlTypes.h"

using namespace orv::launcher::views;
using orv::launcher::viewmodels::OrbGlyph;

namespace {

// A default-constructed QVariant is invalid and serves both as a missing input and as the expected
// refusal. It differs from QVariant::fromValue(nullptr), which is valid and holds a null, so the
// tables try both.
const QVariant kNoValue;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
  QVariant value;
  // Left as {} in the tables of converters that take the value alone.
  QVariant parameter;
  QVariant expected;  // invalid = no value
};

// Validity is compared first, so a converter that answers 0 or false where it should refuse fails
// even though no value is compared. The row is the zero-based position in the caller's table and
// appears in the failure message.
void ExpectSame(const QVariant& got, const QVariant& expected, int row) {
  SCOPED_TRACE(row);
  EXPECT_EQ(got.isValid(), expected.isValid()) << got.toString().toStdString();
  if (expected.isValid()) {
    EXPECT_EQ(got, expected);
  }
}

}  // namespace

TEST(Converters, ProgressWidth) {
  const ConvertersQml c;
  // The value is clamped to 0..1 and multiplied by the parameter: 1.3 with "911" gives 911, and
  // 0.5 with " +1,000.5e0 " gives 500.25. The parameter itself is not clamped, so "-8" gives -4. A
  // missing or null parameter gives 0, but one that is present and unreadable, or is a number
  // instead of text, gives no value. The value must be numeric: the text "0.5" and true are
  // refused, while NaN counts as 0.
  const Case cases[] = {
      {0.5, "911", 455.5},        {-0.2, "911", 0.0},           {1.3, "911", 911.0},
      {0.0, "911", 0.0},          {1.0, "911", 911.0},          {0.5, kNoValue, 0.0},
      {0.9, QVariant::fromValue(nullptr), 0.0},                 {kNaN, "911", 0.0},
      {0.5, " +1,000.5e0 ", 500.25},                            {0.5, "1e3", 500.0},
      {0.5, "-8", -4.0},          {1, "911", 911.0},            {0.5, "abc", kNoValue},
      {0.5, "", kNoValue},        {0.5, "9 11", kNoValue},      {0.5, "1e", kNoValue},
      {0.5, 911, kNoValue},       {"0.5", "911", kNoValue},     {kNoValue, "911", kNoValue},
      {true, "911", kNoValue},
  };
  int row = 0;
  for (const auto& k : cases) ExpectSame(c.progressWidth(k.value, k.parameter), k.expected, row++);
}

// The parameter parser rounds as a correctly rounding conversion does, however many digits it reads,
// and tells a magnitude beyond a double's range huge (infinity) from tiny (zero) by where its first
// significant digit stands.
TEST(Converters, InvariantDoubleRoundsLongDigitStringsCorrectly) {
  const double inf = std::numeric_limits<double>::infinity();
  const double min = std::numeric_limits<double>::denorm_min();
  const std::string zeros323(323, '0');
  // Many rows put the digits and the exponent far apart, so neither can be judged alone: 400 zeros
  // after the point, then "1e400", is still 0.1, and "1", 400 zeros and "e-1" is 1e399, hence
  // infinity. Commas are skipped without checking the groups, as "315,7" shows. Digits far to the
  // right still count: a 1 after 300 zeros lifts 2^53 + 1 off its tie, up to ...994 instead of
  // down to ...992.
  const struct {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"0." + zeros323 + "1", 0.0},  // 1e-324: below half the least subnormal
      {"-0." + zeros323 + "1", -0.0},
      {"1" + std::string(400, '0') + "e-1", inf},  // 1e399
      {"-1" + std::string(400, '0') + "e-1", -inf},
      {"0." + std::string(322, '0') + "5", 5e-323},  // the subnormal 10 x denorm_min
      {"2.4703282292062328e-324", min},              // just above half of denorm_min
      {"2.4703282292062327e-324", 0.0},              // just below
      {"0." + std::string(400, '0') + "1e400", 0.1},
      {"1" + std::string(308, '0'), 1e308},
      {"1" + std::string(309, '0'), inf},
      {"1,797,693,134,862,315,808e290", inf},  // past the halfway point above the largest double
      {"1,797,693,134,862,315,7e292", std::numeric_limits<double>::max()},
      {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: the tie goes to the even neighbour
      {"9007199254740993" + std::string(300, '0') + "1e-301", 9007199254740994.0},  // just above the tie
      {"1e99999999999999999999999", inf},
      {"1e-99999999999999999999999", 0.0},
      {"-1e-99999999999999999999999", -0.0},
      {"0e99999999999999999999999", 0.0},
      {"0.1", 0.1},
      {"1e", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = Converters::ParseInvariantDouble(QString::fromStdString(c.text));
    // Must stop the test on a mismatch, because the code below dereferences the result.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (!c.value) continue;
    EXPECT_EQ(*got, *c.value) << c.text;
    // -0.0 equals 0.0 under ==, so the sign of a zero has to be compared separately.
    EXPECT_EQ(std::signbit(*got), std::signbit(*c.value)) << c.text;
  }
}

TEST(Converters, GlyphGeometry) {
  const ConvertersQml c;
  // The fallback rows compare against the converter's own Busy outline; the Busy row in the table
  // pins that outline literally, so a wrong one cannot slip through both.
  const QString busy = Converters::GlyphGeometry(static_cast<int>(OrbGlyph::Busy));
  // Enum values, ints and whole doubles such as 3.0 are accepted. A whole number outside the
  // glyphs (7 or -1) draws as Busy, whereas 2.5, text or a missing value gives no outline.
  const Case cases[] = {
      {static_cast<int>(OrbGlyph::Play), {}, "M37,26 L79,50 L37,74 Z"},
      {QVariant::fromValue(OrbGlyph::Download), {}, "M43,19 H57 V46 H70 L50,68 L30,46 H43 Z M30,74 H70 V81 H30 Z"},
      {static_cast<int>(OrbGlyph::Busy), {},
       "M50,6 A44,44 0 0 1 94,50 L85,50 A35,35 0 0 0 50,15 Z M50,94 A44,44 0 0 1 6,50 L15,50 A35,35 0 0 0 50,85 Z"},
      {3.0, {},
       "M65.0,24.0 A30,30 0 1 1 30.7,27.0 L36.5,33.9 A21,21 0 1 0 60.5,31.8 Z M69.0,17.1 L50.9,24.5 L56.5,38.7 Z"},
      {static_cast<int>(OrbGlyph::Wait), {}, "M34,22 H66 L52,50 L66,78 H34 L48,50 Z"},
      {7, {}, busy},
      {-1, {}, busy},
      {2.5, {}, kNoValue},
      {"Play", {}, kNoValue},
      {kNoValue, {}, kNoValue},
  };
  int row = 0;
  for (const auto& k : cases) ExpectSame(c.glyphGeometry(k.value), k.expected, row++);
}

TEST(Converters, EqualsParameter) {
  const ConvertersQml c;
  // The parameter must be text holding a 32-bit integer; "2.0", "2147483648" and the int 2 are
  // refused. A missing parameter is read as -1, which is why 0 gives false and -1 gives true. The
  // value may be a whole double, so 4.0 matches "4", but not text.
  const Case cases[] = {
      {2, "2", true},        {2, " 2 ", true},        {2, "+2", true},        {-3, "-3", true},
      {1, "2", false},       {0, kNoValue, false},    {-1, kNoValue, true},   {4.0, "4", true},
      {2, "2.0", kNoValue},  {2, "two", kNoValue},    {2, "", kNoValue},      {2, "2147483648", kNoValue},
      {2, 2, kNoValue},      {2.5, "2", kNoValue},    {"2", "2", kNoValue},   {kNoValue, "0", kNoValue},
  };
  int row = 0;
  for (const auto& k : cases) ExpectSame(c.equalsParameter(k.value, k.parameter), k.expected, row++);
  EXPECT_EQ(c.equalsParameter(2147483647, "2147483647"), QVariant(true));
}

TEST(Converters, OnlineBrush) {
  const ConvertersQml c;
  // Only a real bool picks a colour; 1 and "true" are not coerced.
  const Case cases[] = {
      {true, {}, QColor(0x7C, 0xFF, 0x6B)},
      {false, {}, QColor(0xFF, 0x4A, 0x3A)},
      {1, {}, kNoValue},
      {"true", {}, kNoValue},
      {kNoValue, {}, kNoValue},
  };
  int row = 0;
  for (const auto& k : cases) ExpectSame(c.onlineBrush(k.value), k.expected, row++);
  EXPECT_EQ(Converters::OnlineBrush(true).alpha(), 255);
}

TEST(Converters, HasText) {
  const ConvertersQml c;
  // Missing and null values count as empty text and answer false instead of being refused; a
  // number is still refused.
  const Case cases[] = {
      {"", {}, false},      {"   ", {}, false},       {kNoValue, {}, false},
      {QVariant::fromValue(nullptr), {}, false},      {"a", {}, true},
      {" \t\n", {}, false}, {QString(QChar(0x3000)), {}, false},  // ideographic space
      {" x ", {}, true},    {5, {}, kNoValue},
  };
  int row = 0;
  for (const auto& k : cases) ExpectSame(c.hasText(k.value), k.expected, row++);
}

// Through a real QML engine: JS values of every kind reach the converters, nothing throws, and what
// cannot be converted is undefined.
TEST(Converters, FromQml) {
  // Has to run before the component is loaded, since its import of Orvandel.Native resolves to the
  // types registered here.
  RegisterNativeTypes();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQml
    import Orvandel.Native
    QtObject {
      property var width: Converters.progressWidth(0.5, "911")
      property var noParameter: Converters.progressWidth(0.5)
      property var badParameter: Converters.progressWidth(0.5, "x")
      property var nullValue: Converters.progressWidth(null, "911")
      property var objectValue: Converters.progressWidth({}, "911")
      property var tab: Converters.equalsParameter(2, " 2 ")
      property var glyph: Converters.glyphGeometry(7)
      property var dot: Converters.onlineBrush(false)
      property var blank: Converters.hasText("   ")
      property var missing: Converters.hasText(undefined)
    })",
                    QUrl());
  // The caller owns what create() returns. Declared after the engine and the component, the object
  // is destroyed before both. On a load error create() returns null, and the next line prints the
  // reason.
  std::unique_ptr<QObject> o(component.create());
  ASSERT_TRUE(o) << component.errorString().toStdString();
  EXPECT_DOUBLE_EQ(o->property("width").toDouble(), 455.5);
  EXPECT_DOUBLE_EQ(o->property("noParameter").toDouble(), 0.0);
  EXPECT_FALSE(o->property("badParameter").isValid());
  // A null value is refused, unlike a null parameter, which gives width 0.
  EXPECT_FALSE(o->property("nullValue").isValid());
  EXPECT_FALSE(o->property("objectValue").isValid());
  EXPECT_EQ(o->property("tab").toBool(), true);
  // An out-of-range 7 from JS falls back to the outline of glyph 2, the same one Busy has.
  EXPECT_EQ(o->property("glyph").toString(), Converters::GlyphGeometry(2));
  EXPECT_EQ(o->property("dot").value<QColor>(), QColor(0xFF, 0x4A, 0x3A));
  EXPECT_EQ(o->property("blank").toBool(), false);
  EXPECT_EQ(o->property("missing").toBool(), false);
}
