/*
 * Lowers UTF-8 text one code point at a time and builds path keys on top of that. ASCII letters
 * are handled directly; other well-formed sequences go through a binary search of the range table
 * and are encoded again. A path is first split and joined, and only the finished key is lowered.
 */
#include "core/selfupdate/text_case.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "core/selfupdate/text_case_table.h"
#include "platform/utf8.h"

namespace tavrin::core::selfupdate {
namespace {

constexpr char32_t capital_i_with_dot = 0x130;
constexpr char32_t combining_dot_above = 0x307;

char32_t lower_code_point(char32_t c) {
  std::span ranges(detail::lower_case_ranges, detail::lower_case_range_count);
  // The last range that starts at or before c.
  auto after =
      std::upper_bound(ranges.begin(), ranges.end(), c,
                       [](char32_t value, const detail::LowerCaseRange& r) { return value < r.first; });
  if (after == ranges.begin()) return c;
  const auto& range = *(after - 1);
  // A range with a step of 2 maps every other code point: counted from 0x100, the code point 0x101
  // lies 1 away and stays as it is.
  if (c > range.last || (c - range.first) % range.step != 0) return c;
  // The sum is signed because an offset can be negative: the Kelvin sign 0x212A goes down to 0x6B.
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
    const auto decoded = platform::decode_utf8(text, at);
    if (!decoded) {
      out += static_cast<char>(byte);
      ++at;
      continue;
    }
    if (decoded->code_point == capital_i_with_dot) {
      out += 'i';
      platform::append_utf8(out, combining_dot_above);
    } else {
      platform::append_utf8(out, lower_code_point(decoded->code_point));
    }
    at += decoded->length;
  }
  return out;
}

std::string release_path_key(std::string_view release_path) {
  std::string key;
  std::size_t start = 0;
  // The index runs one past the end so that the last name is closed like one followed by a
  // separator.
  for (std::size_t i = 0; i <= release_path.size(); ++i) {
    if (i < release_path.size() && release_path[i] != '/' && release_path[i] != '\\') continue;
    const std::string_view part = release_path.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (!key.empty()) key += '/';
    key += part;
  }
  return to_lower_case(key);
}

}  // namespace tavrin::core::selfupdate
