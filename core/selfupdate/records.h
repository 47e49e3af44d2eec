// The records that the launcher and the update helper exchange through files
// during a self-update, with their readers and writers. Both programs build
// this one definition, so they agree on every key, its order, its type and
// the size limits.
//
// Writers give compact UTF-8 JSON (no white space, no final line feed) with
// the keys in the order of the structs below, absent values as null. Readers
// take one JSON object with the keys in any order; a key given twice, a
// missing required key and (where stated) an unknown key are errors. Size
// limits are applied by the file readers before parsing (record_files.h).
//
// Standard library only: the update helper links this.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_error.h"

namespace tavrin::core::selfupdate {

inline constexpr std::uint64_t max_state_bytes = 65'536;
inline constexpr std::uint64_t max_update_plan_bytes = 65'536;
inline constexpr std::uint64_t max_journal_bytes = 1'048'576;
inline constexpr std::uint64_t max_launcher_files_bytes = 1'048'576;
// A kept record entry takes at most four times its journal entry's bytes.
inline constexpr std::uint64_t max_kept_record_bytes = 4 * max_journal_bytes;

inline constexpr std::string_view state_too_large_text = "launcher state too large";
inline constexpr std::string_view update_plan_too_large_text = "update plan too large";
inline constexpr std::string_view journal_too_large_text = "update journal too large";
inline constexpr std::string_view launcher_files_too_large_text = "file record too large";
inline constexpr std::string_view kept_record_too_large_text = "record of kept files too large";

// One launcher release. Unknown keys are refused.
struct Build {
  std::uint64_t sequence = 0;
  bool operator==(const Build&) const = default;
};

// launcher-state.json in the data folder. `rejected` may be missing (0);
// unknown keys are refused. Both values only ever rise.
struct State {
  std::uint64_t floor = 0;     // the lowest launcher release still accepted
  std::uint64_t rejected = 0;  // the highest release that was rolled back
  bool operator==(const State&) const = default;
};

// update-plan.json: what the launcher hands to the update helper. Every key
// is required; unknown keys are refused.
struct UpdatePlan {
  std::filesystem::path install_dir;          // the folder of the running launcher
  std::filesystem::path staged;               // the verified folder of the new release
  std::vector<std::string> files;             // release paths, '/'-separated, in release order
  std::string executable;                     // the new launcher, a release path
  std::filesystem::path previous_executable;  // full path of the running launcher
  std::filesystem::path data_root;            // launcher-state.json and the helper's log
  Build previous;                             // the running release
  Build target;                               // the release being installed
  std::vector<std::string> arguments;         // for the restarted launcher
  bool operator==(const UpdatePlan&) const = default;
};

// One file a swap touches. Unknown keys are refused.
struct JournalFile {
  std::string path;      // the release path exactly as the plan lists it
  bool existed = false;  // true: its previous content is X.old while the journal lives
  bool operator==(const JournalFile&) const = default;
};

// self-update.pending beside the launcher: an unfinished swap. Written only by
// the helper, read only by the launcher. Unknown keys are refused.
struct SelfUpdateJournal {
  Build target;
  std::vector<JournalFile> files;
  bool operator==(const SelfUpdateJournal&) const = default;
};

// One previous file that a swap kept as X.old: its release path as the
// journal lists it and what identifies the kept copy (volume, file index,
// size, last-write time in nanoseconds since 1970). Unknown keys are
// ignored.
struct KeptFile {
  std::string path;
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  bool operator==(const KeptFile&) const = default;
};

// self-update.kept beside the journal, written by the update helper just
// before it and deleted after it: what the journal's format, which the
// released launchers read and whose unknown keys they refuse, has no room
// for. `files`: the copy kept of each file that existed, in journal order;
// `folders`: the folders the swap created, as release paths, parents first.
// Unknown keys are ignored.
struct KeptRecord {
  std::vector<KeptFile> files;
  std::vector<std::string> folders;
  bool operator==(const KeptRecord&) const = default;
};

// The files of one launcher release. Unknown keys are ignored.
struct Listing {
  std::uint64_t sequence = 0;
  std::vector<std::string> files;
  bool operator==(const Listing&) const = default;
};

// launcher-files.json in the data folder. Missing keys read as absent;
// unknown keys are ignored.
struct LauncherFilesRecord {
  std::optional<Listing> installed;
  std::optional<Listing> pending;
  bool operator==(const LauncherFilesRecord&) const = default;
};

std::string serialize_launcher_state(const State& state);
// Fails only on a path that is not Unicode text ("path contains invalid UTF-8
// characters"); arguments that are not UTF-8 are written with U+FFFD.
std::expected<std::string, json::JsonError> serialize_update_plan(const UpdatePlan& plan);
std::string serialize_launcher_files(const LauncherFilesRecord& record);
std::string serialize_self_update_journal(const SelfUpdateJournal& journal);
std::string serialize_kept_record(const KeptRecord& record);

std::expected<State, json::JsonError> parse_launcher_state(std::string_view bytes);
std::expected<UpdatePlan, json::JsonError> parse_update_plan(std::string_view bytes);
std::expected<LauncherFilesRecord, json::JsonError> parse_launcher_files(std::string_view bytes);
std::expected<SelfUpdateJournal, json::JsonError> parse_self_update_journal(std::string_view bytes);
std::expected<KeptRecord, json::JsonError> parse_kept_record(std::string_view bytes);

inline constexpr std::string_view restarted_flag = "--restarted";

// One step of the argument filter: the next argument of `rest` that is not
// exactly "--restarted" (case-sensitive, whole text), taken off the front
// together with the flags skipped before it; nothing at the end.
std::optional<std::string> skip_restarted_flag(std::span<const std::string>& rest);

// UpdatePlan.arguments from the running launcher's command line (`argv`, the
// program path first): every argument but the program path and the
// "--restarted" flags, in order, then one "--restarted", so the launchers the
// helper starts wait for the previous one's preferences lock. The helper
// passes them on as they are.
std::vector<std::string> update_plan_arguments(std::span<const std::string> argv);

}  // namespace tavrin::core::selfupdate
