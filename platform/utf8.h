// UTF-8 text: one code point decoded or encoded, validity, cutting without
// splitting a character, and replacing what is not UTF-8 with U+FFFD.
//
// Well formed means the Unicode standard's definition: shortest forms only, no
// encoded surrogates (U+D800 to U+DFFF), nothing above U+10FFFF. Every reader
// of UTF-8 in the code base goes through decode_utf8(), so they all agree on
// what is valid. Standard library only: the update helper uses it too.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin::platform {

inline constexpr char32_t replacement_character = U'\uFFFD';
inline constexpr std::string_view replacement_character_utf8 = "\xEF\xBF\xBD";

struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes, 1 to 4
};

// Bytes that start no well-formed sequence. `length` (1 to 3) covers the
// maximal subpart: the lead byte and the continuation bytes that could still
// have begun a sequence before it broke off or the text ended. Unicode's
// recommended practice and the WHATWG decoder replace each such piece with
// one U+FFFD.
struct Utf8Error {
  std::size_t length = 1;
};

// The code point whose sequence starts at `text[at]`; `at` lies inside the text.
std::expected<Utf8Char, Utf8Error> decode_utf8(std::string_view text, std::size_t at = 0);

// Appends the UTF-8 form of `code_point`. A surrogate or a value above
// U+10FFFF has none and is written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// UTF-16 code units (of char16_t or a 16-bit wchar_t) as UTF-8; an unpaired
// surrogate, which Windows names may hold, becomes U+FFFD.
template <typename Unit>
std::string utf16_to_utf8(std::basic_string_view<Unit> units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(units[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
      const char32_t low = static_cast<char16_t>(units[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, unit);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

// UTF-8 text as UTF-16 code units (char16_t or a 16-bit wchar_t): each piece
// that is not UTF-8 becomes U+FFFD; NUL bytes stay, so that a caller can
// refuse them where the system would cut the text short.
template <typename Unit>
std::basic_string<Unit> utf8_to_utf16(std::string_view text) {
  std::basic_string<Unit> out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = decode_utf8(text, at);
    char32_t code_point = c ? c->code_point : replacement_character;
    at += c ? c->length : c.error().length;
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      out.push_back(static_cast<Unit>(0xD800 + (code_point >> 10)));
      out.push_back(static_cast<Unit>(0xDC00 + (code_point & 0x3FF)));
    } else {
      out.push_back(static_cast<Unit>(code_point));
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text);

// The longest prefix of `text` of at most `max_bytes` bytes that does not end
// inside a UTF-8 sequence: a character cut by the limit is left out whole.
// Stops at a NUL byte, so the result also fits a C string.
std::string_view truncate_utf8(std::string_view text, std::size_t max_bytes);

// The first `max_chars` characters of the text (the whole text when shorter).
// Each byte that starts no well-formed sequence counts as one character.
std::string_view truncate_utf8_chars(std::string_view text, std::size_t max_chars);

enum class Utf8Replacement {
  MaximalSubpart,  // one U+FFFD per Utf8Error::length bytes, as browsers do
  EachByte,        // one U+FFFD per byte that starts no well-formed sequence
};

// The text with every ill-formed piece replaced by U+FFFD; valid text comes
// back unchanged.
std::string replace_invalid_utf8(std::string_view text,
                                 Utf8Replacement replacement = Utf8Replacement::MaximalSubpart);

// A path as UTF-8 text, for messages and records: Windows' UTF-16 names
// converted (an unpaired surrogate as U+FFFD), POSIX byte names with every
// ill-formed piece as U+FFFD. Never throws, unlike path::string(), which on
// Windows goes through the ANSI code page.
std::string path_to_utf8(const std::filesystem::path& path);

// The path that UTF-8 text names: its inverse, and the one way from text
// (program arguments, records, preferences, configuration) to a path. POSIX
// takes the bytes as they are; Windows decodes them as UTF-8, never through
// the ANSI code page as path(std::string) does, with every piece that is not
// UTF-8 as U+FFFD. A NUL stays in the path, and the system calls refuse it.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace tavrin::platform
