/*
 * Decides where the channel's socket lies on POSIX and prepares the private folder around it. Both
 * functions build on the same folder path, so address and folder agree.
 */
#include "launcher/app/instance_channel.h"
#include "platform/owner_only.h"

namespace tavrin::launcher::app {

namespace {

std::filesystem::path instance_channel_folder(const std::filesystem::path& config_folder) {
  return config_folder / "instance";
}

}  // namespace

// Only an absolute path stays inside the config folder whatever the
// working folder.
std::filesystem::path instance_channel_address(const std::filesystem::path& config_folder) {
  if (!config_folder.is_absolute()) return {};
  // Works on the text alone, so the folder need not exist: "/cfg/./x" gives
  // "/cfg/x/instance/channel".
  return (instance_channel_folder(config_folder) / "channel").lexically_normal();
}

std::expected<void, platform::OsError> make_instance_channel_folder(
    const std::filesystem::path& config_folder) {
  if (!config_folder.is_absolute()) {
    return std::unexpected(platform::OsError(platform::ErrorKind::InvalidInput, "no absolute config folder"));
  }
  return platform::make_private_folder(instance_channel_folder(config_folder));
}

}  // namespace tavrin::launcher::app
