// URL parsing: no crash, serialization is a fixed point after one round, and a
// resolved reference never leaves its base's origin.
#include <cstdint>

#include "core/net/url.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrin::fuzz::check;
  const std::string_view input = tavrin::fuzz::as_text(data, size);
  if (auto url = tavrin::core::parse_url(input)) {
    const std::string once = url->serialize();
    auto again = tavrin::core::parse_url(once);
    check(again.has_value(), "a serialized URL parses");
    check(again->serialize() == once, "serialize(parse(serialize(parse(x)))) == serialize(parse(x))");
  }
  static const auto base = tavrin::core::parse_url("https://id.tavrin.game:8443/realm/");
  if (auto resolved = tavrin::core::resolve_reference(*base, input)) {
    check(resolved->hostname() == base->hostname() && resolved->port() == base->port() &&
              resolved->scheme() == base->scheme(),
          "a resolved reference keeps its base's origin");
  }
  return 0;
}
