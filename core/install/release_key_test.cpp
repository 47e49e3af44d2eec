/*
 * Tests parsing and checking of a key document, reading the kept copy from disk, and the choice
 * between a configured and a cached key. Parsing looks at the shape of the JSON and
 * key_from_document at the values, so the first test gets by with a one-byte key while later ones
 * need real keys. Most of those start from valid_hex and cut, extend or replace part of it. Tests
 * that touch the disk work in their own TempDir.
 */
#include "core/install/release_key.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "testing/release_builder.h"
#include "testing/temp_dir.h"

namespace tavrin::core::install {
namespace {

using testing::SigningKey;
using testing::TempDir;

const std::string valid_hex = SigningKey().public_key_hex();
// 64 hex digits whose y has no x on the curve.
const std::string off_curve_hex = "02" + std::string(62, '0');

// The cast matters: std::toupper is undefined for negative values other than EOF.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(KeyDocument, ReadsStrictlyButIgnoresUnknownKeys) {
  const auto doc = parse_key_document(
      R"({"key_id":"0123456789abcdef","algorithm":"ed25519","public_key_hex":"aa","note":[1]})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->public_key_hex, "aa");
  // A missing field, a repeated field with the same value and an array instead of an object are
  // each refused.
  EXPECT_FALSE(parse_key_document(R"({"algorithm":"ed25519","public_key_hex":"aa"})"));
  EXPECT_FALSE(parse_key_document(
      R"({"algorithm":"ed25519","algorithm":"ed25519","public_key_hex":"aa","key_id":"0123456789abcdef"})"));
  EXPECT_FALSE(parse_key_document(R"(["ed25519","aa","0123456789abcdef"])"));
  EXPECT_EQ(json::to_json(KeyDocument{"ed25519", "aa", "0123456789abcdef"}),
            R"({"algorithm":"ed25519","public_key_hex":"aa","key_id":"0123456789abcdef"})");
}

TEST(KeyDocument, OnlyAWellFormedDocumentYieldsAKey) {
  // Failing rows differ from the valid one in a single field, so a wrong result points at one
  // rule. substr(1) leaves 63 digits, an odd count; substr(2) leaves 62, or 31 bytes; adding "00"
  // makes 33 bytes; "zz" replaces two digits, so the length stays 64.
  const struct {
    std::string name;
    KeyDocument document;
    bool valid;
  } cases[] = {
      {"valid", {"ed25519", valid_hex, "0123456789abcdef"}, true},
      {"upper-case key and id", {"ed25519", upper(valid_hex), "0123456789ABCDEF"}, true},
      {"algorithm in capitals", {"Ed25519", valid_hex, "0123456789abcdef"}, false},
      {"algorithm with a space", {"ed25519 ", valid_hex, "0123456789abcdef"}, false},
      {"key id of 15", {"ed25519", valid_hex, "0123456789abcde"}, false},
      {"key id of 17", {"ed25519", valid_hex, "0123456789abcdef0"}, false},
      {"key id not hex", {"ed25519", valid_hex, "0123456789abcdeg"}, false},
      {"odd key length", {"ed25519", valid_hex.substr(1), "0123456789abcdef"}, false},
      {"62 digits", {"ed25519", valid_hex.substr(2), "0123456789abcdef"}, false},
      {"66 digits", {"ed25519", valid_hex + "00", "0123456789abcdef"}, false},
      {"not hex", {"ed25519", "zz" + valid_hex.substr(2), "0123456789abcdef"}, false},
      {"not a point", {"ed25519", off_curve_hex, "0123456789abcdef"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(key_from_document(c.document).has_value(), c.valid) << c.name;
}

TEST(CachedReleaseKey, ReadsUpToItsLimit) {
  TempDir dir;
  const auto path = dir / "release-key.json";
  // A missing file is a success holding no document; value() would throw on an error.
  EXPECT_EQ(load_cached_release_key(path).value(), std::nullopt);

  const std::string document = SigningKey().key_document();
  // Pads with spaces, which JSON allows after the value, to exactly 4096 bytes. A document longer
  // than the limit would make the unsigned subtraction wrap around.
  testing::write_file(path, document + std::string(max_key_document_bytes - document.size(), ' '));
  auto loaded = load_cached_release_key(path);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->public_key_hex, valid_hex);

  const auto is_trust = [&](std::string_view contents) {
    testing::write_file(path, contents);
    auto r = load_cached_release_key(path);
    return !r && r.error().is<InstallError::Trust>();
  };
  EXPECT_TRUE(is_trust(document + std::string(max_key_document_bytes + 1 - document.size(), ' ')));
  EXPECT_TRUE(is_trust("{"));
  // This text parses, so the refusal comes from checking the key's value.
  EXPECT_TRUE(is_trust(json::to_json(KeyDocument{"ed25519", off_curve_hex, "0123456789abcdef"})));
  std::filesystem::remove(path);
  // A folder in the file's place must not pass for a missing file.
  std::filesystem::create_directory(path);
  auto folder = load_cached_release_key(path);
  EXPECT_TRUE(!folder && folder.error().is<InstallError::Trust>());
}

TEST(ReleaseKey, AConfiguredKeyWinsAndTheLauncherNeedsOne) {
  TempDir dir;
  const auto cache = dir / "release-key.json";
  // Rows can tell the sources apart only while this key differs from valid_hex.
  const SigningKey cached_key(3);
  testing::write_file(cache, cached_key.key_document());

  // Folds a result into one comparable string: the key's lower-case digits, "Trust", or the debug
  // text of another error.
  const auto key_hex = [](const std::expected<Ed25519PublicKey, InstallError>& key) -> std::string {
    if (!key) return key.error().is<InstallError::Trust>() ? "Trust" : key.error().debug();
    std::string out;
    for (std::uint8_t b : key->bytes()) {
      static constexpr char digits[] = "0123456789abcdef";
      out += digits[b >> 4];
      out += digits[b & 0x0F];
    }
    return out;
  };
  // The malformed configured keys come with a usable cache, which shows that they fail instead of
  // falling back to it.
  const struct {
    std::string name;
    KeySource source;
    Product product;
    std::string expected;
  } cases[] = {
      {"configured", {valid_hex, cache}, Product::Game, valid_hex},
      {"configured in capitals", {upper(valid_hex), std::nullopt}, Product::Launcher, valid_hex},
      {"configured, 62 digits", {valid_hex.substr(2), cache}, Product::Game, "Trust"},
      {"configured, 66 digits", {valid_hex + "00", cache}, Product::Game, "Trust"},
      {"configured, not a point", {off_curve_hex, cache}, Product::Game, "Trust"},
      {"cached", {std::nullopt, cache}, Product::Game, cached_key.public_key_hex()},
      {"no source", {std::nullopt, std::nullopt}, Product::Game, "Trust"},
      {"nothing cached", {std::nullopt, dir / "missing.json"}, Product::Game, "Trust"},
      {"launcher never uses the cache", {std::nullopt, cache}, Product::Launcher, "Trust"},
  };
  for (const auto& c : cases) EXPECT_EQ(key_hex(load_release_key(c.source, c.product)), c.expected) << c.name;
}

TEST(ReleaseKey, ItsNameIsTheDigestOfTheRawBytes) {
  const auto key = decode_public_key_hex(valid_hex).value();
  // The length is passed explicitly because key bytes may include zero. The digest covers these
  // raw bytes, not the hex digits.
  const std::string raw(reinterpret_cast<const char*>(key.bytes().data()), key.bytes().size());
  EXPECT_EQ(release_key_sha256(key), sha256_hex(raw));
}

}  // namespace
}  // namespace tavrin::core::install
