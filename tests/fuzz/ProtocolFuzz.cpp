// The update protocol's five documents: each reader gives a record or a JSON error, accepts only JSON,
// skips an unknown member whatever it holds, and writes back what reads back the same; the sizes of
// a manifest's files sum without overflow; a state read in pieces is the state read whole.
#include "core/protocol/ProtocolJson.h"
#include "core/protocol/StateJsonPieces.h"
#include "core/update/CheckResult.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::protocol;
using orv::fuzz::Expect;

namespace {

template <class T>
std::optional<T> ReadAndRoundTrip(std::string_view text, bool isJson) {
  std::optional<T> record;
  if (!orv::fuzz::AcceptsJson([&] { record = ProtocolJson::Read<T>(text); })) return std::nullopt;
  Expect(isJson, "a record read from what is not JSON");
  if (!record) return record;
  // A null text is written as an absent member, which reads back as the member's default: a document
  // holding a null may change once on its way through its text, and from there on it must stay the same.
  const int trips = text.find("null") == std::string_view::npos ? 1 : 2;
  std::string written = ProtocolJson::Write(*record);
  for (int trip = 1; trip <= trips; ++trip) {
    std::optional<T> again;
    Expect(orv::fuzz::AcceptsJson([&] { again = ProtocolJson::Read<T>(written); }) && again.has_value(),
           "a written record does not read back");
    std::string rewritten = ProtocolJson::Write(*again);
    if (trip == trips) Expect(rewritten == written, "a record changes on its way through its text");
    written = std::move(rewritten);
  }
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orv::fuzz::Text(data, size);
  const auto value = orv::fuzz::CheckJsonReaders(text);

  ReadAndRoundTrip<ChannelEnvelope>(text, value.has_value());
  ReadAndRoundTrip<ChannelPointer>(text, value.has_value());
  ReadAndRoundTrip<InstallState>(text, value.has_value());
  // A state read in pieces, however many, is the state read whole.
  for (std::size_t pieces : {1, 3}) {
    const auto state = StateJsonPieces::TryRead(text, pieces);
    if (!state) continue;
    std::optional<InstallState> whole;
    Expect(orv::fuzz::AcceptsJson([&] { whole = StateJsonPieces::ReadWhole(text); }) && whole &&
               ProtocolJson::Write(*whole) == ProtocolJson::Write(*state),
           "the pieces read a state that the whole reader does not");
  }
  ReadAndRoundTrip<ApplyJournal>(text, value.has_value());
  if (auto manifest = ReadAndRoundTrip<Manifest>(text, value.has_value()); manifest && manifest->Files) {
    update::CheckResult check;
    check.Verify.Missing = *manifest->Files;
    (void)check.DownloadBytes();
  }

  // Any JSON value is skipped as the value of a member nobody reads (within the nesting limit).
  if (value && value->depth < orv::fuzz::JsonGrammar::MaxDepth) {
    const std::string_view inner = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;  // a leading mark
    const std::string wrapped = "{\"unread\":" + std::string(inner) + ",\"seq\":7}";
    std::optional<ChannelPointer> pointer;
    Expect(orv::fuzz::AcceptsJson([&] { pointer = ProtocolJson::Read<ChannelPointer>(wrapped); }),
           "an unknown member's value is not skipped");
    Expect(pointer && pointer->Seq == 7, "the member after an unknown one is lost");
  }
  return 0;
}
