// Ed25519 public keys and strict signature verification for release roots.
//
// Guarantees:
//   - An Ed25519PublicKey exists only for 32 bytes that decode to a curve
//     point under RFC 8032's decoding rules: the y coordinate below p, x
//     recoverable, and no "negative zero" x.
//   - verify_ed25519_strict accepts a signature only when RFC 8032's
//     verification holds and, further, the scalar S is below the group order,
//     neither the key nor R is a point of small order, and R is the canonical
//     encoding of its point. These checks are made here, whatever the crypto
//     library would have done on its own, so a mixed-up build of it cannot
//     weaken them; the library then checks the group equation.
// Thread-safe; no state beyond the crypto library's one-time set-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrin::core::install {

inline constexpr std::size_t ed25519_public_key_bytes = 32;
inline constexpr std::size_t ed25519_signature_bytes = 64;

class Ed25519PublicKey {
 public:
  // Nothing when the bytes do not decode to a curve point.
  static std::optional<Ed25519PublicKey> decode(
      std::span<const std::uint8_t, ed25519_public_key_bytes> bytes);

  const std::array<std::uint8_t, ed25519_public_key_bytes>& bytes() const { return bytes_; }

  bool operator==(const Ed25519PublicKey&) const = default;

 private:
  explicit Ed25519PublicKey(std::span<const std::uint8_t, ed25519_public_key_bytes> bytes);
  std::array<std::uint8_t, ed25519_public_key_bytes> bytes_{};
};

// True only for a valid signature of `message` under `key` in the strict form
// described above.
bool verify_ed25519_strict(const Ed25519PublicKey& key, std::string_view message,
                           std::span<const std::uint8_t, ed25519_signature_bytes> signature);

}  // namespace tavrin::core::install
