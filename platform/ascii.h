// ASCII-only case folding and comparison, for protocol text (schemes, header
// names, host names, language tags): only 'A' to 'Z' change, every other byte,
// UTF-8 included, stays as it is, whatever the C locale. Standard library only.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tavrin::platform {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

constexpr bool iequals_ascii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace tavrin::platform
