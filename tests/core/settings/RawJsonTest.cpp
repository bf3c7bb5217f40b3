/*
 * Checks that RawJson keeps a document as text instead of turning it into values. Most tests go
 * through Parse and then Dump and compare strings, because spelling, member order and escapes are
 * what must survive; numbers become a double or float when a getter asks for one. Broken input
 * must end in JsonException, a bad argument to a factory in ArgumentException, and a getter or
 * setter used on the wrong kind of value in InvalidOperationException.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/Errors.h"
#include "core/settings/RawJson.h"

using namespace orv::launcher::core;
using settings::RawJson;

TEST(RawJsonTest, NumbersComeBackAsTheyWereWritten) {
  // Each number here would change if it passed through a machine type: 1e400 overflows a double,
  // 18446744073709551616 is one past the unsigned 64-bit range and 1E2 would lose its spelling.
  // The last member puts digits, escaped quotes and backslashes inside strings, where a scan for
  // numbers must not touch them.
  const std::string text =
      R"({"huge":1e400,"tiny":-1E-400,"negZero":-0,"negZeroF":-0.0,"long":0.1000000000000000055511,)"
      R"("big":123456789012345678901234567890,"u64p1":18446744073709551616,"i64m1":-9223372036854775809,)"
      R"("forms":[1E2,1e-05,1E+2,0.60,3.141592653589793238,-1e400,1e99999999999999999999],"int":42,)"
      R"("q\"1e400\\":["\\\"2",-0,"-0"]})";
  EXPECT_EQ(RawJson::Parse(text).Dump(), text);
}

TEST(RawJsonTest, WhiteSpaceGoesAndOrderStays) {
  EXPECT_EQ(RawJson::Parse(" {\r\n \"z\" : 1 ,\t\"a\":[ true , false, null ],\"m\":{ } ,\"e\":[]}\n").Dump(),
            R"({"z":1,"a":[true,false,null],"m":{},"e":[]})");
  // A member given twice keeps its first place and its last value.
  EXPECT_EQ(RawJson::Parse(R"({"a":1,"b":2,"a":3})").Dump(), R"({"a":3,"b":2})");
  // A document may be a bare scalar; no object or array is needed around it.
  EXPECT_EQ(RawJson::Parse("\"top\"").Dump(), "\"top\"");
  EXPECT_EQ(RawJson::Parse("-0").Dump(), "-0");
}

TEST(RawJsonTest, StringsAreWrittenAsciiOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"\"caf\xC3\xA9\"", R"("caf\u00e9")"},
      {"\"\xE6\x97\xA5\xF0\x9F\x98\x80\"", R"("\u65e5\ud83d\ude00")"},
      {R"("\u00e9\ud83d\ude00")", R"("\u00e9\ud83d\ude00")"},
      {R"("\/\"\\")", R"("/\"\\")"},
      {R"("a\u0000b")", R"("a\u0000b")"},
      {R"("\b\f\n\r\t\u001f")", R"("\b\f\n\r\t\u001f")"},
      {"\"\x7F\"", R"("\u007f")"},
      {R"({"n\u00e9":1})", R"({"n\u00e9":1})"},
      {"{\"k\xC3\xA9y\":\"v\"}", R"({"k\u00e9y":"v"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RawJson::Parse(c.in).Dump(), c.out) << c.in;
  }
  // The length is given because a string built from the bare literal would end at the NUL and hold
  // only "a".
  EXPECT_EQ(RawJson::Parse(R"("a\u0000b")").AsString(), std::string("a\0b", 3));
}

TEST(RawJsonTest, RejectsWhatStrictJsonRejects) {
  // The element type is std::string, not const char*, so that the last entries keep the bytes from
  // their NUL onward.
  const std::string rejected[] = {
      "",
      "   ",
      R"({"a":1,})",
      "[1,]",
      R"({"a":1} x)",
      "{\"a\":1}{}",
      R"({"a":1 /* c */})",
      "// c\n{}",
      "[01]",
      "[NaN]",
      "[Infinity]",
      "[-]",
      "[1.]",
      "[.5]",
      "[+1]",
      "[1e]",
      "['a']",
      "[\"a\nb\"]",
      "[\"\xC3\x28\"]",
      R"(["\ud800"])",
      R"(["\x41"])",
      R"(["abc)",
      "[tru]",
      R"({"a":1e400 "b":1})",
      "[1e400 2]",
      "[1e400,]",
      "[--1e400]",
      "[01e400]",
      "{1:2}",
      // a number run that is no number, though the parser would take its first characters for one
      "00",
      "-00",
      "1.0-",
      "[1e5.]",
      "[0-1]",
      "[1e400.5]",
      R"({"Width":1.5+2})",
      // a NUL byte is not white space
      std::string("{}\0", 3),
      std::string("{}\0{{{", 6),
      std::string(" 1\0 ", 4),
  };
  for (const auto& text : rejected) {
    EXPECT_THROW(RawJson::Parse(text), JsonException) << text;
  }
}

TEST(RawJsonTest, NestingIsLimitedToSixtyFourLevels) {
  // Builds exactly depth containers. Objects need a value in the innermost one, so depth 2 gives
  // {"k":{"k":1}}, while arrays give [[]].
  auto nested = [](int depth, bool objects) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += objects ? "{\"k\":" : "[";
    s += objects ? "1" : "";
    for (int i = 0; i < depth; ++i) s += objects ? '}' : ']';
    return s;
  };
  EXPECT_NO_THROW(RawJson::Parse(nested(64, false)));
  EXPECT_NO_THROW(RawJson::Parse(nested(64, true)));
  // Dump has to cope with the deepest document that Parse accepts.
  EXPECT_EQ(RawJson::Parse(nested(64, true)).Dump(), nested(64, true));
  EXPECT_THROW(RawJson::Parse(nested(65, false)), JsonException);
  EXPECT_THROW(RawJson::Parse(nested(65, true)), JsonException);
  // Input this deep must end in the same exception and not use up the call stack.
  EXPECT_THROW(RawJson::Parse(std::string(1'000'000, '[')), JsonException);
}

TEST(RawJsonTest, NumberValuesAtTheEdgesOfTheirRange) {
  auto number = [](const char* text) { return RawJson::Parse(text); };
  // Overflow is no error: the value becomes an infinity with the sign of the text, while the text
  // itself stays finite.
  EXPECT_EQ(number("1e400").AsDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(number("-1e400").AsDouble(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(number("1e-400").AsDouble(), 0.0);
  // An underflow to zero keeps its sign. Since -0.0 == 0.0, only signbit can show it.
  EXPECT_TRUE(std::signbit(number("-1e-400").AsDouble()));
  // The largest float is about 3.4e38, so 3.5e38 is infinite as a float but an ordinary double.
  EXPECT_EQ(number("3.5e38").AsFloat(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(number("3.5e38").AsDouble(), 3.5e38);
  EXPECT_EQ(number("0.6").AsFloat(), 0.6f);
  EXPECT_EQ(number("123456789012345678901234567890").AsDouble(), 1.2345678901234568e29);

  EXPECT_TRUE(number("-0").IsIntegerText());
  EXPECT_TRUE(number("123456789012345678901234567890").IsIntegerText());
  // The spelling decides, not the value: 7.0 and 7e0 are whole numbers but have a fraction or an
  // exponent.
  EXPECT_FALSE(number("7.0").IsIntegerText());
  EXPECT_FALSE(number("7e0").IsIntegerText());
}

TEST(RawJsonTest, MadeValues) {
  // Widening 0.6f to double exposes the float's rounding error, and the text has to carry it for
  // the double to be read back exactly.
  EXPECT_EQ(RawJson::Number(static_cast<double>(0.6f)).NumberText(), "0.6000000238418579");
  EXPECT_EQ(RawJson::Number(1.0).NumberText(), "1");
  EXPECT_EQ(RawJson::Integer(-2147483648LL).NumberText(), "-2147483648");
  // JSON has no spelling for NaN or infinity, so they are refused when the value is made, not when
  // it is dumped.
  EXPECT_THROW(RawJson::Number(std::nan("")), ArgumentException);
  EXPECT_THROW(RawJson::Number(std::numeric_limits<double>::infinity()), ArgumentException);
  EXPECT_THROW(RawJson::RawNumber("01"), ArgumentException);
  EXPECT_EQ(RawJson::RawNumber("1E+2").NumberText(), "1E+2");

  RawJson doc = RawJson::Parse(R"({"b":1,"a":2})");
  // Set on an existing name replaces the value in place, so "a" stays second; a new name goes to
  // the end.
  doc.Set("a", RawJson::String("x"));
  doc.Set("new", RawJson::Array({RawJson::Bool(true), RawJson()}));
  EXPECT_EQ(doc.Dump(), R"({"b":1,"a":"x","new":[true,null]})");
  // Names compare with case, and a missing member gives a null pointer instead of an exception.
  EXPECT_EQ(doc.Find("A"), nullptr);
  EXPECT_THROW(doc.Find("b")->AsString(), InvalidOperationException);
  EXPECT_THROW(RawJson::Array().Set("k", RawJson()), InvalidOperationException);
  // Text that is not UTF-8 cannot be written as JSON.
  EXPECT_THROW(RawJson::String("\xFF").Dump(), JsonException);
}
