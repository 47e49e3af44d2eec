/*
 * Builds one line of stack text from a module name and an offset: an empty name and 0x10 give
 * "unknown+0x10".
 */
#include "crash/native_stack.h"

#include <cstdio>

#include "platform/utf8.h"

namespace tavrin::crash {

std::string stack_line(std::string_view module, std::uintptr_t offset) {
  if (module.empty()) module = "unknown";
  std::string line = platform::replace_invalid_utf8(module, platform::Utf8Replacement::EachByte);
  char hex[2 + 2 * sizeof offset + 2];
  std::snprintf(hex, sizeof hex, "+0x%jX\n", static_cast<std::uintmax_t>(offset));
  return line + hex;
}

}  // namespace tavrin::crash
