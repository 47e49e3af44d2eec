/*
 * Makes the random values of a browser sign-in and compares them. The verifier and the state are
 * random bytes in base64url, the challenge is a hash of the verifier, and a failure of the random
 * source is handed to the caller, never replaced by a weaker value.
 */
#include "core/auth/pkce.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <cstddef>

#include "core/auth/base64url.h"
#include "platform/random.h"

namespace tavrin::core::auth {
namespace {

constexpr std::size_t verifier_random_bytes = 32;
constexpr std::size_t state_random_bytes = 16;

template <std::size_t N>
std::expected<std::string, platform::OsError> random_base64url() {
  std::array<std::byte, N> bytes{};
  if (auto filled = platform::fill_random(bytes); !filled) return std::unexpected(filled.error());
  return base64url_encode(bytes);
}

}  // namespace

std::string pkce_challenge(std::string_view verifier) {
  std::array<std::byte, SHA256_DIGEST_LENGTH> digest{};
  // Hashes the verifier's characters as they are sent, not the random bytes behind them.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return base64url_encode(digest);
}

std::expected<PkcePair, platform::OsError> make_pkce_pair() {
  auto verifier = random_base64url<verifier_random_bytes>();
  if (!verifier) return std::unexpected(verifier.error());
  // Computed before the verifier is moved into the pair below.
  std::string challenge = pkce_challenge(*verifier);
  return PkcePair{std::move(*verifier), std::move(challenge)};
}

std::expected<std::string, platform::OsError> make_state() { return random_base64url<state_random_bytes>(); }

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp takes one length for both sides, so unequal sizes must end here.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tavrin::core::auth
