#include <windows.h>

#include "platform/system_call_win.h"
#include "testing/wine.h"

namespace tavrin::testing {

// Wine's ntdll names its version; Windows' has no such export.
bool running_under_wine() {
  using WineVersion = const char*(CDECL*)();
  return platform::system_function<WineVersion>(L"ntdll.dll", "wine_get_version") != nullptr;
}

}  // namespace tavrin::testing
