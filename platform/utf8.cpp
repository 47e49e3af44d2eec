/*
 * Decodes, encodes, checks, cuts and repairs UTF-8 text. decode_utf8() holds the rules of
 * validity; the check, the cut by characters and the repair step through the text by the length it
 * returns, for a good sequence or a broken one. That length is at least 1, so those loops always
 * advance. truncate_utf8() instead looks only at the bit pattern of the bytes around its limit,
 * and the path functions pick their conversion by the width of the platform's path character.
 */
#include "platform/utf8.h"

namespace tavrin::platform {

std::expected<Utf8Char, Utf8Error> decode_utf8(std::string_view text, std::size_t at) {
  // Past the end reads as a value no range admits, so a cut-off sequence
  // fails like a broken one.
  const auto byte = [&](std::size_t i) -> unsigned {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0x100;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return Utf8Char{lead, 1};
  // The second byte's range depends on the lead; it is what excludes overlong
  // forms, surrogates and code points above U+10FFFF.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  std::size_t length = 0;
  char32_t code = 0;
  // C0 and C1 could only begin overlong forms, so they fall through to the error below, as do
  // stray continuation bytes and F5 to FF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::unexpected(Utf8Error{1});
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned b = byte(i);
    // The i bytes before the bad one are the broken piece, and the bad byte is left to be decoded
    // afresh. E2 82 41 fails with length 2, and 41 then reads as "A".
    if (b < low || b > high) return std::unexpected(Utf8Error{i});
    // Each continuation byte adds six bits: F0 9F 98 80 goes from 0 to 0x1F, 0x7D8 and finally
    // 0x1F600.
    code = (code << 6) | (b & 0x3F);
    // Only the second byte has a special range; later ones take the full 80 to BF.
    low = 0x80;
    high = 0xBF;
  }
  return Utf8Char{code, length};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = replacement_character;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC, for example, splits into 2, 2 and 0x2C and is written as E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // ASCII bytes skip the decoder, a shortcut that does not change the result.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const auto c = decode_utf8(text, at);
    if (!c) return false;
    at += c->length;
  }
  return true;
}

std::string_view truncate_utf8(std::string_view text, std::size_t max_bytes) {
  text = text.substr(0, text.find('\0'));
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut
  // character, which is then left out whole.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // With a limit of 2, "a" followed by C3 A9 is cut to "a": the byte at index 2 is a continuation,
  // so the end moves back to 1.
  return text.substr(0, end);
}

std::string_view truncate_utf8_chars(std::string_view text, std::size_t max_chars) {
  std::size_t at = 0;
  for (std::size_t chars = 0; chars < max_chars && at < text.size(); ++chars) {
    const auto c = decode_utf8(text, at);
    at += c ? c->length : 1;
  }
  return text.substr(0, at);
}

std::string replace_invalid_utf8(std::string_view text, Utf8Replacement replacement) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = decode_utf8(text, at);
    if (c) {
      out.append(text, at, c->length);
      at += c->length;
      continue;
    }
    out += replacement_character_utf8;
    // A cut-off F0 9F 98 yields one U+FFFD as a maximal subpart but three with EachByte, since 9F
    // and 98 then fail on their own.
    at += replacement == Utf8Replacement::EachByte ? 1 : c.error().length;
  }
  return out;
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const auto& native = path.native();
  using Char = std::filesystem::path::value_type;
  if constexpr (sizeof(Char) == 1) {
    // Both branches must compile here because the function is no template, hence a cast that
    // changes nothing where the path character is already char.
    return replace_invalid_utf8(
        std::string_view(reinterpret_cast<const char*>(native.data()), native.size()));
  } else {
    return utf16_to_utf8(std::basic_string_view<Char>(native));
  }
}

std::filesystem::path path_from_utf8(std::string_view text) {
  using Char = std::filesystem::path::value_type;
  if constexpr (sizeof(Char) == 1) {
    // The bytes are not repaired, so a POSIX file name that is not valid UTF-8 still names the
    // same file.
    return std::filesystem::path(std::string(text));
  } else {
    return std::filesystem::path(utf8_to_utf16<Char>(text));
  }
}

}  // namespace tavrin::platform
