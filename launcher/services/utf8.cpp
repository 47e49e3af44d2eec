/*
 * Decodes UTF-8 one character at a time. The validity check and the cut both walk a text by the
 * length the decoder returns, where 0 marks an invalid sequence.
 */
#include "launcher/services/utf8.h"

namespace tavrin::launcher::services {

DecodedChar decode_utf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t min = 0;
  // C0 and C1 could only begin overlong forms, so the two-byte range starts at C2.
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
    return {};
  }
  if (text.size() < length) return {};
  // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes. E2
  // 82 AC gives 2, then 0x82, then 0x20AC.
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const auto decoded = decode_utf8(text);
    if (decoded.length == 0) return false;
    text.remove_prefix(decoded.length);
  }
  return true;
}

std::string_view cut_to_chars(std::string_view text, std::size_t max_chars) {
  std::size_t at = 0;
  for (std::size_t chars = 0; chars < max_chars && at < text.size(); ++chars) {
    const auto decoded = decode_utf8(text.substr(at));
    at += decoded.length == 0 ? 1 : decoded.length;
  }
  return text.substr(0, at);
}

}  // namespace tavrin::launcher::services
