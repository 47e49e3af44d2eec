// What the machine is: operating system, processor and memory, for the first
// lines of a log and for crash reports.
//
// Never fails: a value the system does not give is left empty (or 0). On
// Linux the names are the real ones ("Linux", the os-release PRETTY_NAME, the
// kernel release); the Windows twin gives "Windows", the product name as the
// system itself knows it (not as a program's manifest would have it told)
// and the build number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::platform {

struct SystemInfo {
  std::string os_name;     // "Linux", "Windows"
  std::string os_version;  // "Debian GNU/Linux 12 (bookworm)", "Windows 11 Pro"
  std::string os_kernel;   // kernel release, or the Windows build number ("22631")
  std::string os_arch;     // "x86_64"
  std::string cpu_name;    // the first processor's brand text, trimmed
  std::uint32_t cpu_threads = 0;
  std::uint64_t memory_total_bytes = 0;
};

// Reads everything afresh; meant to be called once and dropped.
SystemInfo read_system_info();

// The OpenTelemetry os.type of this build's system: "linux" here, "windows"
// from the Windows twin.
std::string_view os_type();

// The PRETTY_NAME of an os-release text (shell-style quoting undone), or "".
std::string os_release_pretty_name(std::string_view os_release);
// The first "model name" of a /proc/cpuinfo text, trimmed, or "".
std::string cpuinfo_model_name(std::string_view cpuinfo);

// The text without the blanks (spaces, tabs, line ends) at either end, as the
// names the system gives are trimmed.
std::string_view trim_blanks(std::string_view text);

// The product name of a Windows build, from the name the registry gives:
// Windows 11 still calls itself "Windows 10 ..." there, and only its build
// number (22000 and later) tells it apart.
std::string windows_product_name(std::string_view registry_name, std::uint32_t build);

}  // namespace tavrin::platform
