/*
 * Checks the digest text against the known SHA-256 values of two short inputs, and the format
 * check against near misses.
 */
#include "core/base/sha256.h"

#include <gtest/gtest.h>

namespace tavrin::core {
namespace {

TEST(Sha256Hex, IsLowerCaseHexOfTheDigest) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(is_sha256_hex(sha256_hex("abc")));
  EXPECT_FALSE(is_sha256_hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  // 65 characters, all of them valid digits: only the length is wrong.
  EXPECT_FALSE(is_sha256_hex(sha256_hex("abc") + "0"));
}

}  // namespace
}  // namespace tavrin::core
