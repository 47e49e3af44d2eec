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

#include <expected>
#include <filesystem>

#include "platform/os_error.h"

namespace tavrin::platform {

std::expected<void, OsError> restrict_to_owner(const std::filesystem::path& path);

// A folder of the user's alone: created with its missing parents (0700, as
// everything file_ops.h creates), or, when it exists, closed as
// restrict_to_owner() closes it. An existing non-folder is an error.
std::expected<void, OsError> make_private_folder(const std::filesystem::path& folder);

}  // namespace tavrin::platform
