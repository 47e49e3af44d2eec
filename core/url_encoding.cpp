/*
 * Does the byte-level work of URL handling: percent-encoding against a chosen set,
 * percent-decoding, and conversion between UTF-8 and code points. The sets are written as rules in
 * ascii_in_set, turned into a lookup table at compile time, and read from there by in_encode_set
 * and the encoders. Decoding has no failure result: a malformed escape is copied through, and
 * malformed UTF-8 turns into U+FFFD.
 */
#include <array>
#include <cstdint>

#include "core/url_internal.h"

namespace tavrin::core::url_internal {

namespace {

// Must match the number of EncodeSet values, which the casts below use as table indexes from 0.
constexpr std::size_t encode_set_count = 8;

// From FormUrlencoded down to Query the cases fall through from the widest set to the narrowest,
// so each adds its own characters to those of the sets beneath it. For '?', Component passes
// Userinfo and is caught at Path, while Query answers false. C0Control and Fragment stand apart,
// and SpecialQuery is Query plus the apostrophe.
constexpr bool ascii_in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::SpecialQuery:
      if (c == '\'') return true;
      return ascii_in_set(c, EncodeSet::Query);
    case EncodeSet::FormUrlencoded:
      if (c == '!' || (c >= 0x27 && c <= 0x29) || c == '~') return true;
      [[fallthrough]];
    case EncodeSet::Component:
      if ((c >= 0x24 && c <= 0x26) || c == '+' || c == ',') return true;
      [[fallthrough]];
    case EncodeSet::Userinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= 0x5B && c <= 0x5E) ||
          c == '|') {
        return true;
      }
      [[fallthrough]];
    case EncodeSet::Path:
      if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
      [[fallthrough]];
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  }
  return true;
}

using SetTable = std::array<std::array<bool, 256>, encode_set_count>;

constexpr SetTable make_tables() {
  SetTable tables{};
  for (std::size_t set = 0; set < encode_set_count; ++set) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      tables[set][byte] =
          ascii_in_set(static_cast<unsigned char>(byte), static_cast<EncodeSet>(set));
    }
  }
  return tables;
}

constexpr SetTable set_tables = make_tables();

constexpr char upper_hex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  return set_tables[static_cast<std::size_t>(set)][byte];
}

// The caller must pass a Unicode scalar value, since only its size is looked at. 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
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

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  const auto& table = set_tables[static_cast<std::size_t>(set)];
  for (char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (table[byte]) {
      out += '%';
      out += upper_hex[byte >> 4];
      out += upper_hex[byte & 0xF];
    } else {
      out += ch;
    }
  }
}

void append_percent_encoded(std::string& out, char32_t cp, EncodeSet set) {
  if (cp < 0x80) {
    const char byte = static_cast<char>(cp);
    append_percent_encoded(out, std::string_view(&byte, 1), set);
    return;
  }
  std::string utf8;
  append_utf8(utf8, cp);
  append_percent_encoded(out, utf8, set);
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // An escape needs two more characters, both hex digits; otherwise the percent sign stays as
    // text: "%41%4" gives "A%4".
    if (input[i] == '%' && i + 2 < input.size()) {
      const int high = hex_value(input[i + 1]);
      const int low = hex_value(input[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += input[i];
  }
  return out;
}

// Works as a small state machine: needed is the number of continuation bytes the lead byte calls
// for, seen is how many have come, and lower and upper bound the next one. E2 82 AC builds 0x2,
// 0x82 and then 0x20AC.
std::u32string utf8_decode(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  char32_t cp = 0;
  int needed = 0;
  int seen = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (b < 0x80) {
        out += static_cast<char32_t>(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // Narrower bounds for the second byte keep out overlong forms (after E0 and F0),
        // surrogates (after ED) and values above 0x10FFFF (after F4).
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x7;
      } else {
        out += U'\uFFFD';
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The sequence broke off: replace what was read and look at this byte again.
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out += U'\uFFFD';
      // Cannot go below zero, since a lead byte was read before this one. E2 82 41 gives U+FFFD
      // and then 'A', so the letter is not lost.
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      out += cp;
      cp = 0;
      needed = seen = 0;
    }
  }
  // Input that ends inside a sequence gets one replacement for the whole unfinished part.
  if (needed != 0) out += U'\uFFFD';
  return out;
}

std::string utf8_sanitize(std::string_view bytes) {
  std::string out;
  // Only a first guess: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (char32_t cp : utf8_decode(bytes)) append_utf8(out, cp);
  return out;
}

}  // namespace tavrin::core::url_internal
