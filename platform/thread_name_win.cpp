#include <windows.h>

#include "platform/native_handle_win.h"
#include "platform/system_call_win.h"
#include "platform/thread_name.h"
#include "platform/wide_text_win.h"

// Thread descriptions came with Windows 10 version 1607; they are looked up
// at run time so that an older system still runs the program, unnamed.

namespace tavrin::platform {
namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

OsError unsupported() { return OsError(ErrorKind::Unsupported, "this Windows keeps no thread descriptions"); }

// An HRESULT that wraps a Windows error code gives that code back.
OsError error_of(HRESULT result) {
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return OsError::from_code(HRESULT_CODE(result));
  return OsError::from_code(static_cast<int>(result));
}

}  // namespace

// A description is UTF-16 text: the name up to any NUL, whole, with a byte
// that starts no UTF-8 character made U+FFFD.
std::string system_thread_name(std::string_view name) {
  return replace_invalid_utf8(name.substr(0, name.find('\0')), Utf8Replacement::MaximalSubpart);
}

std::expected<void, OsError> set_current_thread_name(std::string_view name) {
  static const auto set_description =
      system_function<SetDescription>(L"kernel32.dll", "SetThreadDescription");
  if (set_description == nullptr) return std::unexpected(unsupported());
  auto wide = to_wide(system_thread_name(name));
  if (!wide) return std::unexpected(wide.error());
  if (const HRESULT result = set_description(::GetCurrentThread(), wide->c_str()); FAILED(result)) {
    return std::unexpected(error_of(result));
  }
  return {};
}

std::expected<std::string, OsError> current_thread_name() {
  static const auto get_description =
      system_function<GetDescription>(L"kernel32.dll", "GetThreadDescription");
  if (get_description == nullptr) return std::unexpected(unsupported());
  PWSTR description = nullptr;
  if (const HRESULT result = get_description(::GetCurrentThread(), &description); FAILED(result)) {
    return std::unexpected(error_of(result));
  }
  std::string name = from_wide(description);
  ::LocalFree(description);
  return name;
}

}  // namespace tavrin::platform
