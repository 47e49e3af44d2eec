// Small text codecs: base64url and form-urlencoded bodies.
#include <cstdint>
#include <span>

#include "core/auth/base64url.h"
#include "core/net/form_urlencoded.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrin::fuzz::check;
  const std::string_view input = tavrin::fuzz::as_text(data, size);

  const std::string encoded = tavrin::core::auth::base64url_encode(std::as_bytes(std::span(data, size)));
  const auto decoded = tavrin::core::auth::base64url_decode(encoded);
  // Compares the exact bytes, so NUL bytes and size 0 count too. The raw input decoded below may
  // be rejected; it only must not crash.
  check(decoded.has_value() && *decoded == input, "base64url decode(encode(x)) == x");
  (void)tavrin::core::auth::base64url_decode(input);
  (void)tavrin::core::auth::base64url_decode_lenient(input);

  const auto fields = tavrin::core::parse_form_urlencoded(input);
  const std::string body = tavrin::core::serialize_form_urlencoded(fields);
  // Compares fields, not text: "a=%62" and "a=b" spell the same field, so the body may differ from
  // the input.
  check(tavrin::core::parse_form_urlencoded(body) == fields, "form fields survive serialize then parse");
  return 0;
}
