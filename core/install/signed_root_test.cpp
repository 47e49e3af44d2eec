/*
 * Builds releases signed with a test key, spoils them in small ways and checks how
 * parse_signed_root answers. Edits made before signing reach the JSON and value rules, while edits
 * to the finished signature or body must stop at the signature. outcome folds success and failure
 * into one string, so a table needs just an edit and its expected text. Some cases break two rules
 * at once, which pins down the order of the checks.
 */
#include "core/install/signed_root.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/base/sha256.h"
#include "core/install/release_key.h"
#include "core/install/release_paths.h"
#include "testing/release_builder.h"

namespace tavrin::core::install {
namespace {

using testing::BuiltRelease;
using testing::ReleaseBuilder;
using testing::SigningKey;

// Ends in a slash, so a hash can be appended directly.
constexpr std::string_view objects_url = "https://cdn.example/objects/";

Ed25519PublicKey public_key_of(const SigningKey& key) { return *decode_public_key_hex(key.public_key_hex()); }

ReleaseBuilder game_release() {
  ReleaseBuilder builder{std::string(objects_url)};
  builder.file("game.exe", "binary", true).sequence(5).version("1.2.0");
  return builder;
}

// The key comes from a default SigningKey, so only releases signed with that same key can pass; a
// builder given another key must fail here.
std::expected<VerifiedRoot, ManifestError> parse(const BuiltRelease& release, std::uint64_t minimum = 0) {
  return parse_signed_root(release.root_body, release.signature, public_key_of(SigningKey()),
                           root_expectation(Product::Game, windows_target, minimum));
}

// A signed body given as text, for shapes the record writer cannot produce.
std::expected<VerifiedRoot, ManifestError> parse_text(std::string body) {
  // Signing the text as given makes the signature hold, so a refusal of these short bodies comes
  // from the JSON or value checks behind it.
  const auto signed_root = testing::sign_root(SigningKey(), std::move(body));
  return parse_signed_root(signed_root.body, signed_root.signature, public_key_of(SigningKey()),
                           root_expectation(Product::Game, windows_target, 0));
}

std::string outcome(const std::expected<VerifiedRoot, ManifestError>& result) {
  return result ? "ok" : result.error().text();
}

TEST(SignedRoot, AValidRootKeepsItsBytesAndFields) {
  const BuiltRelease release = game_release().build();
  auto root = parse(release);
  ASSERT_TRUE(root) << root.error().debug();
  EXPECT_EQ(root->body, release.root_body);
  EXPECT_EQ(root->signature, release.signature);
  EXPECT_EQ(root->root_sha256, sha256_hex(release.root_body));
  EXPECT_EQ(root->product, Product::Game);
  EXPECT_EQ(root->target, windows_target);
  EXPECT_EQ(root->sequence, 5u);
  EXPECT_EQ(root->version, "1.2.0");
  EXPECT_EQ(root->index.sha256, sha256_hex(release.index_bytes));
  EXPECT_EQ(root->index.size, release.index_bytes.size());
  // The parsed URL must write back to the received text, with nothing normalised away.
  EXPECT_EQ(root->index.url.serialize(), std::string(objects_url) + root->index.sha256);
  EXPECT_EQ(root->index_ref, release.root.index);
}

TEST(SignedRoot, BoundsAndSignatureComeBeforeAnyJson) {
  // 4096 bytes pass; 4097 are refused before the signature is looked at.
  const auto padded_to = [](std::size_t size) {
    // Spaces after the closing brace are legal JSON whitespace, so only the length changes. The
    // body must start out no longer than size, or the unsigned subtraction wraps.
    return [size](std::string& body) { body.append(size - body.size(), ' '); };
  };
  EXPECT_EQ(outcome(parse(game_release().edit_root_body(padded_to(4096)).build())), "ok");
  BuiltRelease too_large = game_release().edit_root_body(padded_to(4097)).build();
  // Had the signature text been read first, the answer would be a malformed signature and not the
  // size.
  too_large.signature = "not even hex";
  EXPECT_EQ(outcome(parse(too_large)), "root exceeds its size limit: 4097 bytes > 4096");

  // The first two edits give 127 and 129 characters. The third keeps the length and breaks the
  // alphabet. The last is still well-formed hex, so it gets as far as the Ed25519 check.
  const struct {
    std::function<void(std::string&)> edit;
    std::string expected;
  } signature_cases[] = {
      {[](std::string& s) { s.pop_back(); }, "signature malformed: signature must have 128 hex characters"},
      {[](std::string& s) { s += "0"; }, "signature malformed: signature must have 128 hex characters"},
      {[](std::string& s) { s[10] = 'A'; }, "signature malformed: signature must be lowercase hex"},
      {[](std::string& s) { s[0] = s[0] == '0' ? '1' : '0'; }, "signature verification failed"},
  };
  for (const auto& c : signature_cases) {
    EXPECT_EQ(outcome(parse(game_release().edit_signature(c.edit).build())), c.expected) << c.expected;
  }

  // One flipped bit in a body that is still valid JSON.
  BuiltRelease flipped = game_release().build();
  // '1' is 0x31 and becomes '0', 0x30, so the label reads "0.2.0" and would pass the value rules.
  // Only the signature, made before the flip, can tell the difference.
  flipped.root_body[flipped.root_body.find("1.2.0")] ^= 0x01;
  EXPECT_EQ(outcome(parse(flipped)), "signature verification failed");

  // Another key's signature.
  EXPECT_EQ(outcome(parse(game_release().signing_key(SigningKey(9)).build())),
            "signature verification failed");
}

TEST(SignedRoot, ShapeAndRecordErrorsAreInvalidJson) {
  // The hash has the right length and alphabet and the URL ends in the same hash, so the value
  // rules hold too and the first case can come out as ok.
  const std::string index = R"({"sha256":")" + std::string(64, 'a') +
                            R"(","size":10,"url":"https://cdn.example/objects/)" + std::string(64, 'a') +
                            R"("})";
  // Left open after sequence; a case that starts with it supplies the rest, closing brace
  // included.
  const std::string head = R"({"format":1,"product":"game","target":"x86_64-pc-windows-msvc","sequence":1,)";
  // "not json" stops in the reader, while "[1]" is sound JSON and stops at the kind check. In the
  // nested case substr drops the brace that closes index, so x lands inside it, and the two braces
  // at the end close index and root.
  const struct {
    std::string body;
    std::string expected_prefix;
  } cases[] = {
      {head + R"("version":"1","index":)" + index + "}", "ok"},
      {"not json", "invalid root JSON: "},
      {"[1]", "invalid root JSON: not an object"},
      {head + R"("version":"1","index":[1,2,"u"]})", "invalid root JSON: index is not an object"},
      {head + R"("version":"1","index":)" + index + R"(,"comment":"x"})",
       "invalid root JSON: unknown field `comment`, expected one of `format`, `product`, `target`, "
       "`sequence`, `version`, `index` at line 1"},
      {head + R"("version":"1","version":"2","index":)" + index + "}",
       "invalid root JSON: duplicate field `version`"},
      {head + R"("index":)" + index + "}", "invalid root JSON: missing field `version`"},
      {head + R"("version":"1","index":)" + index.substr(0, index.size() - 1) + R"(,"x":1}})",
       "invalid root JSON: unknown field `x`"},
      {head + R"("version":"1","index":)" + index + "} x", "invalid root JSON: trailing characters"},
      {R"({"format":1,"product":"tool","target":"x86_64-pc-windows-msvc","sequence":1,"version":"1","index":)" +
           index + "}",
       "invalid root JSON: unknown variant `tool`"},
  };
  for (const auto& c : cases) {
    const std::string got = outcome(parse_text(c.body));
    EXPECT_TRUE(got.starts_with(c.expected_prefix)) << c.body << "\n  gave " << got;
  }
}

// Each edit changes the record before it is signed, so the signature holds and the value rules
// decide.
TEST(SignedRoot, ValueRulesRefuseInOrder) {
  // One byte over the limit. A lambda in the table captures it by reference, so it has to outlive
  // the table.
  const std::string long_label(129, 'a');
  const struct {
    std::string name;
    std::function<void(RawRoot&)> edit;
    std::uint64_t minimum;
    std::string expected;
  } cases[] = {
      {"format first",
       [](RawRoot& r) {
         // Both values are wrong. The expected text names the format, so the product must not be
         // compared before it.
         r.format = 2;
         r.product = Product::Launcher;
       },
       0, "invalid root: format must be 1"},
      {"product", [](RawRoot& r) { r.product = Product::Launcher; }, 0,
       "product mismatch: expected Game, root says Launcher"},
      {"unknown target", [](RawRoot& r) { r.target = "aarch64-apple-darwin"; }, 0,
       "invalid root: unknown target"},
      {"other target", [](RawRoot& r) { r.target = std::string(linux_target); }, 0,
       "target mismatch: expected x86_64-pc-windows-msvc, root says x86_64-unknown-linux-gnu"},
      {"largest sequence", [](RawRoot& r) { r.sequence = sequence_limit - 1; }, 0, "ok"},
      {"sequence too big", [](RawRoot& r) { r.sequence = sequence_limit; }, 0,
       "invalid sequence: integer out of range"},
      {"sequence at minimum", [](RawRoot& r) { r.sequence = 9; }, 9, "ok"},
      {"sequence below minimum", [](RawRoot& r) { r.sequence = 8; }, 9, "sequence 8 is older than minimum 9"},
      {"label with all signs", [](RawRoot& r) { r.version = "1.4.2-rc.1+build_7"; }, 0, "ok"},
      {"label with underscore", [](RawRoot& r) { r.version = "1_0"; }, 0, "ok"},
      {"empty label", [](RawRoot& r) { r.version = ""; }, 0, "invalid version: unsupported label syntax"},
      {"label starts with -", [](RawRoot& r) { r.version = "-1"; }, 0,
       "invalid version: unsupported label syntax"},
      {"label starts with .", [](RawRoot& r) { r.version = ".1"; }, 0,
       "invalid version: unsupported label syntax"},
      {"label with space", [](RawRoot& r) { r.version = "1 0"; }, 0,
       "invalid version: unsupported label syntax"},
      {"label of 128", [](RawRoot& r) { r.version = std::string(128, 'a'); }, 0, "ok"},
      {"label of 129", [&](RawRoot& r) { r.version = long_label; }, 0,
       "invalid version: unsupported label syntax"},
      {"upper-case index hash",
       [](RawRoot& r) {
         // The URL keeps the lower-case hash and no longer matches the field either, but the hash
         // rule answers first. The cast is needed because toupper on a negative char is undefined.
         for (char& c : r.index.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       0, "invalid index sha256: expected 64 lowercase hex characters"},
      {"index size 0", [](RawRoot& r) { r.index.size = 0; }, 0, "invalid index size: integer out of range"},
      {"index size 1", [](RawRoot& r) { r.index.size = 1; }, 0, "ok"},
      {"index size 1 MiB", [](RawRoot& r) { r.index.size = 1048576; }, 0, "ok"},
      {"index size over 1 MiB", [](RawRoot& r) { r.index.size = 1048577; }, 0,
       "invalid index size: integer out of range"},
      {"index url over http",
       [](RawRoot& r) { r.index.url = "http://cdn.example/objects/" + r.index.sha256; }, 0,
       ": scheme must be https"},
      {"index url with hash in capitals",
       [](RawRoot& r) {
         // Works on a copy, so the hash field itself stays valid and only the end of the URL is at
         // fault.
         std::string upper = r.index.sha256;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         r.index.url = "https://cdn.example/objects/" + upper;
       },
       0, "index URL must end in /objects/<index sha256>"},
      {"index url with a trailing slash", [](RawRoot& r) { r.index.url += "/"; }, 0,
       "index URL must end in /objects/<index sha256>"},
      {"index url under another folder",
       [](RawRoot& r) { r.index.url = "https://cdn.example/blobs/" + r.index.sha256; }, 0,
       "index URL must end in /objects/<index sha256>"},
  };
  for (const auto& c : cases) {
    const std::string got = outcome(parse(game_release().edit_root(c.edit).build(), c.minimum));
    // Compared by suffix, since an error about a URL puts other text in front of the reason.
    EXPECT_TRUE(got.ends_with(c.expected)) << c.name << ": " << got;
  }
}

TEST(SignedRoot, ProductReadsAndWritesItsWireNames) {
  EXPECT_EQ(json::to_json(Product::Launcher), "\"launcher\"");
  EXPECT_EQ(json::from_json<Product>("\"game\"").value(), Product::Game);
  // The match is case-sensitive.
  EXPECT_FALSE(json::from_json<Product>("\"Game\""));
}

}  // namespace
}  // namespace tavrin::core::install
