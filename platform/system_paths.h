// Where this user's settings and data live, and where the running program is.
//
// Linux follows the XDG base directories: the config folder is
// $XDG_CONFIG_HOME, else ~/.config; the data folder is $XDG_DATA_HOME, else
// ~/.local/share (they play Windows' roaming and local application data). A
// variable that is empty or not absolute is ignored, as XDG asks. The
// launcher joins its own "tavrin/start/config" and "tavrin/start/data".
#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "platform/file_ops.h"
#include "platform/os_error.h"

namespace tavrin::platform {

// NotFound when neither the variable nor a home folder can be found.
std::expected<std::filesystem::path, OsError> user_config_dir();
std::expected<std::filesystem::path, OsError> user_data_dir();

// The absolute path of the running executable.
std::expected<std::filesystem::path, OsError> current_exe();

// The files this process runs from that the system lets be renamed but
// neither replaced nor deleted while it runs, by identity
// (Metadata::same_file): on Windows its executable and every module it has
// loaded; none on POSIX, which replaces and deletes a running program's files
// like any others. A module that cannot be looked at is left out.
std::vector<Metadata> running_files_renamed_only();

}  // namespace tavrin::platform
