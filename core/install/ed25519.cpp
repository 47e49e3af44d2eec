#include "core/install/ed25519.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <sodium.h>

#include <algorithm>
#include <memory>

namespace tavrin::core::install {

namespace {

struct FreeBn {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
struct FreeBnCtx {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, FreeBn>;

Bn new_bn() { return Bn(BN_new()); }

Bn bn_from_decimal(const char* text) {
  BIGNUM* n = nullptr;
  BN_dec2bn(&n, text);
  return Bn(n);
}

// RFC 8032, section 5.1.3: the point's y is the encoding less its top bit,
// which holds the sign of x.
bool decodes_to_point(std::span<const std::uint8_t, ed25519_public_key_bytes> encoded) {
  // p = 2^255 - 19; d = -121665/121666 mod p.
  static constexpr const char* p_text =
      "57896044618658097711785492504343953926634992332820282019728792003956564819949";
  static constexpr const char* d_text =
      "37095705934669439343138083508754565189542113879843219016388785533085940283555";

  std::unique_ptr<BN_CTX, FreeBnCtx> ctx(BN_CTX_new());
  Bn p = bn_from_decimal(p_text), d = bn_from_decimal(d_text);
  Bn y = new_bn(), one = new_bn(), y2 = new_bn(), u = new_bn(), v = new_bn(), t = new_bn(), x = new_bn(),
     e = new_bn(), vx2 = new_bn(), minus_u = new_bn();
  if (!ctx || !p || !d || !y || !one || !y2 || !u || !v || !t || !x || !e || !vx2 || !minus_u) {
    return false;
  }

  std::array<std::uint8_t, ed25519_public_key_bytes> y_bytes{};
  std::copy(encoded.begin(), encoded.end(), y_bytes.begin());
  const bool x_negative = (y_bytes[31] & 0x80) != 0;
  y_bytes[31] &= 0x7F;

  bool ok =
      BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), y.get()) != nullptr && BN_one(one.get());
  // A y at or above p is a second spelling of a smaller y: refused.
  ok = ok && BN_cmp(y.get(), p.get()) < 0;
  // u = y^2 - 1, v = d*y^2 + 1
  ok = ok && BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) &&
       BN_mod_sub(u.get(), y2.get(), one.get(), p.get(), ctx.get()) &&
       BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()) &&
       BN_mod_add(v.get(), v.get(), one.get(), p.get(), ctx.get());
  // x = u*v^3 * (u*v^7)^((p-5)/8)
  ok =
      ok && BN_copy(e.get(), p.get()) != nullptr && BN_sub_word(e.get(), 5) && BN_rshift(e.get(), e.get(), 3);
  ok = ok && BN_mod_sqr(t.get(), v.get(), p.get(), ctx.get()) &&     // v^2
       BN_mod_mul(t.get(), t.get(), v.get(), p.get(), ctx.get()) &&  // v^3
       BN_mod_mul(x.get(), u.get(), t.get(), p.get(), ctx.get()) &&  // u*v^3
       BN_mod_sqr(t.get(), t.get(), p.get(), ctx.get()) &&           // v^6
       BN_mod_mul(t.get(), t.get(), v.get(), p.get(), ctx.get()) &&  // v^7
       BN_mod_mul(t.get(), t.get(), u.get(), p.get(), ctx.get()) &&  // u*v^7
       BN_mod_exp(t.get(), t.get(), e.get(), p.get(), ctx.get()) &&
       BN_mod_mul(x.get(), x.get(), t.get(), p.get(), ctx.get());
  // v*x^2 must be u or -u; anything else means u/v has no square root.
  ok = ok && BN_mod_sqr(vx2.get(), x.get(), p.get(), ctx.get()) &&
       BN_mod_mul(vx2.get(), vx2.get(), v.get(), p.get(), ctx.get()) &&
       BN_mod_sub(minus_u.get(), p.get(), u.get(), p.get(), ctx.get());
  ok = ok && (BN_cmp(vx2.get(), u.get()) == 0 || BN_cmp(vx2.get(), minus_u.get()) == 0);
  // x = 0 has no negative form (multiplying by sqrt(-1) keeps it 0).
  ok = ok && !(BN_is_zero(x.get()) && x_negative);
  ERR_clear_error();
  return ok;
}

// The encodings of the eight points of small order, with the sign bit left
// out, including the non-canonical spellings of 0 and 1 (p and p + 1).
constexpr std::uint8_t small_order_encodings[][32] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
};

bool has_small_order(std::span<const std::uint8_t, 32> encoded) {
  for (const auto& bad : small_order_encodings) {
    if (std::equal(encoded.begin(), encoded.end() - 1, bad) && (encoded[31] & 0x7F) == bad[31]) {
      return true;
    }
  }
  return false;
}

// The group order L = 2^252 + 27742317777372353535851937790883648493,
// little-endian.
constexpr std::uint8_t group_order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

bool is_canonical_scalar(std::span<const std::uint8_t, 32> s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != group_order[i]) return s[i] < group_order[i];
  }
  return false;  // equal to L
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Ed25519PublicKey::Ed25519PublicKey(std::span<const std::uint8_t, ed25519_public_key_bytes> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

std::optional<Ed25519PublicKey> Ed25519PublicKey::decode(
    std::span<const std::uint8_t, ed25519_public_key_bytes> bytes) {
  if (!decodes_to_point(bytes)) return std::nullopt;
  return Ed25519PublicKey(bytes);
}

bool verify_ed25519_strict(const Ed25519PublicKey& key, std::string_view message,
                           std::span<const std::uint8_t, ed25519_signature_bytes> signature) {
  const auto r = signature.first<32>();
  const auto s = signature.last<32>();
  if (!is_canonical_scalar(s)) return false;
  if (has_small_order(key.bytes()) || has_small_order(r)) return false;
  // The library compares R byte for byte with the canonical encoding of the
  // point it computes, so a non-canonical R never matches.
  if (!sodium_ready()) return false;
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.bytes().data()) == 0;
}

}  // namespace tavrin::core::install
