#include "platform/desktop_open.h"
#include "platform/process.h"

namespace tavrin::platform {
namespace {

// "$1" is the target, never part of the script's text. Exit 127 says that
// no opener was found.
constexpr const char* open_script = "command -v xdg-open >/dev/null || exit 127; xdg-open \"$1\" &";
constexpr int no_opener_status = 127;

}  // namespace

std::expected<void, OsError> open_with_desktop(const std::string& target) {
  if (target.empty() || target.front() == '-') {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "not an address or a folder"));
  }
  const Command command{.program = "/bin/sh", .arguments = {"-c", open_script, "tavrin-open", target}};
  auto shell = Process::start(command);
  if (!shell) return std::unexpected(shell.error());
  // The shell only starts the opener and ends: a wait of moments.
  auto status = shell->wait();
  if (!status) return std::unexpected(status.error());
  if (status->code == no_opener_status) {
    return std::unexpected(OsError(ErrorKind::NotFound, "the desktop has no xdg-open"));
  }
  if (!status->success()) {
    return std::unexpected(OsError(ErrorKind::Other, "the opener's shell ended with " + status->text()));
  }
  return {};
}

}  // namespace tavrin::platform
