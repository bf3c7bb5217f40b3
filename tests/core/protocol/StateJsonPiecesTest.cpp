#include "core/protocol/StateJsonPieces.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Errors.h"
#include "core/protocol/ProtocolJson.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::protocol;

namespace {

// What a reading gave: the record written back, "null", or the error's message.
template <class Read>
std::string Outcome(Read&& read) {
  try {
    const std::optional<InstallState> state = read();
    return state ? ProtocolJson::Write(*state) : "null";
  } catch (const JsonException& e) {
    return std::string("error: ") + e.what();
  }
}

std::string Hex(char c) { return std::string(64, c); }

// The pieces, cut in any number, read a document exactly as the whole reader does or leave it to it,
// and Read gives what the whole reader gives, error messages included.
void ExpectSameAsWhole(const std::string& json, bool piecesRead) {
  const std::string whole = Outcome([&] { return StateJsonPieces::ReadWhole(json); });
  EXPECT_EQ(Outcome([&] { return ProtocolJson::Read<InstallState>(json); }), whole) << json;
  for (std::size_t pieces : {1, 2, 3, 8}) {
    const auto state = StateJsonPieces::TryRead(json, pieces);
    if (pieces == 1) {
      EXPECT_EQ(state.has_value(), piecesRead) << json;
    }
    if (state) {
      EXPECT_EQ(ProtocolJson::Write(*state), whole) << pieces << " pieces: " << json;
    }
  }
}

}  // namespace

TEST(StateJsonPieces, ReadWhatTheWholeReaderReads) {
  const std::string stamp = R"({"size":1,"mtimeTicks":638000000000000000,"sha256":")" + Hex('a') + R"("})";
  const char* read[] = {
      // keys that differ only in letter case, near and far apart: the later value under the first key
      R"({"files":{"a.txt":{"size":1},"B":{"size":2},"A.TXT":{"size":3},"b":{"size":4},"c":{},"a.Txt":{"size":5}}})",
      // stamp members in any order, repeated, missing; a null hash; integer limits
      R"({"files":{"x":{"sha256":null,"size":-0,"size":5},"y":{},"z":{"mtimeTicks":-9223372036854775808,"size":9223372036854775807}}})",
      // escapes in paths and texts, and a path holding what a cut looks for
      R"({"files":{"\u00e9\u003c/\"q\"":{"sha256":"\u0041"},"a},\"b":{"size":1},"c":{"size":2}}})",
      // white space inside, a byte-order mark and white space around
      "\xEF\xBB\xBF \r\n{ \"lastSeq\" : 3 ,\"files\":{ \"a\" : { \"size\" : 1 } ,\"b\":{\"size\":2} }}\t\n",
      // an earlier "files" the last one replaces, also spelled with an escape
      R"({"fil\u0065s":{"x":{}},"files":{"a":{"size":2}}})",
      // unknown members before "files", holding what looks like it, and a number beyond the double range
      R"({"x":{"files":{"q":{}}},"y":["files",{"a":"}}\"files\":{"}],"z":1e400,"schema":2,"files":{"a":{"size":1}}})",
  };
  for (const char* json : read) ExpectSameAsWhole(json, true);
  ExpectSameAsWhole(R"({"schema":1,"version":"1.0","manifestSha256":")" + Hex('b') + R"(","lastSeq":7,"files":{"a/b.bin":)" +
                        stamp + R"(,"c":)" + stamp + R"(,"D":)" + stamp + R"(,"e":)" + stamp + "}}",
                    true);

  const char* readWhole[] = {
      R"({"files":{"a":{"size":1}},"lastSeq":2})",               // "files" not last
      R"({"files":{"a":{"size":1,"extra":[1,{"b":null}]}}})",    // an unknown member in a stamp
      R"({"files":{"old":{"size":1}},"fil\u0065s":null,"files":{"a":{"size":2}}})",
      R"({"files":{"a":{}} })", R"({"files" :{"a":{}}})", R"({"files":{}})", R"({"files":null})", R"({"lastSeq":1})",
      "null",
  };
  for (const char* json : readWhole) ExpectSameAsWhole(json, false);
}

TEST(StateJsonPieces, RefuseWhatTheWholeReaderRefusesWithItsMessage) {
  const std::string refused[] = {
      R"({"files":{"a":null}})",
      R"({"files":{"a":{"size":1.5}}})",
      R"({"files":{"a":{"size":"1"}}})",
      R"({"files":{"a":{"size":null}}})",
      R"({"files":{"a":{"sha256":5}}})",
      R"({"files":{"a":{"size":9223372036854775808}}})",
      R"({"files":{"a":{"size":18446744073709551616}}})",
      R"({"files":{"a":{"size":1e400}}})",
      R"({"files":{"a":{"size":00}}})",
      R"({"files":{"a":{"size":1},}})",
      R"({"files":{"a":{"size":1}},"b":{}}})",
      R"({"files":{"a":{}}}})",
      R"({"files":{"a":[]}})",
      R"({"files":{"a":{},"b":{"size":1}})",
      R"({"lastSeq":"x","files":{"a":{}}})",
      R"({"lastSeq":1,,"files":{"a":{}}})",
      R"({}{"files":{"a":{}}})",
      R"({"x":"files":{"a":{}}})",
      R"([{"files":{"a":{}}}])",
      "{\"files\":{\"\xC3\":{}}}",
      "{\"files\":{\"a\x01\":{}}}",
      // a NUL byte, which would end a piece's parse just after a complete object
      std::string("{\"files\":{\"a\":{}}\0}}", 20),
      std::string("{\"files\":{\"a\":{}}}\0", 19),
      "{\"files\":{\"a\":{\"n\":" + std::string(70, '[') + std::string(70, ']') + "}}}",
  };
  for (const auto& json : refused) {
    EXPECT_EQ(Outcome([&] { return StateJsonPieces::ReadWhole(json); }).rfind("error: ", 0), 0u) << json;
    ExpectSameAsWhole(json, false);
  }
}

TEST(StateJsonPieces, ALargeStateReadsTheSameInAnyNumberOfPieces) {
  InstallState state;
  state.Version = "2.0";
  state.LastSeq = 12;
  for (int i = 0; i < 3000; ++i)
    state.Files->emplace("data/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin",
                         FileStamp{i, 638000000000000000 + i, Hex("0123456789abcdef"[i % 16])});
  const std::string json = ProtocolJson::Write(state);
  for (std::size_t pieces = 1; pieces <= 9; ++pieces) {
    const auto read = StateJsonPieces::TryRead(json, pieces);
    ASSERT_TRUE(read) << pieces;
    EXPECT_EQ(ProtocolJson::Write(*read), json) << pieces;
  }
  // the same paths in other letter cases, later in the document, land in other pieces than the first
  std::string twice = json.substr(0, json.size() - 2);
  twice += R"(,"DATA/D0/F0.BIN":{"size":77},"Data/D3/F2999.bin":{"size":78}}})";
  ExpectSameAsWhole(twice, true);
  const auto read = StateJsonPieces::TryRead(twice, 4);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Files->size(), 3000u);
  EXPECT_EQ(read->Files->at("data/d0/f0.bin").Size, 77);
  EXPECT_EQ(read->Files->find("DATA/D3/F2999.BIN")->first, "data/d3/f2999.bin");
}
