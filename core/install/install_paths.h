// Paths under the installation folder.
//
// join_install_path is the one way to form a path from names that come from
// release data, current.json or update.json: it accepts only plain names and
// refuses to pass through a link on disk, so such a name can never reach a
// file outside the folder. The other helpers build on it. File operations
// follow the retry rule (core/base/file_retry.h).
//
// An operation that forms many paths under the same folders (a build over a
// release's files, its verification) hands join_install_path its
// KnownFolders: each folder on the way is then inspected once per operation,
// not once per path through it, so the cost of a path no longer grows with
// its depth. The last component is inspected every time.
//
// A record of inspected folders, rather than a walk relative to an open
// folder handle (openat with O_NOFOLLOW): every operation that follows a join
// (open, link, rename, flush, on POSIX and Windows alike) takes a path, so a
// walk by handles would prove the way only at the moment of the walk and
// still leave the window before that operation; closing it would take folder
// handles through every file call of the pipeline. The installation folder
// is its user's alone (0700), so only a program of the same user can swap a
// folder for a link while an operation goes on, and such a program can
// change the files themselves. A link that is there when an operation first
// reaches a folder is refused, as before; the next operation inspects every
// folder again.
#pragma once

#include <expected>
#include <filesystem>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/base/install_errors.h"
#include "core/install/release_paths.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/os_error.h"

namespace tavrin::core::install {

// The folders one operation has proven to be plain folders under its
// installation: inspected without following links, or created by it. Safe to
// share between threads.
class KnownFolders {
 public:
  // By the folder's full path as join_install_path forms it.
  bool contains(std::string_view folder) const;
  void insert(std::string_view folder);

 private:
  mutable std::shared_mutex mutex_;
  ReleasePathSet folders_;
};

// Appends the components of `relative` to `base` one at a time. An absolute
// path, "..", or "." as the first component is PatchError::UnsafePath (an inner
// "." and repeated separators are skipped). Each existing entry on the way is
// inspected without following links: a link is PatchError::UnsafePath, a
// failure to inspect is PatchError::Filesystem "inspect installation path";
// entries that do not exist yet are fine. An empty `relative` gives `base`.
std::expected<std::filesystem::path, PatchError> join_install_path(
    const std::filesystem::path& base, const std::filesystem::path& relative,
    platform::Sleeper& sleeper = platform::real_clock());
// The same, passing over the folders in `known` and recording those it proves.
std::expected<std::filesystem::path, PatchError> join_install_path(const std::filesystem::path& base,
                                                                   const std::filesystem::path& relative,
                                                                   KnownFolders& known,
                                                                   platform::Sleeper& sleeper);

// A release path joined as join_install_path joins it, with what the walk
// read of its last component (links not followed): the entry, or the error
// NotFound when there is none. A caller that looks at the entry next takes
// it from here instead of asking the file system again.
struct InspectedPath {
  std::filesystem::path path;
  std::expected<platform::Metadata, platform::OsError> entry;
};
// Other failures to read the entry are the join's own errors; a path that
// names `base` itself is PatchError::UnsafePath.
std::expected<InspectedPath, PatchError> inspect_install_path(const std::filesystem::path& base,
                                                              const std::filesystem::path& relative,
                                                              KnownFolders& known,
                                                              platform::Sleeper& sleeper);

// join_install_path, then the folder and its missing parents ("create
// installation directory"). Returns the folder's path.
std::expected<std::filesystem::path, PatchError> create_install_dir(
    const std::filesystem::path& base, const std::filesystem::path& relative,
    platform::Sleeper& sleeper = platform::real_clock());
// The same; the folder and every folder on its way below `base` join `known`.
std::expected<std::filesystem::path, PatchError> create_install_dir(const std::filesystem::path& base,
                                                                    const std::filesystem::path& relative,
                                                                    KnownFolders& known,
                                                                    platform::Sleeper& sleeper);

// Creates the parent folder of a release path under `base` once per
// operation: nothing when the path has no parent or `created` already holds
// it. A parent that is not UTF-8 is PatchError::UnsafePath.
// The folders it proves or makes join `known`.
std::expected<void, PatchError> ensure_parent_dir_once(std::set<std::filesystem::path>& created,
                                                       const std::filesystem::path& base,
                                                       const std::filesystem::path& relative,
                                                       KnownFolders& known,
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
