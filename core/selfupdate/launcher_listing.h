// The launcher's own records of its releases in the data folder:
// launcher-state.json (the floor it still accepts and the last release rolled
// back) and launcher-files.json (which files the installed release consists
// of, and which files the release last handed to the update helper will).
//
// Two start-up steps keep them current: the floor is raised to the running
// release, and once the release that was handed over runs, the files only the
// previous release had are deleted and its listing becomes the installed one.
//
// Every failure is returned; none changes a record that could not be read.
// Standard library and platform only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/selfupdate/records.h"
#include "platform/os_error.h"

namespace tavrin::core::selfupdate {

// Raises the floor to `running_sequence`. With the floor already at least
// that high, writes only when launcher-state.json does not exist yet.
// `rejected` never changes. An unreadable state is returned, never rewritten.
std::expected<void, platform::OsError> record_running_release(const std::filesystem::path& data_root,
                                                              std::uint64_t running_sequence);

// Sets the pending listing to {target, files}, keeping the installed one. An
// unreadable launcher-files.json starts again from an empty record.
std::expected<void, platform::OsError> record_pending_listing(const std::filesystem::path& data_root,
                                                              std::uint64_t target_sequence,
                                                              std::vector<std::string> files);

// When the pending listing is the running release and no swap journal lies in
// `launcher_folder`: deletes every file of the installed listing that the
// pending one no longer names (names compared as a case-insensitive file
// system does, so a file that only changed its letter case is kept), removes
// the folders that became empty up to `launcher_folder`, and makes the
// pending listing the installed one. Any refusal (an unsafe or linked path)
// or deletion failure is returned at once and leaves the record as it was,
// so the next start does the step again. True when the pending listing
// became the installed one: the running release is confirmed.
std::expected<bool, platform::OsError> remove_dropped_launcher_files(
    const std::filesystem::path& data_root, const std::filesystem::path& launcher_folder,
    std::uint64_t running_sequence);

// True when anything is at `path` (links not followed); a failed look counts
// as nothing there.
bool path_present(const std::filesystem::path& path);

}  // namespace tavrin::core::selfupdate
