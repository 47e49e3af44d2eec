// The two small records of the installation folder: current.json, which names
// the active generation, and update.json, the journal of an in-place update.
//
// Both are written as compact JSON with their keys in a fixed order, always
// through an all-or-nothing write. Readers never delete or rewrite a file
// they cannot read: a broken current.json or update.json stays for a person
// to look at, and every operation that needs it fails with InvalidState.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/install_errors.h"
#include "core/json/json_error.h"
#include "core/json/record.h"
#include "platform/clock.h"

namespace tavrin::core::install {

inline constexpr std::uint64_t current_file_limit_bytes = 4096;
inline constexpr std::uint64_t update_journal_limit_bytes = 1'048'576;

inline constexpr std::string_view current_file_name = "current.json";
inline constexpr std::string_view update_journal_name = "update.json";

// The active generation: its folder name under versions/ and the sequence
// of its release. Read strictly: every key required, no unknown key.
struct Current {
  std::string slot;
  std::uint64_t sequence = 0;

  friend bool operator==(const Current&, const Current&) = default;
};

struct WrittenFile {
  std::string path;  // release path
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal characters

  friend bool operator==(const WrittenFile&, const WrittenFile&) = default;
};

// An in-place update of the active generation `source`: the files it writes
// and the release paths it deletes.
struct Update {
  std::string source;
  std::vector<WrittenFile> writes;
  std::vector<std::string> removes;

  friend bool operator==(const Update&, const Update&) = default;
};

// update.json. Unknown keys are ignored, except inside `target`, which is a
// Current and read as strictly.
struct GameUpdateJournal {
  Update update;
  Current target;

  friend bool operator==(const GameUpdateJournal&, const GameUpdateJournal&) = default;
};

const json::Record<Current>& json_record(json::Tag<Current>);
const json::Record<WrittenFile>& json_record(json::Tag<WrittenFile>);
const json::Record<Update>& json_record(json::Tag<Update>);
const json::Record<GameUpdateJournal>& json_record(json::Tag<GameUpdateJournal>);

std::string serialize_current(const Current& current);
std::string serialize_game_update_journal(const GameUpdateJournal& journal);
std::expected<Current, json::JsonError> parse_current(std::string_view text);
std::expected<GameUpdateJournal, json::JsonError> parse_game_update_journal(std::string_view text);

// The active generation of the installation at `root`, or std::nullopt when
// there is no current.json. An unreadable record is InvalidState; a slot that
// is empty or holds anything but A-Z, a-z, 0-9, '-' and '_' is UnsafePath, so
// no path is ever formed from it.
std::expected<std::optional<Current>, PatchError> read_current_file(
    const std::filesystem::path& root, platform::Sleeper& sleeper = platform::real_clock());

// Replaces current.json. A slot that read_current_file would refuse is
// InvalidState, and nothing is written.
std::expected<void, PatchError> write_current_file(const std::filesystem::path& root, const Current& current,
                                                   platform::Sleeper& sleeper = platform::real_clock());

// update.json of the installation at `root` (1 MiB at most); InvalidState
// when it cannot be parsed.
std::expected<GameUpdateJournal, PatchError> read_update_journal(
    const std::filesystem::path& root, platform::Sleeper& sleeper = platform::real_clock());
std::expected<void, PatchError> write_update_journal_file(
    const std::filesystem::path& root, const GameUpdateJournal& journal,
    platform::Sleeper& sleeper = platform::real_clock());

}  // namespace tavrin::core::install
