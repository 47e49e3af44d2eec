/*
 * Fills the machine description on Windows from the registry, ntdll and system calls. The build
 * number that RtlGetVersion reports corrects the registry's product name, while the kernel field
 * takes the build as text straight from the registry. A source that gives nothing leaves its field
 * empty or 0.
 */
#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>

#include "platform/system_call_win.h"
#include "platform/system_info.h"
#include "platform/wide_text_win.h"

namespace tavrin::platform {
namespace {

constexpr wchar_t current_version_key[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr wchar_t first_processor_key[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// A text value under HKEY_LOCAL_MACHINE, or "" when there is none.
std::string machine_text(const wchar_t* key, const wchar_t* name) {
  // The value is asked for twice: first without a buffer, to learn its size in bytes, then to copy
  // it. A failure of either call gives an empty text.
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return {};
  }
  // The size is in bytes: 30 of them make 15 characters, and with the spare one 16, so the second
  // call is offered 32 bytes.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
      ERROR_SUCCESS) {
    return {};
  }
  // Cuts at the first zero; the terminator and the spare room would otherwise stay in the string
  // as characters.
  text.resize(std::wcslen(text.c_str()));
  return from_wide(text);
}

// The version the system has. GetVersionEx would answer with the newest
// version the program's manifest names instead.
std::optional<OSVERSIONINFOW> real_version() {
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get_version = system_function<GetVersion>(L"ntdll.dll", "RtlGetVersion");
  if (get_version == nullptr) return std::nullopt;
  OSVERSIONINFOW version{};
  // The call reads this field to learn which structure it was given, so it must be set first.
  version.dwOSVersionInfoSize = sizeof version;
  if (get_version(&version) != 0) return std::nullopt;
  return version;
}

// The machine names Linux uses for the same processors.
std::string architecture_name(WORD architecture) {
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x86_64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "aarch64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    default:
      return {};
  }
}

}  // namespace

SystemInfo read_system_info() {
  SystemInfo info;
  info.os_name = "Windows";
  // The product name alone cannot tell Windows 11 from 10, so without a build number os_version
  // stays empty.
  if (const auto version = real_version()) {
    info.os_version = windows_product_name(machine_text(current_version_key, L"ProductName"),
                                           static_cast<std::uint32_t>(version->dwBuildNumber));
  }
  info.os_kernel = machine_text(current_version_key, L"CurrentBuildNumber");
  // The native variant describes the real processor even to a 32-bit program on 64-bit Windows.
  SYSTEM_INFO system{};
  ::GetNativeSystemInfo(&system);
  info.os_arch = architecture_name(system.wProcessorArchitecture);
  info.cpu_name = trim_blanks(machine_text(first_processor_key, L"ProcessorNameString"));
  // Every processor group: past 64 threads a machine has more than one.
  info.cpu_threads = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  MEMORYSTATUSEX memory{};
  // GlobalMemoryStatusEx fails unless the length is set beforehand.
  memory.dwLength = sizeof memory;
  if (::GlobalMemoryStatusEx(&memory)) info.memory_total_bytes = memory.ullTotalPhys;
  return info;
}

std::string_view os_type() { return "windows"; }

}  // namespace tavrin::platform
