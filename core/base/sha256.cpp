#include "core/base/sha256.h"

#include <openssl/evp.h>

#include <array>

#include "platform/hex.h"

namespace tavrin::core {

std::string sha256_hex(std::span<const std::byte> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // EVP_Digest fails only when OpenSSL cannot allocate or lacks SHA-256; the
  // empty text then matches no expected digest, so nothing unchecked passes.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != 32) {
    return {};
  }
  return platform::to_hex_lower(std::span(digest.data(), length));
}

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  // Every character looked at without a branch: the loop runs in vector
  // steps, and a digest is checked once per file of a release.
  bool hex = true;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    hex &= static_cast<unsigned char>(byte - '0') < 10 | static_cast<unsigned char>(byte - 'a') < 6;
  }
  return hex;
}

}  // namespace tavrin::core
