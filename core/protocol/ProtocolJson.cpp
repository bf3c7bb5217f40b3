/*
 * Turns the channel's and the install's JSON documents into records and back. Read picks a
 * ReadRecord overload through a typed null pointer, and Write picks a WriteValue overload by the
 * record's type; both descend into nested records with the same member names. A reader starts from
 * a default record and overwrites the members it meets, so an absent member keeps its default.
 * InstallState takes a path of its own: it is first tried in pieces and read whole if that gives
 * nothing.
 */
#include "core/protocol/ProtocolJson.h"

#include <type_traits>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/JsonCursor.h"
#include "core/JsonWriter.h"
#include "core/protocol/StateJsonPieces.h"

namespace orv::launcher::core::protocol::ProtocolJson {

namespace {

using Cursor = JsonCursor;
using Kind = JsonCursor::Kind;
using Token = JsonCursor::Token;
// A type of this file, so that the writing templates below find the WriteValue overloads declared
// after them through argument-dependent lookup.
struct Writer : JsonWriter {};

// ---------------------------------------------------------------------------------------------------
// Reading: the typed readers walk the tokens of the strictly parsed document (see JsonCursor).

DateTimeOffset ReadDate(Cursor& c) {
  const Token& t = c.Take();
  // A date member has no state for none, so null is an error here, unlike for a nested record.
  if (t.kind != Kind::String) c.Mismatch("an ISO 8601 date and time", t);
  auto value = DateTimeOffset::ParseIso8601(c.TextOf(t));
  if (!value) c.Fail("not an ISO 8601 date and time: \"" + std::string(c.TextOf(t)) + "\"");
  return *value;
}

// A list of records: none for null; a null element is an error.
template <class T, class ReadElement>
std::optional<std::vector<T>> ReadList(Cursor& c, ReadElement readElement) {
  std::vector<T> list;
  if (!c.Array([&] {
        // An element reader returns none for null, which is what is refused here; null in place of
        // the whole list makes Array return false and the list none.
        auto element = readElement(c);
        if (!element) c.Fail("null is not allowed as an element");
        list.push_back(std::move(*element));
      }))
    return std::nullopt;
  return list;
}

// The pattern of the record readers here: Object calls the lambda with a member's name, and the
// branch taken must consume the value, which is why unknown names go to Skip. Object returns false
// for null, and the record is then none.
std::optional<GameRef> ReadGameRef(Cursor& c) {
  GameRef r;
  if (!c.Object([&](std::string_view name) {
        if (name == "version") r.Version = c.ReadText();
        else if (name == "manifest") r.Manifest = c.ReadText();
        else if (name == "sha256") r.Sha256 = c.ReadText();
        else if (name == "size") r.Size = c.ReadInt64();
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

// A build without "enc" stays "raw", the default of the record, and one without "stored" keeps a
// stored length of 0.
std::optional<LauncherRef> ReadLauncherRef(Cursor& c) {
  LauncherRef r;
  if (!c.Object([&](std::string_view name) {
        if (name == "version") r.Version = c.ReadText();
        else if (name == "sha256") r.Sha256 = c.ReadText();
        else if (name == "size") r.Size = c.ReadInt64();
        else if (name == "enc") r.Enc = c.ReadText();
        else if (name == "stored") r.Stored = c.ReadInt64();
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

// The unnamed pointer is a tag that selects the overload and is not read. The pointer document
// stays plain text at this stage, so its signature can be checked over exactly these bytes before
// a second Read parses them as a ChannelPointer.
std::optional<ChannelEnvelope> ReadRecord(Cursor& c, ChannelEnvelope*) {
  ChannelEnvelope r;
  if (!c.Object([&](std::string_view name) {
        if (name == "pointer") r.Pointer = c.ReadText();
        else if (name == "sig") r.Sig = c.ReadText();
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

// The releases differ in their defaults: without "game" the record holds an empty GameRef, while
// the other release and launcher members stay none. An explicit null makes "game" none as well.
std::optional<ChannelPointer> ReadRecord(Cursor& c, ChannelPointer*) {
  ChannelPointer r;
  if (!c.Object([&](std::string_view name) {
        if (name == "schema") r.Schema = c.ReadInt32();
        else if (name == "channel") r.Channel = c.ReadText();
        else if (name == "seq") r.Seq = c.ReadInt64();
        else if (name == "issuedAt") r.IssuedAt = ReadDate(c);
        else if (name == "game") r.Game = ReadGameRef(c);
        else if (name == "launcher") r.Launcher = ReadLauncherRef(c);
        else if (name == "launcherLegacy") r.LauncherLegacy = ReadLauncherRef(c);
        else if (name == "gameLinux") r.GameLinux = ReadGameRef(c);
        else if (name == "gameAndroid") r.GameAndroid = ReadGameRef(c);
        else if (name == "launcherLinux") r.LauncherLinux = ReadLauncherRef(c);
        else if (name == "minLauncher") r.MinLauncher = c.ReadText();
        else if (name == "notice") r.Notice = c.ReadText();
        else if (name == "maintenance") r.Maintenance = c.ReadBool();
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

// "exec" has three states; when it is absent it stays none, and WriteValue then leaves it out
// again.
std::optional<ManifestFile> ReadManifestFile(Cursor& c) {
  ManifestFile r;
  if (!c.Object([&](std::string_view name) {
        if (name == "path") r.Path = c.ReadText();
        else if (name == "size") r.Size = c.ReadInt64();
        else if (name == "sha256") r.Sha256 = c.ReadText();
        else if (name == "enc") r.Enc = c.ReadText();
        else if (name == "stored") r.Stored = c.ReadInt64();
        else if (name == "exec") r.Exec = c.ReadOptionalBool();
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

// A manifest without "files" has an empty list, one with null has none, so users of Files have to
// expect both.
std::optional<Manifest> ReadRecord(Cursor& c, Manifest*) {
  Manifest r;
  if (!c.Object([&](std::string_view name) {
        if (name == "schema") r.Schema = c.ReadInt32();
        else if (name == "version") r.Version = c.ReadText();
        else if (name == "createdAt") r.CreatedAt = ReadDate(c);
        else if (name == "files") r.Files = ReadList<ManifestFile>(c, ReadManifestFile);
        else if (name == "exe") r.Exe = c.ReadText();
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<FileStamp> ReadFileStamp(Cursor& c) {
  FileStamp r;
  if (!c.Object([&](std::string_view name) {
        if (name == "size") r.Size = c.ReadInt64();
        else if (name == "mtimeTicks") r.MtimeTicks = c.ReadInt64();
        else if (name == "sha256") r.Sha256 = c.ReadText();
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<InstallState::FileMap> ReadFileMap(Cursor& c) {
  InstallState::FileMap map;
  if (!c.Object([&](std::string_view key) {
        auto stamp = ReadFileStamp(c);
        // A single null stamp fails the document, whereas null for the whole map is accepted and
        // gives none.
        if (!stamp) c.Fail("null is not allowed as a file stamp");
        // The key is copied into a string the map owns. FileMap compares ignoring case, so two
        // names that differ just in letter case share one entry.
        StateJsonPieces::Put(map, std::string(key), std::move(*stamp));
      }))
    return std::nullopt;
  return map;
}

// Without "version" or "manifestSha256" these stay none, the state of an install with no recorded
// release; a missing "lastSeq" counts as 0.
std::optional<InstallState> ReadRecord(Cursor& c, InstallState*) {
  InstallState r;
  if (!c.Object([&](std::string_view name) {
        if (name == "schema") r.Schema = c.ReadInt32();
        else if (name == "version") r.Version = c.ReadText();
        else if (name == "manifestSha256") r.ManifestSha256 = c.ReadText();
        else if (name == "lastSeq") r.LastSeq = c.ReadInt64();
        else if (name == "files") r.Files = ReadFileMap(c);
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<JournalMove> ReadJournalMove(Cursor& c) {
  JournalMove r;
  if (!c.Object([&](std::string_view name) {
        if (name == "sha256") r.Sha256 = c.ReadText();
        else if (name == "path") r.Path = c.ReadText();
        else c.Skip();
      }))
    return std::nullopt;
  return r;
}

std::optional<ApplyJournal> ReadRecord(Cursor& c, ApplyJournal*) {
  ApplyJournal r;
  if (!c.Object([&](std::string_view name) {
        if (name == "version") r.Version = c.ReadText();
        else if (name == "manifestSha256") r.ManifestSha256 = c.ReadText();
        else if (name == "moves") r.Moves = ReadList<JournalMove>(c, ReadJournalMove);
        else if (name == "deletes") {
          // ReadElementText gives a plain string and not an optional, so ReadList does not fit.
          // The local list keeps the two cases apart: [] gives an empty list, null gives none.
          std::vector<std::string> deletes;
          if (c.Array([&] { deletes.push_back(c.ReadElementText()); })) r.Deletes = std::move(deletes);
          else r.Deletes = std::nullopt;
        } else c.Skip();
      }))
    return std::nullopt;
  return r;
}

// ---------------------------------------------------------------------------------------------------
// Writing.

void WriteDate(Writer& w, std::string_view name, const DateTimeOffset& d) {
  // The name has to go out before the value it belongs to; the text form keeps the clock time and
  // offset of the date as they are held.
  w.Name(name);
  w.String(d.ToIso8601());
}

void WriteValue(Writer& w, const GameRef& r) {
  w.Begin('{');
  w.Text("version", r.Version);
  w.Text("manifest", r.Manifest);
  w.Text("sha256", r.Sha256);
  w.Int("size", r.Size);
  w.End('}');
}

void WriteValue(Writer& w, const LauncherRef& r) {
  w.Begin('{');
  w.Text("version", r.Version);
  w.Text("sha256", r.Sha256);
  w.Int("size", r.Size);
  w.Text("enc", r.Enc);
  w.Int("stored", r.Stored);
  w.End('}');
}

// A none record leaves nothing in the output, neither a name nor a null. When the text is read
// again, the missing member takes its default: none for "launcher", an empty GameRef for "game".
template <class T>
void WriteMember(Writer& w, std::string_view name, const std::optional<T>& record) {
  if (!record) return;
  w.Name(name);
  WriteValue(w, *record);
}

void WriteValue(Writer& w, const ChannelEnvelope& r) {
  w.Begin('{');
  w.Text("pointer", r.Pointer);
  w.Text("sig", r.Sig);
  w.End('}');
}

// The names must be spelled as in the matching ReadRecord. The reader hands unknown names to Skip,
// so a difference would lose the value without an error. An out-of-range IssuedAt makes ToIso8601
// throw, and nothing is returned.
void WriteValue(Writer& w, const ChannelPointer& r) {
  w.Begin('{');
  w.Int("schema", r.Schema);
  w.Text("channel", r.Channel);
  w.Int("seq", r.Seq);
  WriteDate(w, "issuedAt", r.IssuedAt);
  WriteMember(w, "game", r.Game);
  WriteMember(w, "launcher", r.Launcher);
  WriteMember(w, "launcherLegacy", r.LauncherLegacy);
  WriteMember(w, "gameLinux", r.GameLinux);
  WriteMember(w, "gameAndroid", r.GameAndroid);
  WriteMember(w, "launcherLinux", r.LauncherLinux);
  w.Text("minLauncher", r.MinLauncher);
  w.Text("notice", r.Notice);
  w.Bool("maintenance", r.Maintenance);
  w.End('}');
}

void WriteValue(Writer& w, const ManifestFile& r) {
  w.Begin('{');
  w.Text("path", r.Path);
  w.Int("size", r.Size);
  w.Text("sha256", r.Sha256);
  w.Text("enc", r.Enc);
  w.Int("stored", r.Stored);
  if (r.Exec) w.Bool("exec", *r.Exec);
  w.End('}');
}

// Serves the lists of files, moves and deletes. Element goes before an item as Name goes before a
// member's value. Strings have no WriteValue overload, so `if constexpr` is needed to keep that
// call from being compiled for them.
template <class T>
void WriteValue(Writer& w, const std::vector<T>& list) {
  w.Begin('[');
  for (const auto& item : list) {
    w.Element();
    if constexpr (std::is_same_v<T, std::string>) w.String(item);
    else WriteValue(w, item);
  }
  w.End(']');
}

void WriteValue(Writer& w, const Manifest& r) {
  w.Begin('{');
  w.Int("schema", r.Schema);
  w.Text("version", r.Version);
  WriteDate(w, "createdAt", r.CreatedAt);
  WriteMember(w, "files", r.Files);
  w.Text("exe", r.Exe);
  w.End('}');
}

void WriteValue(Writer& w, const FileStamp& r) {
  w.Begin('{');
  w.Int("size", r.Size);
  w.Int("mtimeTicks", r.MtimeTicks);
  w.Text("sha256", r.Sha256);
  w.End('}');
}

// The paths become member names, in the map's own order, which ignores letter case; the output
// does not depend on the order in which files were added.
void WriteValue(Writer& w, const InstallState::FileMap& map) {
  w.Begin('{');
  for (const auto& [path, stamp] : map) {
    w.Name(path);
    WriteValue(w, stamp);
  }
  w.End('}');
}

void WriteValue(Writer& w, const InstallState& r) {
  w.Begin('{');
  w.Int("schema", r.Schema);
  w.Text("version", r.Version);
  w.Text("manifestSha256", r.ManifestSha256);
  w.Int("lastSeq", r.LastSeq);
  WriteMember(w, "files", r.Files);
  w.End('}');
}

void WriteValue(Writer& w, const JournalMove& r) {
  w.Begin('{');
  w.Text("sha256", r.Sha256);
  w.Text("path", r.Path);
  w.End('}');
}

// An empty list of moves or deletes is written as [], while a none list is left out and would be
// read back as an empty one.
void WriteValue(Writer& w, const ApplyJournal& r) {
  w.Begin('{');
  w.Text("version", r.Version);
  w.Text("manifestSha256", r.ManifestSha256);
  WriteMember(w, "moves", r.Moves);
  WriteMember(w, "deletes", r.Deletes);
  w.End('}');
}

// Used for the document types other than InstallState, whose non-template overload below wins for
// an exact match. A document that is just null gives none.
template <class T>
std::optional<T> ReadDocument(std::string_view json, T*) {
  Cursor cursor(json);
  return ReadRecord(cursor, static_cast<T*>(nullptr));
}

// A large state file is read in pieces at once where it can be (see StateJsonPieces).
std::optional<InstallState> ReadDocument(std::string_view json, InstallState*) {
  // The number of pieces is derived from the length of the text. When TryRead returns none,
  // nothing it read is kept: the whole text is parsed again, and that second pass decides the
  // result or the error.
  if (auto state = StateJsonPieces::TryRead(json, StateJsonPieces::PiecesFor(json.size()))) return state;
  return StateJsonPieces::ReadWhole(json);
}

}  // namespace

// The null pointer carries only the type T into overload resolution and is not dereferenced.
template <class T>
std::optional<T> Read(std::string_view json) {
  return ReadDocument(json, static_cast<T*>(nullptr));
}

template <class T>
std::string Write(const T& record) {
  // The writer is local to the call, so calls share no output; its text is taken once the
  // outermost value has been closed.
  Writer w;
  WriteValue(w, record);
  return w.Take();
}

// The template bodies are defined in this source file, so other sources can link only against the
// types instantiated here. A new document type needs a ReadRecord, a WriteValue and a line in both
// groups.
template std::optional<ChannelEnvelope> Read<ChannelEnvelope>(std::string_view);
template std::optional<ChannelPointer> Read<ChannelPointer>(std::string_view);
template std::optional<Manifest> Read<Manifest>(std::string_view);
template std::optional<InstallState> Read<InstallState>(std::string_view);
template std::optional<ApplyJournal> Read<ApplyJournal>(std::string_view);
template std::string Write<ChannelEnvelope>(const ChannelEnvelope&);
template std::string Write<ChannelPointer>(const ChannelPointer&);
template std::string Write<Manifest>(const Manifest&);
template std::string Write<InstallState>(const InstallState&);
template std::string Write<ApplyJournal>(const ApplyJournal&);

}  // namespace orv::launcher::core::protocol::ProtocolJson

namespace orv::launcher::core::protocol {

// Defined here because ReadRecord sits in this source file's unnamed namespace. It must call
// ReadRecord and not Read: Read tries the pieces and then falls back to this function, so it could
// recurse without end.
std::optional<InstallState> StateJsonPieces::ReadWhole(std::string_view json) {
  JsonCursor cursor(json);
  return ProtocolJson::ReadRecord(cursor, static_cast<InstallState*>(nullptr));
}

}  // namespace orv::launcher::core::protocol
