// The signed release documents: a root signed with the fuzzer's own key (so
// the parser behind the signature check is reached), the key document, the
// release index and group tables (zstd frames included).
#include <cstdint>

#include "core/base/sha256.h"
#include "core/install/release_index.h"
#include "core/install/release_key.h"
#include "core/install/release_paths.h"
#include "core/install/signed_root.h"
#include "fuzz/fuzz_check.h"
#include "testing/release_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace install = tavrin::core::install;
  const std::string_view input = tavrin::fuzz::as_text(data, size);
  static const tavrin::testing::SigningKey key;
  static const install::Ed25519PublicKey public_key = *install::decode_public_key_hex(key.public_key_hex());

  const auto expectation = install::root_expectation(tavrin::core::Product::Game, "stable", 0);
  (void)install::parse_signed_root(input, key.sign_hex(input), public_key, expectation);
  (void)install::parse_key_document(input);
  (void)install::parse_release_index(input);
  const install::GroupRef ref{.sha256 = tavrin::core::sha256_hex(input),
                              .size = size,
                              .decoded_size = 4 * size + 64,
                              .payload_size = 2 * size + 32};
  (void)install::validate_group_table(input, ref);
  return 0;
}
