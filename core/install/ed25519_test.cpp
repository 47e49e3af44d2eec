#include "core/install/ed25519.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/install/release_key.h"

namespace tavrin::core::install {
namespace {

std::vector<std::uint8_t> unhex(std::string_view text) {
  auto bytes = decode_hex(text);
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes.value_or(std::vector<std::uint8_t>{});
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The public conformance data lives outside the repository; CTest says where.
nlohmann::json load_vectors(const std::string& name) {
  const char* shared = std::getenv("TAVRIN_SHARED_DIR");
  if (shared == nullptr) {
    ADD_FAILURE() << "TAVRIN_SHARED_DIR is not set; run the tests through ctest";
    return nlohmann::json::array();
  }
  std::ifstream in(std::string(shared) + "/testdata/ed25519/" + name);
  if (!in) {
    ADD_FAILURE() << "cannot open " << name;
    return nlohmann::json::array();
  }
  return nlohmann::json::parse(in);
}

// Verifies as a root's signature is verified: the key must decode first.
bool accepts(std::string_view key_hex, std::string_view message, std::string_view signature_hex) {
  auto key = decode_public_key_hex(key_hex);
  if (!key) return false;
  const auto signature = unhex(signature_hex);
  if (signature.size() != ed25519_signature_bytes) return false;
  return verify_ed25519_strict(*key, message, std::span<const std::uint8_t, 64>(signature.data(), 64));
}

TEST(Ed25519, Rfc8032VectorsVerifyAndAFlippedBitDoesNot) {
  const auto vectors = load_vectors("rfc8032.json");
  ASSERT_EQ(vectors.size(), 5u);
  for (const auto& v : vectors) {
    const std::string message = as_text(unhex(v["message"].get<std::string>()));
    EXPECT_TRUE(accepts(v["public_key"].get<std::string>(), message, v["signature"].get<std::string>()))
        << v["name"];
    std::string flipped = message.empty() ? std::string(1, '\x01') : message;
    if (!message.empty()) flipped[0] = static_cast<char>(flipped[0] ^ 0x01);
    EXPECT_FALSE(accepts(v["public_key"].get<std::string>(), flipped, v["signature"].get<std::string>()))
        << v["name"];
  }
}

// Small-order keys and R (0-2), the cofactored-only equation (4, 5), S at or
// above the group order (6, 7) and non-canonical R (8, 9) or key (10, 11)
// encodings are refused. Case 3 (mixed-order key and R, neither small) holds
// under every rule of strict verification.
TEST(Ed25519, StrictnessCasesAreRefusedExceptTheMixedOrderOne) {
  const auto cases = load_vectors("speccheck-cases.json");
  ASSERT_EQ(cases.size(), 12u);
  std::string outcome;
  for (const auto& c : cases) {
    const std::string message = as_text(unhex(c["message"].get<std::string>()));
    outcome +=
        accepts(c["pub_key"].get<std::string>(), message, c["signature"].get<std::string>()) ? 'V' : 'X';
  }
  EXPECT_EQ(outcome, "XXXVXXXXXXXX");
}

TEST(Ed25519, KeyDecodingFollowsRfc8032) {
  const struct {
    std::string hex;
    bool decodes;
  } cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", true},
      // y = 3 lies on the curve; y = 2 has no x.
      {"0300000000000000000000000000000000000000000000000000000000000000", true},
      {"0200000000000000000000000000000000000000000000000000000000000000", false},
      // y = p, a second spelling of 0.
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      // y = p + 3, a second spelling of a valid y.
      {"f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      // y = 1 gives x = 0, which has no negative form.
      {"0100000000000000000000000000000000000000000000000000000000000080", false},
      {"0100000000000000000000000000000000000000000000000000000000000000", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_public_key_hex(c.hex).has_value(), c.decodes) << c.hex;
  }
}

}  // namespace
}  // namespace tavrin::core::install
