#include "crash/native_stack.h"

#include <cstdio>

namespace tavrin::crash {
namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string stack_line(std::string_view module, std::uintptr_t offset) {
  std::string line;
  if (module.empty()) module = "unknown";
  while (!module.empty()) {
    const std::size_t length = utf8_sequence_length(module);
    if (length == 0) {
      line += "\xEF\xBF\xBD";
      module.remove_prefix(1);
    } else {
      line += module.substr(0, length);
      module.remove_prefix(length);
    }
  }
  char hex[2 + 2 * sizeof offset + 2];
  std::snprintf(hex, sizeof hex, "+0x%jX\n", static_cast<std::uintmax_t>(offset));
  return line + hex;
}

}  // namespace tavrin::crash
