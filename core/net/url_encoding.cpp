/*
 * Percent-encodes bytes by table, undoes percent-encoding and turns UTF-8 into code points. A
 * table computed at compile time holds one row per EncodeSet and one flag per byte value, so
 * testing a byte is a single lookup. The code point overload converts its argument to bytes and
 * leaves the lookup to the byte overload.
 */
#include <array>
#include <cstdint>

#include "core/net/url_internal.h"
#include "platform/utf8.h"

namespace tavrin::core::url_internal {

namespace {

// Must match the number of EncodeSet values, which have to run from 0 without gaps, since they are
// cast to and from row numbers.
constexpr std::size_t encode_set_count = 8;

// The larger sets fall through to the smaller ones they contain: '?' in Component matches nothing
// there or under Userinfo and is found under Path.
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
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= 0x5B && c <= 0x5E) || c == '|') {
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
      tables[set][byte] = ascii_in_set(static_cast<unsigned char>(byte), static_cast<EncodeSet>(set));
    }
  }
  return tables;
}

constexpr SetTable set_tables = make_tables();

constexpr char upper_hex[] = "0123456789ABCDEF";

}  // namespace

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The high half of the byte comes first: 0xC3 becomes "%C3". '%' itself is only in the Component
// and FormUrlencoded sets; with the others, an escape already in the text stays as it is.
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
  platform::append_utf8(utf8, cp);
  append_percent_encoded(out, utf8, set);
}

// Reads the text once, so "%2541" gives "%41" and not "A". A '%' without two hex digits after it
// is copied unchanged.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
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

std::u32string utf8_decode(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    // Addresses are mostly ASCII: those bytes need no decoding.
    if (const auto byte = static_cast<unsigned char>(bytes[at]); byte < 0x80) {
      out += static_cast<char32_t>(byte);
      ++at;
      continue;
    }
    const auto c = platform::decode_utf8(bytes, at);
    // A malformed sequence yields the replacement character, and the position moves on by the
    // length reported with the error.
    out += c ? c->code_point : platform::replacement_character;
    at += c ? c->length : c.error().length;
  }
  return out;
}

}  // namespace tavrin::core::url_internal
