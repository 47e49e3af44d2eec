#include "core/selfupdate/text_case.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "core/json/utf8.h"
#include "core/selfupdate/text_case_table.h"

namespace tavrin::core::selfupdate {
namespace {

constexpr char32_t capital_i_with_dot = 0x130;
constexpr char32_t combining_dot_above = 0x307;

char32_t decode(std::string_view text, std::size_t at, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
  switch (length) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  }
}

void encode(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t lower_code_point(char32_t c) {
  std::span ranges(detail::lower_case_ranges, detail::lower_case_range_count);
  // The last range that starts at or before c.
  auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                [](char32_t value, const detail::LowerCaseRange& r) { return value < r.first; });
  if (after == ranges.begin()) return c;
  const auto& range = *(after - 1);
  if (c > range.last || (c - range.first) % range.step != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + range.offset);
}

}  // namespace

std::string to_lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
      ++at;
      continue;
    }
    const std::size_t length = json::utf8_sequence_length(text, at);
    if (length == 0) {
      out += static_cast<char>(byte);
      ++at;
      continue;
    }
    const char32_t c = decode(text, at, length);
    if (c == capital_i_with_dot) {
      out += 'i';
      encode(out, combining_dot_above);
    } else {
      encode(out, lower_code_point(c));
    }
    at += length;
  }
  return out;
}

}  // namespace tavrin::core::selfupdate
