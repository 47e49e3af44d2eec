// Paths under the installation folder.
//
// join_install_path is the one way to form a path from names that come from
// release data, current.json or update.json: it accepts only plain names and
// refuses to pass through a link on disk, so such a name can never reach a
// file outside the folder. The other helpers build on it. File operations
// follow the retry rule (core/base/file_retry.h).
#pragma once

#include <expected>
#include <filesystem>
#include <set>

#include "core/base/install_errors.h"
#include "platform/clock.h"
#include "platform/os_error.h"

namespace tavrin::core::install {

// Appends the components of `relative` to `base` one at a time. An absolute
// path, "..", or "." as the first component is PatchError::UnsafePath (an inner
// "." and repeated separators are skipped). Each existing entry on the way is
// inspected without following links: a link is PatchError::UnsafePath, a
// failure to inspect is PatchError::Filesystem "inspect installation path";
// entries that do not exist yet are fine. An empty `relative` gives `base`.
std::expected<std::filesystem::path, PatchError> join_install_path(
    const std::filesystem::path& base, const std::filesystem::path& relative,
    platform::Sleeper& sleeper = platform::real_clock());

// join_install_path, then the folder and its missing parents ("create
// installation directory"). Returns the folder's path.
std::expected<std::filesystem::path, PatchError> create_install_dir(
    const std::filesystem::path& base, const std::filesystem::path& relative,
    platform::Sleeper& sleeper = platform::real_clock());

// Creates the parent folder of a release path under `base` once per
// operation: nothing when the path has no parent or `created` already holds
// it. A parent that is not UTF-8 is PatchError::UnsafePath.
std::expected<void, PatchError> ensure_parent_dir_once(std::set<std::filesystem::path>& created,
                                                       const std::filesystem::path& base,
                                                       const std::filesystem::path& relative,
                                                       platform::Sleeper& sleeper = platform::real_clock());

// Deletes a file, clearing its read-only flag first. A missing file is
// success; a link is PatchError::UnsafePath; other failures "remove file".
std::expected<void, PatchError> remove_file_if_present(const std::filesystem::path& path,
                                                       platform::Sleeper& sleeper = platform::real_clock());

// Whether two paths name one file (a hard link of the other, say). Links are
// followed here; a path that cannot be opened is the error.
std::expected<bool, platform::OsError> paths_share_file(const std::filesystem::path& first,
                                                        const std::filesystem::path& second);

}  // namespace tavrin::core::install
