/*
 * Finds the user's folders and the running program's path on Linux. Both folder functions go
 * through xdg_dir, which prefers an absolute path from the environment and otherwise joins a fixed
 * tail to the home folder. The folders are only named: they are neither created nor checked for
 * existence.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_paths.h"

namespace tavrin::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// $HOME, else the home folder of the user's account entry.
std::expected<std::filesystem::path, OsError> home_dir() {
  if (auto home = absolute_env("HOME")) return *home;
  // getpwuid_r stores the entry's strings in this buffer, so pw_dir lasts only as long as it does;
  // the returned path holds its own copy.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  // A user without an entry gives rc 0 and a null found, so rc alone does not prove success.
  if (rc == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::unexpected(OsError(ErrorKind::NotFound, "home folder not found"));
}

std::expected<std::filesystem::path, OsError> xdg_dir(const char* variable,
                                                      const std::filesystem::path& under_home) {
  if (auto dir = absolute_env(variable)) return *dir;
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / under_home;
}

}  // namespace

std::expected<std::filesystem::path, OsError> user_config_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

std::expected<std::filesystem::path, OsError> user_data_dir() {
  return xdg_dir("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::expected<std::filesystem::path, OsError> current_exe() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(OsError::last());
    // readlink neither adds a terminator nor reports a cut, so a full buffer counts as cut: 255
    // bytes in 256 are taken as whole, 256 lead to another try with 512.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return std::filesystem::path(buffer);
    }
    // The link may have been cut short: try again with more room.
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<Metadata> running_files_renamed_only() { return {}; }

}  // namespace tavrin::platform
