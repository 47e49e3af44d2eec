/*
 * Fills the machine description on Linux from small system files, uname and sysconf, leaving the
 * file texts to the shared parsers. Each source is asked separately, so one that fails leaves its
 * own fields at their defaults and the rest still get filled.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/system_info.h"

namespace tavrin::platform {
namespace {

// The whole of a small system file, or "" when it cannot be read.
std::string read_small_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

}  // namespace

SystemInfo read_system_info() {
  SystemInfo info;
  info.os_name = "Linux";
  std::string os_release = read_small_file("/etc/os-release");
  // Also tried when the first file exists but is empty.
  if (os_release.empty()) os_release = read_small_file("/usr/lib/os-release");
  info.os_version = os_release_pretty_name(os_release);
  if (utsname names{}; ::uname(&names) == 0) {
    info.os_kernel = names.release;
    info.os_arch = names.machine;
  }
  info.cpu_name = cpuinfo_model_name(read_small_file("/proc/cpuinfo"));
  info.cpu_threads = std::thread::hardware_concurrency();
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  // sysconf answers -1 for a value it cannot give; cast to unsigned, that would become a huge
  // size.
  if (pages > 0 && page_size > 0) {
    info.memory_total_bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  }
  return info;
}

std::string_view os_type() { return "linux"; }

}  // namespace tavrin::platform
