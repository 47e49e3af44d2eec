/*
 * Converts between form-encoded text and lists of fields. Parsing splits the raw text at '&' and
 * '=' before decoding, so an escaped separator such as %26 stays data.
 */
#include "core/net/form_urlencoded.h"

#include <algorithm>

#include "core/net/url_internal.h"
#include "platform/utf8.h"

namespace tavrin::core {

namespace {

std::string decode_piece(std::string_view piece) {
  std::string plus_free(piece);
  // Must run before percent-decoding: "x%2By" has to give "x+y", and replacing afterwards would
  // turn that plus into a space.
  std::replace(plus_free.begin(), plus_free.end(), '+', ' ');
  return platform::replace_invalid_utf8(url_internal::percent_decode(plus_free));
}

void append_encoded(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == ' ') {
      out += '+';
    } else {
      url_internal::append_percent_encoded(out, std::string_view(&c, 1),
                                           url_internal::EncodeSet::FormUrlencoded);
    }
  }
}

}  // namespace

std::vector<FormField> parse_form_urlencoded(std::string_view input) {
  std::vector<FormField> fields;
  std::size_t start = 0;
  // After a trailing '&', start equals the size; substr then gives an empty piece, which is
  // skipped, and the loop ends.
  while (start <= input.size()) {
    const std::size_t amp = input.find('&', start);
    const std::string_view piece = input.substr(start, amp == std::string_view::npos ? amp : amp - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      fields.push_back({decode_piece(piece.substr(0, eq)),
                        eq == std::string_view::npos ? std::string() : decode_piece(piece.substr(eq + 1))});
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return fields;
}

std::string serialize_form_urlencoded(std::span<const FormField> fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out += '&';
    append_encoded(out, fields[i].name);
    // Written even when the value is empty: a field with both parts empty becomes "=", which
    // parses back, not an empty piece.
    out += '=';
    append_encoded(out, fields[i].value);
  }
  return out;
}

}  // namespace tavrin::core
