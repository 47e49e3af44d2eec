/*
 * Checks the PKCE helpers and the base64url coding beneath them. Fixed vectors pin the exact
 * output, while random values are checked for length, alphabet and difference. The strict decoder
 * accepts just what the encoder writes; the lenient one also takes padding and leftover bits.
 */
#include "core/auth/pkce.h"

#include <gtest/gtest.h>

#include <string>

#include "core/auth/base64url.h"

namespace tavrin::core::auth {
namespace {

// The span points into the caller's text, which must outlive it.
std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(Pkce, ChallengeIsTheS256OfTheVerifier) {
  // The worked example of RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, FreshPairsAndStatesAreRandomAndWellFormed) {
  auto first = make_pkce_pair();
  auto second = make_pkce_pair();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->verifier.size(), 43u);
  EXPECT_NE(first->verifier, second->verifier);
  EXPECT_EQ(first->challenge, pkce_challenge(first->verifier));
  EXPECT_TRUE(base64url_decode(first->verifier));

  auto state = make_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->size(), 22u);
  EXPECT_NE(*state, *make_state());
}

TEST(Pkce, ConstantTimeEqualityIsPlainEquality) {
  EXPECT_TRUE(equal_in_constant_time("", ""));
  EXPECT_TRUE(equal_in_constant_time("abc", "abc"));
  EXPECT_FALSE(equal_in_constant_time("abc", "abd"));
  EXPECT_FALSE(equal_in_constant_time("abc", "abcd"));
  // The explicit length keeps the zero byte, so the two differ in size although they would be
  // equal as C strings.
  EXPECT_FALSE(equal_in_constant_time("abc", std::string_view("abc\0", 4)));
}

TEST(Base64url, LenientDecodingAcceptsPaddingAndLeftoverBits) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"QQ", "A"},
      {"QQ==", "A"},
      {"QR", "A"},  // leftover bits that are not zero are dropped
      {"Q", ""},    // six bits make no byte
      {"-_8", "\xfb\xff"},
      {"Q=Q", std::nullopt},
      {"a+b", std::nullopt},
      {"a/b", std::nullopt},
      {"a b", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(base64url_decode_lenient(c.text), c.bytes) << c.text;
}

TEST(Base64url, RoundTripsWithoutPadding) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The last pair covers both characters that set this alphabet apart from plain base64: the bits
  // of FB FF split into 62 (-), 63 (_) and 60 (8).
  const Case cases[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}};
  for (const Case& c : cases) {
    EXPECT_EQ(base64url_encode(bytes_of(c.bytes)), c.text);
    EXPECT_EQ(base64url_decode(c.text), c.bytes);
  }
}

TEST(Base64url, DecodingRefusesEveryOtherForm) {
  // "Zh" and "Zm9" have valid characters and lengths but leave bits that are not zero, so they are
  // second spellings of "Zg" and "Zm8".
  for (std::string_view text : {"Zg==", "Zg=", "Z", "Zm9v+", "Zm9v/", "Zm 9", "Zh", "Zm9"}) {
    EXPECT_FALSE(base64url_decode(text)) << text;
  }
}

}  // namespace
}  // namespace tavrin::core::auth
