// Reading and writing the self-update record files, shared by the launcher
// and the update helper.
//
// - Readers apply the record's byte limit before parsing: a longer file fails
//   with InvalidData and the record's "... too large" text and is left alone.
//   A parse failure is InvalidData with the parser's text.
// - launcher-state.json is always replaced whole (a temporary file in the data
//   folder, written, flushed to disk, then moved over it), so a reader in
//   another process sees either the old or the new content. Writing it and
//   the move follow the file retry rule (platform/retry_rule.h): a scanner or
//   a backup tool that holds the file for a moment changes nothing. A failure
//   names the file.
//
// Standard library and platform only: the update helper links this.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/selfupdate/records.h"
#include "platform/file_ops.h"
#include "platform/os_error.h"

namespace tavrin::core::selfupdate {

inline constexpr std::string_view state_file_name = "launcher-state.json";
inline constexpr std::string_view launcher_files_file_name = "launcher-files.json";

// A file failure that names its file: the error's text followed by " at path "
// and the path, its kind kept, so that a log line says which file another
// program held.
platform::OsError at_path(const platform::OsError& error, const std::filesystem::path& path);

// The whole file. A file longer than `limit_bytes` fails with InvalidData and
// `too_large_text`; a missing one with NotFound, as opening reports it; an
// opening or reading failure names the file (at_path). The opening follows
// the file retry rule.
std::expected<std::string, platform::OsError> read_bounded_file(const std::filesystem::path& path,
                                                                std::uint64_t limit_bytes,
                                                                std::string_view too_large_text);

// A new temporary file ".tmp" + 6 random letters and digits in `folder`,
// holding `bytes`, flushed to disk and closed; it is deleted again when the
// result is dropped unless it was moved away. A failed write's text names
// the temporary file: "<error> at path <path>".
std::expected<platform::TempFile, platform::OsError> write_temp_file(const std::filesystem::path& folder,
                                                                     std::string_view bytes);

// launcher-state.json under `data_root`; a missing file reads as floor 0,
// rejected 0.
std::expected<State, platform::OsError> read_state_file(const std::filesystem::path& data_root);
// Creates `data_root` (all levels) and replaces launcher-state.json whole.
std::expected<void, platform::OsError> write_state_file(const State& state,
                                                        const std::filesystem::path& data_root);
// rejected = max(rejected, target); floor unchanged. Writes even when nothing
// changed.
std::expected<void, platform::OsError> record_rejected_release(const std::filesystem::path& data_root,
                                                               std::uint64_t target_sequence);
// floor = max(floor, previous, target); rejected unchanged. Writes even when
// nothing changed.
std::expected<void, platform::OsError> raise_state_floor(const std::filesystem::path& data_root,
                                                         std::uint64_t previous_sequence,
                                                         std::uint64_t target_sequence);

// launcher-files.json under `data_root` (at most 1,048,576 bytes, "file
// record too large"); a missing file reads as both listings absent. The
// launcher's alone.
std::expected<LauncherFilesRecord, platform::OsError> read_launcher_files_file(
    const std::filesystem::path& data_root);
// Creates `data_root` (all levels) and replaces launcher-files.json whole.
std::expected<void, platform::OsError> write_launcher_files_file(const LauncherFilesRecord& record,
                                                                 const std::filesystem::path& data_root);

// Replaces `plan_path` whole with the compact plan (a temporary file in its
// folder, which must exist). No size limit here; the helper refuses plans
// over 65,536 bytes. A path that is not Unicode text is InvalidInput.
std::expected<void, platform::OsError> write_update_plan(const UpdatePlan& plan,
                                                         const std::filesystem::path& plan_path);

// The update helper's read of update-plan.json; a missing plan is NotFound.
std::expected<UpdatePlan, platform::OsError> read_update_plan(const std::filesystem::path& plan_path);

}  // namespace tavrin::core::selfupdate
