// Pieces shared by the URL parser, the host parser and the form encoding.
// Not a door: include url.h or form_urlencoded.h instead.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/net/url.h"

namespace tavrin::core::url_internal {

// The standard's percent-encode sets, each a superset of the one before it
// except where noted. Every set holds the C0 controls and everything above '~'.
enum class EncodeSet {
  C0Control,
  Fragment,       // C0Control + space " < > `
  Query,          // C0Control + space " # < >
  SpecialQuery,   // Query + '
  Path,           // Query + ? ^ ` { }
  Userinfo,       // Path + / : ; = @ [ \ ] ^ |
  Component,      // Userinfo + $ % & + ,
  FormUrlencoded  // Component + ! ' ( ) ~
};

// Appends `bytes`, writing each byte of the set as "%XX" (upper-case hex).
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);
// The same for one code point, encoded as UTF-8 first.
void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set);

// The value of one hexadecimal digit of either case, or -1 for any other byte.
int hex_value(char c);
// "%XX" with two hex digits becomes the byte; any other '%' stays as it is.
std::string percent_decode(std::string_view input);
// UTF-8 decoding that never fails: each maximal invalid subpart becomes U+FFFD,
// as the Encoding Standard's decoder does. A leading BOM is kept.
std::u32string utf8_decode(std::string_view bytes);

// A parse failure with the standard's name of the problem.
std::unexpected<UrlError> fail(std::string_view reason);

// The host parser; `is_opaque` for hosts of non-special URLs.
std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque);

}  // namespace tavrin::core::url_internal
