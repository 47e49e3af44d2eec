/*
 * Applies character rules to raw bytes by decoding one UTF-8 sequence at a time. Trimming, blank
 * checks and counting all rest on scalar_at, which reports a bad byte as an invalid character of
 * length 1, so scans keep moving on any input. Line splitting works on bytes alone and returns
 * views, which are valid only while the source text is.
 */
#include "bugreport/text.h"

#include "platform/utf8.h"

namespace tavrin::bugreport {
namespace {

// The character starting at `at`, or none (with a length of 1) for a byte
// that starts no well-formed sequence.
struct Scalar {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

Scalar scalar_at(std::string_view text, std::size_t at) {
  const auto c = platform::decode_utf8(text, at);
  if (!c) return {0, 1, false};
  return {c->code_point, c->length, true};
}

// The length of the white space that ends at `end`, one character.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  // A character is at most 4 bytes: try each start.
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const Scalar s = scalar_at(text, end - length);
    // The length must match too: in "a" followed by a stray 0x80, the try at length 2 decodes "a"
    // with length 1, which does not reach `end`, so it is not taken for the last character.
    if (s.valid && s.length == length) return is_white_space(s.code_point) ? length : 0;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Scalar s = scalar_at(text, begin);
    if (!s.valid || !is_white_space(s.code_point)) break;
    begin += s.length;
  }
  std::size_t end = text.size();
  // Stopping at `begin` matters for text that is all white space: the first loop has consumed it,
  // and the result is an empty view.
  while (end > begin) {
    const std::size_t length = white_space_before(text, end);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += scalar_at(text, at).length) ++count;
  return count;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // For "a\n" the start moves to 2, the size of the text, and the loop ends without adding an
  // empty line.
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, feed - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = feed + 1;
  }
  return lines;
}

// Not an exact inverse of split_lines: "a\r\nb\r\n" comes back as "a\nb".
std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace tavrin::bugreport
