// Keeping a file or folder to the user who owns it (POSIX, and the Windows
// twin owner_only_win.cpp), for what holds the user's own traces: logs with
// session ids and a game's output.
//
// POSIX: every permission of group and others is taken away (a folder 0755
// becomes 0700, a file 0644 becomes 0600). A link is followed, as opening
// the path does: a folder the user keeps elsewhere behind a link of their
// own is closed where it lies. Windows: the launcher's folders lie in the
// user's profile, whose access list admits only the user (besides the system
// and administrators), and what is created there inherits it; the path is
// only looked up.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "platform/os_error.h"

namespace tavrin::platform {

std::expected<void, OsError> restrict_to_owner(const std::filesystem::path& path);

// A folder of the user's alone: created with its missing parents (0700, as
// everything file_ops.h creates), or, when it exists, closed as
// restrict_to_owner() closes it. An existing non-folder is an error.
std::expected<void, OsError> make_private_folder(const std::filesystem::path& folder);

// Whether what lies at `path` (a link followed, as opening it follows it)
// belongs to the user this process runs as (POSIX: its effective user), so
// that no other user can change what lies in it or its mode. Windows: true
// once it exists; the profile's access list decides there.
std::expected<bool, OsError> belongs_to_this_user(const std::filesystem::path& path);

// The umask that keeps what is created to its user.
inline constexpr std::uint32_t private_file_mask = 077;

// From now on every file and folder this process creates is its user's
// alone, whoever names it (a library's caches too): the umask becomes
// private_file_mask. The umask the process had is kept, and every program
// Process::start starts gets it back, so what the player runs from here
// creates its files as the player's session asked. Called first thing in
// main(). Windows: nothing to do (the profile's access list).
void keep_new_files_to_owner();

// The umask the process had when keep_new_files_to_owner() was called; none
// before that, and on Windows.
std::optional<std::uint32_t> started_file_mask();

}  // namespace tavrin::platform
