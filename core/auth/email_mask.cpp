/*
 * Masks addresses on two levels: mask_emails_in_text looks for each "@", finds the run of
 * permitted characters on either side and passes the whole to mask_email, which does the
 * shortening. Text is walked with char_at, which steps over a stray byte as one character, so the
 * loops also end on malformed input.
 */
#include "core/auth/email_mask.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>

#include "platform/utf8.h"

namespace tavrin::core::auth {
namespace {

// One character of the text: its code point (none for a stray byte) and
// its length in bytes.
struct Char {
  UChar32 code_point;  // -1 for a byte outside well-formed UTF-8
  std::size_t length;
};

Char char_at(std::string_view text, std::size_t at) {
  const auto c = platform::decode_utf8(text, at);
  if (!c) return {-1, 1};
  return {static_cast<UChar32>(c->code_point), c->length};
}

bool is_letter_or_digit(UChar32 c) {
  // Keeps the -1 of a stray byte away from the ICU lookups, which expect a code point.
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_local_char(UChar32 c) {
  return c == '.' || c == '_' || c == '%' || c == '+' || c == '-' || is_letter_or_digit(c);
}

bool is_domain_char(UChar32 c) { return c == '.' || c == '-' || is_letter_or_digit(c); }

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += char_at(text, at).length) ++count;
  return count;
}

}  // namespace

std::string mask_email(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);

  const std::size_t local_chars = char_count(local);
  // At least one character stays hidden: five keep 2, two keep 1, one keeps 0. The test for zero
  // stops the unsigned subtraction from wrapping.
  const std::size_t kept = std::min<std::size_t>(local_chars == 0 ? 0 : local_chars - 1, 2);

  std::string out(platform::truncate_utf8_chars(local, kept));
  out += email_mask;
  out += '@';
  const std::size_t dot = domain.rfind('.');
  if (dot == std::string_view::npos) {
    out += platform::truncate_utf8_chars(domain, 1);
    out += email_mask;
  } else {
    out += platform::truncate_utf8_chars(domain.substr(0, dot), 1);
    out += email_mask;
    out += domain.substr(dot);
  }
  return out;
}

std::string mask_emails_in_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = text.find('@', pos);
    if (at == std::string_view::npos) break;

    // The local run is the tail of [pos, at) made only of local characters.
    std::size_t local_start = pos;
    // Walks forward and moves the start behind each character that cannot belong to a local part:
    // "user: <dave" leaves "dave".
    for (std::size_t i = pos; i < at;) {
      const Char c = char_at(text, i);
      i += c.length;
      if (!is_local_char(c.code_point)) local_start = i;
    }
    std::size_t domain_end = at + 1;
    while (domain_end < text.size()) {
      const Char c = char_at(text, domain_end);
      if (!is_domain_char(c.code_point)) break;
      domain_end += c.length;
    }
    while (domain_end > at + 1 && text[domain_end - 1] == '.') --domain_end;

    // With one side empty, only the text up to and including this "@" is copied. What follows is
    // scanned again and may be the local part of the next one.
    if (local_start == at || domain_end == at + 1) {
      out += text.substr(pos, at + 1 - pos);
      pos = at + 1;
      continue;
    }
    out += text.substr(pos, local_start - pos);
    out += mask_email(text.substr(local_start, domain_end - local_start));
    pos = domain_end;
  }
  out += text.substr(std::min(pos, text.size()));
  return out;
}

}  // namespace tavrin::core::auth
