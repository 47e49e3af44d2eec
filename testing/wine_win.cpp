#include <windows.h>

#include "testing/wine.h"

namespace tavrin::testing {

// Wine's ntdll names its version; Windows' has no such export.
bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace tavrin::testing
