/*
 * Turns the two records of the installation folder into JSON and back, and reads and writes their
 * files. Each record type has a table of its fields that drives both directions. Readers join the
 * path, load a bounded number of bytes, parse them, and log the parser's reason before they return
 * InvalidState; writers serialize and replace the file in one step. The slot of current.json is
 * checked on both sides by the same function, so a written slot can be read back.
 */
#include "core/install/install_records.h"

#include "core/base/file_retry.h"
#include "core/base/verified_files.h"
#include "core/events/events.h"
#include "core/install/install_paths.h"

namespace tavrin::core::install {

namespace fs = std::filesystem;
using json::required;

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. The order of `.fields` is the order of the keys in the output.
const json::Record<Current>& json_record(json::Tag<Current>) {
  static const json::Record<Current> record{
      .name = "Current",
      .fields = {required<&Current::slot>("slot"), required<&Current::sequence>("sequence")},
      .unknown_keys = json::UnknownKeys::Refuse,
  };
  return record;
}

// No `unknown_keys` here, unlike Current: the default skips keys it does not know.
const json::Record<WrittenFile>& json_record(json::Tag<WrittenFile>) {
  static const json::Record<WrittenFile> record{
      .name = "WrittenFile",
      .fields = {required<&WrittenFile::path>("path"), required<&WrittenFile::size>("size"),
                 required<&WrittenFile::sha256>("sha256")},
  };
  return record;
}

const json::Record<Update>& json_record(json::Tag<Update>) {
  static const json::Record<Update> record{
      .name = "Update",
      .fields = {required<&Update::source>("source"), required<&Update::writes>("writes"),
                 required<&Update::removes>("removes")},
  };
  return record;
}

// `target` is read through the table of Current, so its strictness holds inside a journal that is
// otherwise lenient.
const json::Record<GameUpdateJournal>& json_record(json::Tag<GameUpdateJournal>) {
  static const json::Record<GameUpdateJournal> record{
      .name = "GameUpdateJournal",
      .fields = {required<&GameUpdateJournal::update>("update"),
                 required<&GameUpdateJournal::target>("target")},
  };
  return record;
}

std::string serialize_current(const Current& current) { return json::to_json(current); }

std::string serialize_game_update_journal(const GameUpdateJournal& journal) { return json::to_json(journal); }

std::expected<Current, json::JsonError> parse_current(std::string_view text) {
  return json::from_json<Current>(text);
}

std::expected<GameUpdateJournal, json::JsonError> parse_game_update_journal(std::string_view text) {
  return json::from_json<GameUpdateJournal>(text);
}

namespace {

// Emptiness needs its own test, since an empty slot has no character to object to. It would make
// the generation path name the versions folder itself.
bool is_safe_slot(std::string_view slot) { return !slot.empty() && !has_non_identifier_char(slot); }

void log_unreadable(StaticText what, const fs::path& path, const json::JsonError& error) {
  // The error value carries no text of its own; the log keeps the reason.
  log_event(Level::Warn, "tavrin_launcher_core::installation", "{} cannot be read", what.view())
      .field("path", path.string())
      .field("reason", error.text());
}

}  // namespace

std::expected<std::optional<Current>, PatchError> read_current_file(const fs::path& root,
                                                                    platform::Sleeper& sleeper) {
  auto path = join_install_path(root, current_file_name, sleeper);
  if (!path) return std::unexpected(std::move(path.error()));
  // Asked before reading so that a missing file can be told from a broken one.
  auto metadata = retry_metadata(*path, sleeper);
  if (!metadata) {
    // Only NotFound means that nothing is installed. A denied or failed access stays an error, or
    // a damaged installation would look like a new one.
    if (metadata.error().kind() == platform::ErrorKind::NotFound) return std::nullopt;
    return std::unexpected(
        PatchError(PatchError::Filesystem{"inspect active generation", *path, std::move(metadata.error())}));
  }
  auto bytes = patch::read_file_limited(*path, current_file_limit_bytes, sleeper);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto current = parse_current(*bytes);
  if (!current) {
    log_unreadable("current.json", *path, current.error());
    return std::unexpected(PatchError(PatchError::InvalidState{}));
  }
  // The JSON is sound at this point but the slot is not, as with "../x", hence UnsafePath and not
  // InvalidState. Callers form folder paths from the slot, so it must not leave this function
  // unchecked.
  if (!is_safe_slot(current->slot)) return std::unexpected(PatchError(PatchError::UnsafePath{}));
  return std::optional(std::move(*current));
}

std::expected<void, PatchError> write_current_file(const fs::path& root, const Current& current,
                                                   platform::Sleeper& sleeper) {
  // A slot the reader refuses would lock every later operation out.
  if (!is_safe_slot(current.slot)) return std::unexpected(PatchError(PatchError::InvalidState{}));
  auto path = join_install_path(root, current_file_name, sleeper);
  if (!path) return std::unexpected(std::move(path.error()));
  return patch::write_file_atomic(*path, serialize_current(current), sleeper);
}

// Has no answer for "no journal", unlike read_current_file: a caller finds out first whether there
// is one.
std::expected<GameUpdateJournal, PatchError> read_update_journal(const fs::path& root,
                                                                 platform::Sleeper& sleeper) {
  auto path = join_install_path(root, update_journal_name, sleeper);
  if (!path) return std::unexpected(std::move(path.error()));
  auto bytes = patch::read_file_limited(*path, update_journal_limit_bytes, sleeper);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto journal = parse_game_update_journal(*bytes);
  if (!journal) {
    log_unreadable("update.json", *path, journal.error());
    return std::unexpected(PatchError(PatchError::InvalidState{}));
  }
  // Only the form of the JSON has been checked. `source`, `target.slot` and the release paths are
  // returned as they were read, without the slot check that read_current_file makes.
  return std::move(*journal);
}

std::expected<void, PatchError> write_update_journal_file(const fs::path& root,
                                                          const GameUpdateJournal& journal,
                                                          platform::Sleeper& sleeper) {
  auto path = join_install_path(root, update_journal_name, sleeper);
  if (!path) return std::unexpected(std::move(path.error()));
  // The replacement is all or nothing, so an interruption leaves the former journal or the new
  // one, never half of one.
  return patch::write_file_atomic(*path, serialize_game_update_journal(journal), sleeper);
}

}  // namespace tavrin::core::install
