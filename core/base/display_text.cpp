/*
 * Walks UTF-8 text one code point at a time and copies, replaces or drops each. The order of the
 * tests matters: line breaks and tabs are control characters too, so they are sorted out before
 * is_control() can turn them into U+FFFD. The two public functions differ only in the Breaks value
 * they pass.
 */
#include "core/base/display_text.h"

#include "platform/utf8.h"

namespace tavrin::core {

namespace {

bool breaks_line(char32_t c) {
  return c == U'\t' || c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' ||
         c == U'\u2028' || c == U'\u2029';
}

bool steers_direction(char32_t c) {
  return (c >= U'\u202A' && c <= U'\u202E') || (c >= U'\u2066' && c <= U'\u2069');
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

enum class Breaks { BecomeSpaces, Stay };

std::string display_text(std::string_view text, Breaks breaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = platform::decode_utf8(text, at);
    if (!decoded) {
      out += platform::replacement_character_utf8;
      // The error's length covers the whole bad piece, so one piece gives one replacement
      // character.
      at += decoded.error().length;
      continue;
    }
    const char32_t c = decoded->code_point;
    at += decoded->length;
    if (breaks_line(c) && breaks == Breaks::Stay) {
      // at already points past the character, so its bytes begin decoded->length back.
      out.append(text.substr(at - decoded->length, decoded->length));
    } else if (breaks_line(c)) {
      // CR LF is one break.
      if (c == U'\r' && at < text.size() && text[at] == '\n') ++at;
      out += ' ';
    } else if (steers_direction(c)) {
      continue;
    } else if (is_control(c)) {
      out += platform::replacement_character_utf8;
    } else {
      out.append(text.substr(at - decoded->length, decoded->length));
    }
  }
  return out;
}

}  // namespace

std::string one_line_text(std::string_view text) { return display_text(text, Breaks::BecomeSpaces); }

std::string multi_line_text(std::string_view text) { return display_text(text, Breaks::Stay); }

}  // namespace tavrin::core
