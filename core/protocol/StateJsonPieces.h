#pragma once
// Reading a large state.json in pieces at once. A state file of a few hundred thousand files is tens of
// MiB, and one pass of the JSON parser over it takes longer than a run may spend on it, so
// ProtocolJson::Read<InstallState> first tries to read a document shaped as the launcher writes it,
// with "files" as its last member, by parsing that object in pieces on several threads. Anything else,
// and every piece that holds more than plain file stamps (an unknown member, a null stamp, a wrong
// kind, malformed JSON), is left to the whole-document reader, whose verdict stands: the pieces accept
// only what it accepts, with the same record, and never decide an error or its message.
//
// Why it is exact: the head of the document, with the "files" object emptied, is read by the
// whole-document reader (so it is JSON, and the emptied object is the value of the root's last member
// "files"); each piece is parsed strictly as an object of its own holding at least one member. Then the
// pieces joined with commas are that object's members, and the whole document is JSON whose record is
// the head's with those members as its files, whatever bytes the pieces were cut at.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/protocol/FileStamp.h"
#include "core/protocol/InstallState.h"

namespace orv::launcher::core::protocol::StateJsonPieces {

// The document read whole, by the reader that decides every state document (ProtocolJson.cpp).
std::optional<InstallState> ReadWhole(std::string_view json);

// The record of `json` read with its "files" object cut into at most `pieces` pieces parsed at once,
// or none when the document is not one the pieces read (the caller then reads it whole). Never throws
// JsonException.
std::optional<InstallState> TryRead(std::string_view json, std::size_t pieces);

// How many pieces a document of `bytes` is read in on this machine: one per MiB, at most one per
// processor and 8.
std::size_t PiecesFor(std::size_t bytes);

// Adds a file's stamp as both readers do: a key that equals an earlier one ignoring case replaces that
// entry's value and keeps the key first stored. A document written by us lists the keys in the map's
// order, so most keys go at the end without a search.
void Put(InstallState::FileMap& files, std::string key, FileStamp stamp);

}  // namespace orv::launcher::core::protocol::StateJsonPieces
