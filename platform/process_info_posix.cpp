#include <unistd.h>

#include <charconv>
#include <limits>
#include <string>
#include <string_view>

#include "platform/file_ops.h"
#include "platform/process_info.h"

namespace tavrin::platform {
namespace {

// /proc/<pid>/stat is one short line; the command name alone is at most 16
// bytes, so this is plenty.
constexpr std::size_t stat_line_max_bytes = 4096;
// Field 22 of the line is the start time; field 3 is the state.
constexpr int start_time_field = 22;

OsError malformed() { return OsError(ErrorKind::InvalidData, "malformed process status line"); }

}  // namespace

ProcessId current_process_id() { return static_cast<ProcessId>(::getpid()); }

std::expected<std::optional<std::uint64_t>, OsError> process_start_time(ProcessId pid) {
  if (pid == 0 || pid > static_cast<ProcessId>(std::numeric_limits<pid_t>::max())) return std::nullopt;
  auto file = File::open("/proc/" + std::to_string(pid) + "/stat", {.read = true});
  if (!file) {
    if (file.error().kind() == ErrorKind::NotFound) return std::nullopt;
    return std::unexpected(file.error());
  }
  std::string line(stat_line_max_bytes, '\0');
  std::size_t filled = 0;
  for (;;) {
    auto n = file->read(std::as_writable_bytes(std::span(line.data() + filled, line.size() - filled)));
    if (!n) {
      // The process ended between open and read.
      if (n.error().raw_code() == ESRCH) return std::nullopt;
      return std::unexpected(n.error());
    }
    if (*n == 0 || filled + *n == line.size()) {
      filled += *n;
      break;
    }
    filled += *n;
  }
  line.resize(filled);

  // The command name (field 2) is in parentheses and may hold anything,
  // parentheses and blanks included: the fields proper start after the last ')'.
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::unexpected(malformed());
  std::string_view rest = std::string_view(line).substr(close + 1);
  int field = 2;
  while (!rest.empty()) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::size_t end = rest.find_first_of(" \n");
    std::string_view value = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    ++field;
    if (field == 3 && (value == "Z" || value == "X")) return std::nullopt;
    if (field == start_time_field) {
      std::uint64_t ticks = 0;
      auto [end_ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), ticks);
      if (ec != std::errc() || end_ptr != value.data() + value.size()) return std::unexpected(malformed());
      return ticks;
    }
  }
  return std::unexpected(malformed());
}

}  // namespace tavrin::platform
