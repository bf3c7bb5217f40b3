/*
 * Pins the exact text ProtocolJson writes, and which texts it reads or refuses, for the records
 * ChannelPointer, ChannelEnvelope, Manifest, InstallState and ApplyJournal. Written output is
 * compared as whole strings, so member order, left-out optionals and escapes all belong to the
 * contract. A read ends in one of three ways: a record, an empty result for a literal null, or a
 * JsonException. The round-trip tests join both directions by writing a record, reading it and
 * writing it again. Each test builds its own records, so the tests run in any order.
 */
#include "core/protocol/ProtocolJson.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Errors.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::protocol;

namespace {

// An empty result is recorded as a failure together with the text, but the caller still gets a
// default T, so its later expectations run without dereferencing nothing. A JsonException is not
// caught here and ends the calling test.
template <class T>
T ReadOk(const std::string& json) {
  auto r = ProtocolJson::Read<T>(json);
  EXPECT_TRUE(r.has_value()) << json;
  return r ? *r : T{};
}

// Nest(2) gives "[[]]". The count must not be negative, because the cast to size_t would turn it
// into a huge length. Callers wrap the result in an object, which adds levels of its own.
std::string Nest(int levels) {
  return std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']');
}

}  // namespace

TEST(ProtocolJson, NewRecordsWriteTheirDefaultsInDeclaredOrder) {
  // The version and hash of a new state start as none and are left out, while its map starts as an
  // empty map and is written as {}.
  EXPECT_EQ(ProtocolJson::Write(InstallState{}), R"({"schema":1,"lastSeq":0,"files":{}})");
  EXPECT_EQ(ProtocolJson::Write(ChannelEnvelope{}), R"({"pointer":"","sig":""})");
  // The game starts as a default record and the channel as an empty string, so both appear; the
  // launcher references, the minimum launcher and the notice start as none and do not.
  EXPECT_EQ(ProtocolJson::Write(ChannelPointer{}),
            R"({"schema":1,"channel":"","seq":0,"issuedAt":"0001-01-01T00:00:00+00:00",)"
            R"("game":{"version":"","manifest":"","sha256":"","size":0},"maintenance":false})");
  EXPECT_EQ(ProtocolJson::Write(Manifest{}),
            R"({"schema":1,"version":"","createdAt":"0001-01-01T00:00:00+00:00","files":[],"exe":"KeltoClient.exe"})");
  EXPECT_EQ(ProtocolJson::Write(ApplyJournal{}), R"({"version":"","manifestSha256":"","moves":[],"deletes":[]})");
}

TEST(ProtocolJson, EveryMemberWrittenInDeclaredOrderAndNonesLeftOut) {
  ChannelPointer p;
  p.Schema = 1;
  p.Channel = "live";
  p.Seq = 42;
  // The result is dereferenced unchecked, so the literal must be a valid date. Its fraction and
  // its +02:00 offset both have to reappear in the written text instead of being converted to UTC.
  p.IssuedAt = *DateTimeOffset::ParseIso8601("2024-05-01T12:30:00.25+02:00");
  p.Game = GameRef{"1.2.0", "manifests/1.2.0.json", "ab", 100};
  p.Launcher = LauncherRef{"1.0.8", "cd", 10, "br", 7};
  // A default reference is still a value: it is written with its "raw" encoding and zero sizes,
  // unlike GameAndroid below, which is none and leaves no trace.
  p.LauncherLegacy = LauncherRef{};
  p.GameLinux = GameRef{"1.2.0", "m/linux.json", "ef", 5};
  p.GameAndroid = std::nullopt;
  // An encoding set to none is left out; the writer does not put the "raw" default in its place.
  p.LauncherLinux = LauncherRef{"1.0.8", "01", 3, std::nullopt, 3};
  p.MinLauncher = "1.0.0";
  p.Notice = std::nullopt;
  p.Maintenance = true;
  EXPECT_EQ(ProtocolJson::Write(p),
            R"({"schema":1,"channel":"live","seq":42,"issuedAt":"2024-05-01T12:30:00.25+02:00",)"
            R"("game":{"version":"1.2.0","manifest":"manifests/1.2.0.json","sha256":"ab","size":100},)"
            R"("launcher":{"version":"1.0.8","sha256":"cd","size":10,"enc":"br","stored":7},)"
            R"("launcherLegacy":{"version":"","sha256":"","size":0,"enc":"raw","stored":0},)"
            R"("gameLinux":{"version":"1.2.0","manifest":"m/linux.json","sha256":"ef","size":5},)"
            R"("launcherLinux":{"version":"1.0.8","sha256":"01","size":3,"stored":3},)"
            R"("minLauncher":"1.0.0","maintenance":true})");

  InstallState s;
  s.Version = "1.2.0";
  s.ManifestSha256 = "aa";
  s.LastSeq = 9;
  (*s.Files)["Data/b.bin"] = FileStamp{2, 3, "bb"};
  (*s.Files)["a.txt"] = FileStamp{0, 0, std::nullopt};
  // The map is written in its own key order, not in the order of insertion. Ignoring case, "a.txt"
  // comes before "Data/b.bin"; a plain byte comparison would put 'D' (0x44) before 'a' (0x61).
  EXPECT_EQ(ProtocolJson::Write(s),
            R"({"schema":1,"version":"1.2.0","manifestSha256":"aa","lastSeq":9,)"
            R"("files":{"a.txt":{"size":0,"mtimeTicks":0},"Data/b.bin":{"size":2,"mtimeTicks":3,"sha256":"bb"}}})");
  // None drops the member altogether, whereas an empty map would be written as {}.
  s.Files = std::nullopt;
  EXPECT_EQ(ProtocolJson::Write(s), R"({"schema":1,"version":"1.2.0","manifestSha256":"aa","lastSeq":9})");

  ApplyJournal j;
  // The outer braces fill the optional, the inner ones the list. The second move has no hash and
  // is written with its path alone.
  j.Moves = {{JournalMove{"h1", "a/b"}, JournalMove{std::nullopt, "c"}}};
  j.Deletes = {{"old.dll", "x/y"}};
  j.ManifestSha256 = std::nullopt;
  EXPECT_EQ(ProtocolJson::Write(j),
            R"({"version":"","moves":[{"sha256":"h1","path":"a/b"},{"path":"c"}],"deletes":["old.dll","x/y"]})");
}

TEST(ProtocolJson, MissingMembersKeepDefaultsAndNullMakesNone) {
  // An absent member leaves the record's initial value alone, so the game is present with empty
  // fields here, not none.
  auto p = ReadOk<ChannelPointer>("{}");
  EXPECT_EQ(p.Schema, 1);
  ASSERT_TRUE(p.Game);
  EXPECT_EQ(p.Game->Version, "");
  EXPECT_EQ(p.Game->Sha256, "");
  EXPECT_EQ(p.Game->Size, 0);
  EXPECT_FALSE(p.Launcher);
  EXPECT_EQ(p.IssuedAt, DateTimeOffset{});

  // An explicit null overrides that initial value, which is how a document says there is no game
  // at all.
  p = ReadOk<ChannelPointer>(R"({"game":null,"channel":null,"notice":null})");
  EXPECT_FALSE(p.Game);
  EXPECT_FALSE(p.Channel);
  EXPECT_FALSE(p.Notice);
  // Since none is left out of the text, reading this output again would bring back the default
  // game and the empty channel: the difference between null and absent lasts for one read only.
  EXPECT_EQ(ProtocolJson::Write(p), R"({"schema":1,"seq":0,"issuedAt":"0001-01-01T00:00:00+00:00","maintenance":false})");

  // The three entries cover the states of an optional boolean: absent, false and null. Absent and
  // null both become none, and false stays a value that is written back.
  auto m = ReadOk<Manifest>(R"({"files":[{"path":"a"},{"path":"b","exec":false},{"path":"c","exec":null}]})");
  ASSERT_TRUE(m.Files);
  ASSERT_EQ(m.Files->size(), 3u);
  EXPECT_EQ((*m.Files)[0].Enc, "raw");
  EXPECT_FALSE((*m.Files)[0].Exec.has_value());
  // The optional itself is compared with false. None is not equal to false, so this check fails if
  // an explicit false is lost.
  EXPECT_EQ((*m.Files)[1].Exec, false);
  EXPECT_FALSE((*m.Files)[2].Exec.has_value());
  EXPECT_EQ(ProtocolJson::Write(m),
            R"({"schema":1,"version":"","createdAt":"0001-01-01T00:00:00+00:00","files":[)"
            R"({"path":"a","size":0,"sha256":"","enc":"raw","stored":0},)"
            R"({"path":"b","size":0,"sha256":"","enc":"raw","stored":0,"exec":false},)"
            R"({"path":"c","size":0,"sha256":"","enc":"raw","stored":0}],"exe":"KeltoClient.exe"})");

  // Lists and maps take null for themselves as none, although null elements inside them are
  // refused.
  EXPECT_FALSE(ReadOk<Manifest>(R"({"files":null})").Files);
  EXPECT_FALSE(ReadOk<InstallState>(R"({"files":null})").Files);
  auto j = ReadOk<ApplyJournal>(R"({"moves":null,"deletes":null})");
  EXPECT_FALSE(j.Moves);
  EXPECT_FALSE(j.Deletes);
}

TEST(ProtocolJson, LiteralNullIsNoRecord) {
  // A document that is just null is valid JSON without a record, so the result is empty and
  // nothing is thrown. White space around the word changes nothing.
  EXPECT_FALSE(ProtocolJson::Read<ChannelEnvelope>("null"));
  EXPECT_FALSE(ProtocolJson::Read<ChannelPointer>(" null\r\n"));
  EXPECT_FALSE(ProtocolJson::Read<Manifest>("null"));
  EXPECT_FALSE(ProtocolJson::Read<InstallState>("null"));
  EXPECT_FALSE(ProtocolJson::Read<ApplyJournal>("\tnull"));
}

TEST(ProtocolJson, NamesMatchCaseSensitivelyUnknownSkippedLastDuplicateWins) {
  // The values 0, true and 0 are those of an untouched pointer, so a row expecting them shows that
  // its members were ignored. gameSize counts only where hasGame is true.
  struct Case {
    const char* json;
    std::int64_t seq;
    bool hasGame;
    std::int64_t gameSize;
  } cases[] = {
      {R"({"Seq":5})", 0, true, 0},
      {R"({"SEQ":5,"Game":null})", 0, true, 0},
      {R"({"seq":1,"seq":2})", 2, true, 0},
      {R"({"game":{"size":1},"game":null})", 0, false, 0},
      {R"({"game":null,"game":{"size":3}})", 0, true, 3},
      {R"({"game":{"size":1,"size":4,"Size":9}})", 0, true, 4},
      {R"({"extra":{"deep":[1,2.5,"x",null,true,{"seq":7}]},"seq":3,"more":[[],{}],"n":null,"f":1e300})", 3, true, 0},
      {R"({"seq":-0})", 0, true, 0},
      // beyond the double range, in members nobody reads
      {R"({"x":1e400,"seq":1})", 1, true, 0},
      {R"({"x":[-1E+99999,{"y":1e-99999}],"game":{"n":1e309,"size":2},"seq":3})", 3, true, 2},
  };
  // Repeated members are applied in order. For {"game":null,"game":{"size":3}} the null first
  // clears the default game, then the object makes a new one of size 3; in the reverse order the
  // null wins. A "seq" nested inside an unknown member is skipped with it and does not reach the
  // pointer.
  for (const auto& c : cases) {
    auto p = ReadOk<ChannelPointer>(c.json);
    EXPECT_EQ(p.Seq, c.seq) << c.json;
    EXPECT_EQ(p.Game.has_value(), c.hasGame) << c.json;
    if (p.Game) {
      EXPECT_EQ(p.Game->Size, c.gameSize) << c.json;
    }
  }
}

TEST(ProtocolJson, AnIntegerBeyondTheDoubleRangeIsSkippedToo) {
  // 400 nines are close to 1e400, far above the largest double of about 1.8e308. A parser that
  // converts each number before dropping it would refuse the whole document. The same digits as
  // the value of "seq" are refused in StrictReadingRejects.
  EXPECT_EQ(ReadOk<ChannelPointer>(R"({"big":)" + std::string(400, '9') + R"(,"seq":4})").Seq, 4);
}

TEST(ProtocolJson, NothingButWhiteSpaceAfterTheValue) {
  // The lengths are needed: built from the literal alone, each string would stop at its first NUL,
  // and "{}\0" would become the valid document "{}". With length 3 the NUL is part of the text and
  // counts as trailing data.
  const std::string rejected[] = {
      std::string("{}\0", 3),
      std::string("{}\0{{{", 6),
      std::string("{\"seq\":1} \0 ", 12),
      std::string("null\0", 5),
  };
  for (const auto& json : rejected) {
    // The size identifies the row in a failure message, as the texts contain NUL bytes and their
    // lengths 3, 6, 12 and 5 all differ.
    EXPECT_THROW(ProtocolJson::Read<ChannelPointer>(json), JsonException) << json.size();
  }
  EXPECT_EQ(ReadOk<ChannelPointer>(" {\"seq\":1}\r\n\t ").Seq, 1);
}

TEST(ProtocolJson, IntegerLimits) {
  // Schema is a 32-bit member and seq a 64-bit one, each tried at both ends of its range. The ends
  // also show that integers are read whole: as a double, 9223372036854775807 would round up to
  // 9223372036854775808.
  struct Case {
    const char* json;
    std::int32_t schema;
    std::int64_t seq;
  } ok[] = {
      {R"({"schema":2147483647,"seq":9223372036854775807})", 2147483647, INT64_MAX},
      {R"({"schema":-2147483648,"seq":-9223372036854775808})", INT32_MIN, INT64_MIN},
      {R"({"schema":0,"seq":0})", 0, 0},
  };
  for (const auto& c : ok) {
    auto p = ReadOk<ChannelPointer>(c.json);
    EXPECT_EQ(p.Schema, c.schema) << c.json;
    EXPECT_EQ(p.Seq, c.seq) << c.json;
  }
}

TEST(ProtocolJson, StrictReadingRejects) {
  // A number is judged by its spelling as well as its value, so 1.0 and 1e2 are refused for an
  // integer member although they are whole. The out-of-range rows lie just past a limit or where a
  // careless conversion would wrap: 18446744073709551616 is 2^64, which is 0 in 64 bits. The
  // malformed numbers under "x" show that a skipped member must still be valid JSON.
  const char* pointerCases[] = {
      // numbers that are not integers of the member's type
      R"({"seq":1.0})", R"({"seq":1e2})", R"({"seq":10E0})", R"({"seq":-0.0})", R"({"seq":"12"})",
      R"({"seq":9223372036854775808})", R"({"seq":-9223372036854775809})", R"({"seq":18446744073709551616})",
      R"({"seq":99999999999999999999999})", R"({"schema":2147483648})", R"({"schema":-2147483649})",
      R"({"game":{"size":1.5}})", R"({"seq":true})", R"({"seq":01})", R"({"seq":NaN})", R"({"seq":+1})",
      R"({"seq":1e400})", R"({"seq":-1e400})", R"({"seq":00})", R"({"x":1.0-,"seq":1})", R"({"x":[1e5.]})",
      // nulls where a number, boolean or date is required
      R"({"seq":null})", R"({"schema":null})", R"({"maintenance":null})", R"({"issuedAt":null})",
      R"({"game":{"size":null}})",
      // other kind mismatches
      R"({"maintenance":1})", R"({"maintenance":"true"})", R"({"channel":5})", R"({"channel":["live"]})",
      R"({"game":[]})", R"({"game":5})", R"({"game":"x"})",
      // dates
      R"({"issuedAt":"2024-01-01T00:00:00"})", R"({"issuedAt":"2024-02-30"})", R"({"issuedAt":0})",
      R"({"issuedAt":"2024-01-01T24:00:00Z"})", R"({"issuedAt":""})",
      // the document itself
      "", " ", "[]", "5", R"("x")", "true", R"({"seq":1,})", R"({"seq":1} x)", R"({"seq":1}{})", "/*c*/{}", "{} // c",
      R"({'seq':1})", "{\"channel\":\"a\x01\"}", "{\"channel\":\"\xC3\"}", "{\"channel\":\"\xED\xA0\x80\"}",
      R"({"channel":"\ud800"})", R"({"channel":"\x41"})", "nul", "{\"seq\":1",
  };
  // Mind the two kinds of literal among the rows. In a raw string, \x41 reaches the reader as a
  // backslash and an x, which is no JSON escape; in an ordinary string, \x01 and \xC3 are single
  // bytes, a bare control character and a cut-off UTF-8 sequence.
  for (const char* json : pointerCases)
    EXPECT_THROW(ProtocolJson::Read<ChannelPointer>(json), JsonException) << json;
  EXPECT_THROW(ProtocolJson::Read<ChannelPointer>(R"({"seq":)" + std::string(400, '9') + "}"), JsonException);

  // null elements, and elements of the wrong kind, in lists and maps
  EXPECT_THROW(ProtocolJson::Read<Manifest>(R"({"files":[null]})"), JsonException);
  EXPECT_THROW(ProtocolJson::Read<Manifest>(R"({"files":[1]})"), JsonException);
  EXPECT_THROW(ProtocolJson::Read<Manifest>(R"({"files":{}})"), JsonException);
  // A file's exec takes a boolean or null, but 0 is not converted to false.
  EXPECT_THROW(ProtocolJson::Read<Manifest>(R"({"files":[{"exec":0}]})"), JsonException);
  EXPECT_THROW(ProtocolJson::Read<Manifest>(R"({"createdAt":"yesterday"})"), JsonException);
  EXPECT_THROW(ProtocolJson::Read<InstallState>(R"({"files":{"a":null}})"), JsonException);
  EXPECT_THROW(ProtocolJson::Read<InstallState>(R"({"files":[]})"), JsonException);
  // The integer rule holds inside map values as well, not just for top-level members.
  EXPECT_THROW(ProtocolJson::Read<InstallState>(R"({"files":{"a":{"mtimeTicks":1.5}}})"), JsonException);
  EXPECT_THROW(ProtocolJson::Read<ApplyJournal>(R"({"deletes":[null]})"), JsonException);
  EXPECT_THROW(ProtocolJson::Read<ApplyJournal>(R"({"deletes":[1]})"), JsonException);
  EXPECT_THROW(ProtocolJson::Read<ApplyJournal>(R"({"moves":[null]})"), JsonException);
  // The envelope's pointer is a string that holds JSON text, so an embedded object is the wrong
  // kind even though it describes a pointer.
  EXPECT_THROW(ProtocolJson::Read<ChannelEnvelope>(R"({"pointer":{}})"), JsonException);
}

TEST(ProtocolJson, ErrorMessagesSayWhereOrAreTheParsersOwn) {
  // Returns the message of the JsonException, or a placeholder that matches none of the expected
  // texts, so a document wrongly accepted shows up as a failed comparison. Other exception types
  // pass through and fail the test.
  auto message = [](const std::string& json) {
    try {
      ProtocolJson::Read<Manifest>(json);
    } catch (const JsonException& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  // The path counts list elements from zero, so files[1] is the second file, the one with the size
  // 1.0.
  EXPECT_EQ(message(R"({"files":[{"size":1},{"size":1.0}]})"),
            "JSON value at $.files[1].size: expected an integer, got a number with a fraction or exponent");
  EXPECT_EQ(message(R"({"schema":null})"), "JSON value at $.schema: expected an integer, got null");
  // 4294967296 is 2^32, which would become 0 if it were cut to 32 bits, so the range has to be
  // checked before narrowing.
  EXPECT_EQ(message(R"({"schema":4294967296})"), "JSON value at $.schema: integer out of the 32-bit signed range");
  // Syntax errors carry the parsing library's own text, so only the part with the error's kind and
  // position is searched for. Column 11 is the closing brace: {"files":[ takes up the first ten
  // characters.
  EXPECT_NE(message(R"({"files":[}]})").find("[json.exception.parse_error.101] parse error at line 1, column 11"),
            std::string::npos)
      << message(R"({"files":[}]})");
}

TEST(ProtocolJson, NestingAtMost64Levels) {
  // The root object is the first level.
  EXPECT_NO_THROW(ProtocolJson::Read<ChannelPointer>("{\"x\":" + Nest(63) + "}"));
  // The root object and 64 arrays make 65 levels, one too many; with 63 arrays the total is
  // exactly 64.
  EXPECT_THROW(ProtocolJson::Read<ChannelPointer>("{\"x\":" + Nest(64) + "}"), JsonException);
  // Three levels are used up before the nested arrays start: the root, the list and the file
  // object. That leaves 61, although the arrays sit in an unknown member.
  EXPECT_NO_THROW(ProtocolJson::Read<Manifest>(R"({"files":[{"x":)" + Nest(61) + "}]}"));
  EXPECT_THROW(ProtocolJson::Read<Manifest>(R"({"files":[{"x":)" + Nest(62) + "}]}"), JsonException);
  // At this depth a reader that recursed first and checked afterwards could exhaust the stack, so
  // the limit has to take effect while the text is being read.
  EXPECT_THROW(ProtocolJson::Read<ChannelPointer>("{\"x\":" + Nest(200000) + "}"), JsonException);
  try {
    // If nothing were thrown, this block would pass without checking anything. The EXPECT_THROW on
    // the same text above covers that, and this part adds the wording.
    ProtocolJson::Read<ChannelPointer>("{\"x\":" + Nest(64) + "}");
  } catch (const JsonException& e) {
    EXPECT_STREQ(e.what(), "JSON nesting is deeper than 64 levels");
  }
}

TEST(ProtocolJson, TextEscapes) {
  ChannelPointer p;
  // No game keeps the expected text short.
  p.Game = std::nullopt;
  // The NUL is appended as a single character, because a NUL inside the literal would end the
  // string there.
  p.Notice = std::string("q\" b\\ s/ <a href='x'>&+`\x7f\x01\x1f\n\r\t\b\f caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ") +
             '\0' + "!";
  const std::string written = ProtocolJson::Write(p);
  EXPECT_EQ(written,
            R"({"schema":1,"channel":"","seq":0,"issuedAt":"0001-01-01T00:00:00+00:00",)"
            R"("notice":"q\" b\\ s/ \u003Ca href=\u0027x\u0027\u003E\u0026+\u0060\u007F\u0001\u001F\n\r\t\b\f )"
            R"(caf\u00E9 \u20AC \uD83D\uDE00 \u0000!","maintenance":false})");
  EXPECT_EQ(ReadOk<ChannelPointer>(written).Notice, p.Notice);

  // Reading undoes every standard escape, lower-case hex included.
  EXPECT_EQ(ReadOk<ChannelPointer>(R"({"notice":"\u00e9\ud83d\ude00\/\"\u0000x"})").Notice,
            std::string("\xC3\xA9\xF0\x9F\x98\x80/\"\0x", 10));

  // Map keys are escaped like any text.
  InstallState s;
  (*s.Files)["d\xC3\xA9j\xC3\xA0/<x>.txt"] = FileStamp{};
  // A default stamp has an empty hash, not none, so "sha256" is written here.
  EXPECT_EQ(ProtocolJson::Write(s),
            R"({"schema":1,"lastSeq":0,"files":{"d\u00E9j\u00E0/\u003Cx\u003E.txt":{"size":0,"mtimeTicks":0,"sha256":""}}})");

  // Each entry breaks UTF-8 differently: a cut-off sequence, an overlong slash, an encoded
  // surrogate, a code point above U+10FFFF, a byte UTF-8 has no use for, and a stray continuation
  // byte. Write throws instead of putting a replacement character in the text.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"}) {
    p.Notice = bad;
    EXPECT_THROW(ProtocolJson::Write(p), JsonException) << bad;
  }
}

TEST(ProtocolJson, DatesKeepTheirOffset) {
  // The offset is kept, not converted to UTC, and Z, -00:00 and a bare date all come out as
  // +00:00. Fractions keep up to seven digits and lose trailing zeros: .5000000 becomes .5, and
  // .000 disappears with its point.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2024-05-01T12:30:00+02:00", "2024-05-01T12:30:00+02:00"},
      {"2024-05-01T12:30:00Z", "2024-05-01T12:30:00+00:00"},
      {"2024-05-01T12:30:00-00:00", "2024-05-01T12:30:00+00:00"},
      {"2024-05-01T12:30:00.1234567-05:30", "2024-05-01T12:30:00.1234567-05:30"},
      {"2024-05-01T12:30:00.5000000+14:00", "2024-05-01T12:30:00.5+14:00"},
      {"2024-05-01T12:30:00.000-14:00", "2024-05-01T12:30:00-14:00"},
      {"2024-05-01", "2024-05-01T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    auto p = ReadOk<ChannelPointer>(std::string(R"({"issuedAt":")") + c.in + "\"}");
    EXPECT_EQ(p.IssuedAt.ToIso8601(), c.out) << c.in;
    auto m = ReadOk<Manifest>(std::string(R"({"createdAt":")") + c.in + "\"}");
    // The position is fixed because the members before it are defaults: {"schema":1, has 12
    // characters and "version":"", has 13, so "createdAt" starts at index 25.
    EXPECT_EQ(ProtocolJson::Write(m).find(std::string(R"("createdAt":")") + c.out + "\""), 25u) << c.in;
  }
}

TEST(ProtocolJson, FilesMapComparesKeysIgnoringCase) {
  auto s = ReadOk<InstallState>(
      R"({"files":{"Data/a.txt":{"size":1},"b.bin":{"size":5},"DATA/A.TXT":{"size":2,"sha256":"x"}}})");
  ASSERT_TRUE(s.Files);
  ASSERT_EQ(s.Files->size(), 2u);
  auto it = s.Files->find("data/A.txt");
  ASSERT_NE(it, s.Files->end());
  EXPECT_EQ(it->first, "Data/a.txt");  // the key as first written
  EXPECT_EQ(it->second.Size, 2);       // the later value
  EXPECT_EQ(it->second.Sha256, "x");
  EXPECT_EQ(s.Files->count("B.BIN"), 1u);

  // Keys arriving out of order still fold together.
  s = ReadOk<InstallState>(R"({"files":{"z":{"size":1},"A":{"size":2},"m":{"size":3},"a":{"size":4}}})");
  // Four members fold into three keys, as "a" meets the "A" already there and replaces its value 2
  // with 4.
  ASSERT_EQ(s.Files->size(), 3u);
  EXPECT_EQ(s.Files->at("A").Size, 4);

  // A new state's map ignores case too.
  InstallState fresh;
  (*fresh.Files)["Game.exe"] = FileStamp{1, 1, "a"};
  (*fresh.Files)["GAME.EXE"] = FileStamp{2, 2, "b"};
  // Assigning through operator[] finds the existing entry, so the first spelling stays and only
  // the stamp is replaced, the same result as when reading.
  ASSERT_EQ(fresh.Files->size(), 1u);
  EXPECT_EQ(fresh.Files->begin()->first, "Game.exe");
  EXPECT_EQ(fresh.Files->begin()->second.Size, 2);
}

TEST(ProtocolJson, RoundTrips) {
  ChannelPointer p;
  p.Channel = "live";
  p.Seq = 7;
  p.IssuedAt = *DateTimeOffset::ParseIso8601("2023-12-31T23:59:59.9999999-08:00");
  p.Game = GameRef{"2.0", "m/2.0.json", "AB", 1234};
  p.GameAndroid = GameRef{"2.0", "m/a.json", "cd", 1};
  p.Launcher = LauncherRef{"1.1.0", "ee", 5, "br", 4};
  p.MinLauncher = "1.0.7";
  p.Notice = "Wartung \xE2\x80\x94 <b>bald</b>";
  p.Maintenance = true;
  const std::string pointerText = ProtocolJson::Write(p);
  // Comparing the two texts checks every written member at once, including the order and the
  // offset of the date.
  EXPECT_EQ(ProtocolJson::Write(ReadOk<ChannelPointer>(pointerText)), pointerText);

  // The pointer travels as a string inside the envelope, so its quotes and escapes are escaped
  // once more. It must come back byte for byte, because a signature covers the exact text and not
  // its meaning.
  ChannelEnvelope e{pointerText, "c2ln"};
  const std::string envelopeText = ProtocolJson::Write(e);
  auto e2 = ReadOk<ChannelEnvelope>(envelopeText);
  EXPECT_EQ(e2.Pointer, pointerText);
  EXPECT_EQ(e2.Sig, "c2ln");

  Manifest m;
  m.Version = "2.0";
  m.CreatedAt = DateTimeOffset::FromUtcTicks(638'000'000'000'000'000, -90);
  // The last entry has an empty path and negative sizes and still survives: reading checks kinds
  // and integer ranges, not whether the values make sense, so callers cannot rely on it for that.
  m.Files = {{ManifestFile{"KeltoClient.x86_64", 10, "aa", "br", 8, true}, ManifestFile{"Data/x", 0, "bb", "raw", 0, {}},
              ManifestFile{"", -1, "", "", -2, false}}};
  m.Exe = "KeltoClient.x86_64";
  const std::string manifestText = ProtocolJson::Write(m);
  EXPECT_EQ(ProtocolJson::Write(ReadOk<Manifest>(manifestText)), manifestText);

  InstallState s;
  s.Version = "2.0";
  s.ManifestSha256 = "ff";
  s.LastSeq = INT64_MAX;
  // 37 and 100 have no common factor, so i * 37 % 100 hits each number from 0 to 99 once, in
  // scrambled order: 0, 37, 74, 11 and so on. That gives 100 distinct keys inserted out of order,
  // with tick values next to the lowest 64-bit integer.
  for (int i = 0; i < 100; ++i) (*s.Files)["f" + std::to_string(i * 37 % 100)] = FileStamp{i, INT64_MIN + i, "h"};
  const std::string stateText = ProtocolJson::Write(s);
  auto s2 = ReadOk<InstallState>(stateText);
  EXPECT_EQ(s2.Files->size(), 100u);
  EXPECT_EQ(ProtocolJson::Write(s2), stateText);

  ApplyJournal j{"2.0", "ff", {{JournalMove{"aa", "a"}, JournalMove{"aa", "b/c"}}}, {{"old", "x/old"}}};
  const std::string journalText = ProtocolJson::Write(j);
  EXPECT_EQ(ProtocolJson::Write(ReadOk<ApplyJournal>(journalText)), journalText);
}
