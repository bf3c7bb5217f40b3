#pragma once
// The JSON form of the update protocol's documents: the channel envelope and pointer and the manifest
// that the mirrors serve, and the install's state.json and journal.json.
//
// Reading is strict: one JSON value, an object or the literal null; no comments, trailing commas or
// anything after the value; nesting at most 64 levels. Member names match case-sensitively, unknown
// members are skipped, a repeated member takes its last value, and missing members keep the record's
// defaults. A null makes a text, record, list or map member none (and an optional boolean empty); a
// null for an integer, boolean or date member is an error, and so is a null element of a list or map.
// Integers must be JSON numbers without fraction or exponent that fit their type; dates are ISO 8601
// strings (see DateTimeOffset::ParseIso8601).
//
// Writing is compact (no white space) with the members in declared order, leaving out none values.
// Texts escape control and non-ASCII characters and the HTML-sensitive < > & ' ` as \u escapes, so a
// document is plain ASCII.
#include <optional>
#include <string>
#include <string_view>

#include "core/protocol/ApplyJournal.h"
#include "core/protocol/ChannelEnvelope.h"
#include "core/protocol/ChannelPointer.h"
#include "core/protocol/InstallState.h"
#include "core/protocol/Manifest.h"

namespace orv::launcher::core::protocol::ProtocolJson {

// The record held by the UTF-8 document `json`, or none when the document is the literal null. Throws
// JsonException, whose message is the reader's own, for malformed input or a value of the wrong kind;
// nothing is partly read. Defined for the five documents included above.
template <class T>
std::optional<T> Read(std::string_view json);

// The UTF-8 document of `record`, without a byte-order mark. Throws JsonException when a text is not
// valid UTF-8 and ArgumentException for a date out of range.
template <class T>
std::string Write(const T& record);

extern template std::optional<ChannelEnvelope> Read<ChannelEnvelope>(std::string_view);
extern template std::optional<ChannelPointer> Read<ChannelPointer>(std::string_view);
extern template std::optional<Manifest> Read<Manifest>(std::string_view);
extern template std::optional<InstallState> Read<InstallState>(std::string_view);
extern template std::optional<ApplyJournal> Read<ApplyJournal>(std::string_view);
extern template std::string Write<ChannelEnvelope>(const ChannelEnvelope&);
extern template std::string Write<ChannelPointer>(const ChannelPointer&);
extern template std::string Write<Manifest>(const Manifest&);
extern template std::string Write<InstallState>(const InstallState&);
extern template std::string Write<ApplyJournal>(const ApplyJournal&);

}  // namespace orv::launcher::core::protocol::ProtocolJson
