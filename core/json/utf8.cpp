/*
 * Checks UTF-8 by letting the first byte fix a sequence's length and the range of its second byte,
 * then testing the bytes that follow.
 */
#include "core/json/utf8.h"

namespace tavrin::core::json {

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) -> unsigned {
    // 0x100 stands for a byte past the end. It lies outside every range tested below, so a cut-off
    // sequence, or an `at` beyond the text, gives 0 without a separate length check.
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0x100;
  };
  const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  const unsigned b0 = byte(0);
  if (b0 < 0x80) return 1;
  // The second byte's range depends on the first; it is what excludes
  // overlong forms, surrogates and code points above U+10FFFF.
  unsigned lo = 0x80, hi = 0xBF;
  std::size_t length = 0;
  if (in(b0, 0xC2, 0xDF)) {
    length = 2;
  } else if (b0 == 0xE0) {
    length = 3, lo = 0xA0;
  } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
    length = 3;
  } else if (b0 == 0xED) {
    length = 3, hi = 0x9F;
  } else if (b0 == 0xF0) {
    length = 4, lo = 0x90;
  } else if (in(b0, 0xF1, 0xF3)) {
    length = 4;
  } else if (b0 == 0xF4) {
    length = 4, hi = 0x8F;
  } else {
    return 0;
  }
  // ED A0 80 (the surrogate U+D800) stops here: ED sets hi to 0x9F, and A0 is above it.
  if (!in(byte(1), lo, hi)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!in(byte(i), 0x80, 0xBF)) return 0;
  }
  return length;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace tavrin::core::json
