/*
 * Runs tables of paths and addresses through the release rules and compares the reason given for
 * each, then tries small pairs of releases for file and folder collisions. Two helpers,
 * path_reason and url_reason, turn a result into a plain string, "ok" or the reason, so that a row
 * needs just the input and the expected text. Both also check that the error carries the full
 * input.
 */
#include "core/install/release_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::core::install {
namespace {

std::string path_reason(std::string_view path) {
  auto r = check_release_path(path);
  if (r) return "ok";
  // get yields null when the error is another variant; its debug text then appears in the failed
  // comparison.
  const auto* e = r.error().get<ManifestError::InvalidPath>();
  if (e == nullptr) return "wrong variant: " + r.error().debug();
  EXPECT_EQ(e->path, path);
  return std::string(e->reason);
}

TEST(ReleasePath, EachRuleRefusesWithItsReason) {
  const std::string component_255(255, 'a');
  // Three parts of 255 plus a slash make 768, then 250, a slash and 5 make 1024. No part exceeds
  // 255, so one more byte in the last part breaks the total limit alone.
  const std::string longest = component_255 + "/" + component_255 + "/" + component_255 + "/" +
                              std::string(250, 'b') + "/" + std::string(5, 'c');
  ASSERT_EQ(longest.size(), 1024u);
  // Some rows fix the order of the rules: "a\b:c" breaks two and must report the backslash. The
  // NUL row passes its length, or the string would end at "a". "console", "COM10" and "LPT0" are
  // near misses of device names.
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {"a/b/c.txt", "ok"},
      {".hidden", "ok"},
      {"console", "ok"},
      {"COM10", "ok"},
      {"LPT0", "ok"},
      {"a b/c", "ok"},
      {longest, "ok"},
      {"", "empty path"},
      {longest + "b", "path too long"},
      {std::string("a\0b", 3), "NUL byte"},
      {"/a", "absolute path"},
      {"a\\b", "backslash separator"},
      {"a\\b:c", "backslash separator"},
      {"C:/x", "colon (drive letter or NTFS stream)"},
      {"a//b", "empty path component"},
      {"a/", "empty path component"},
      {"caf\xc3\xa9/x", "unsupported cross-platform filename"},
      {"a?b", "unsupported cross-platform filename"},
      {"a*b", "unsupported cross-platform filename"},
      {"a\tb", "unsupported cross-platform filename"},
      {"a\x7f", "unsupported cross-platform filename"},
      {"a|b", "unsupported cross-platform filename"},
      {"a<b", "unsupported cross-platform filename"},
      {"a\"b", "unsupported cross-platform filename"},
      {"a/./b", "dot component"},
      {"../a", "dot component"},
      {"a/b.", "trailing dot or space"},
      {"a ", "trailing dot or space"},
      {std::string(256, 'c'), "component longer than 255 bytes"},
      {"con", "Windows reserved device name"},
      {"Con.txt", "Windows reserved device name"},
      {"lpt9.tar.gz", "Windows reserved device name"},
      {"sub/NUL", "Windows reserved device name"},
      // A non-ASCII byte is looked at before an empty component.
      {"\xc3\xa9//x", "unsupported cross-platform filename"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_reason(c.path), c.reason) << c.path;
}

std::string url_reason(std::string_view text) {
  auto r = check_release_url(text);
  if (r) {
    // An accepted address must also print back unchanged.
    EXPECT_EQ(r->serialize(), text);
    return "ok";
  }
  const auto* e = r.error().get<ManifestError::InvalidUrl>();
  if (e == nullptr) return "wrong variant: " + r.error().debug();
  EXPECT_EQ(e->url, text);
  return std::string(e->reason);
}

TEST(ReleaseUrl, EachRuleRefusesWithItsReason) {
  // The prefix is 20 characters long, so the address is exactly at the limit.
  const std::string long_url = "https://cdn.example/" + std::string(2048 - 20, 'a');
  ASSERT_EQ(long_url.size(), 2048u);
  const struct {
    std::string url;
    std::string reason;
  } cases[] = {
      {"https://cdn.example/objects/", "ok"},
      {"https://cdn.example:8443/objects/", "ok"},
      {"https://127.0.0.1:4443/objects/", "ok"},
      {long_url, "ok"},
      {"", "URL length out of range"},
      {long_url + "a", "URL length out of range"},
      {"https://cdn.example/a b/", "URL has whitespace, control, backslash or non-ASCII characters"},
      {"https://cdn.example/a\\b/", "URL has whitespace, control, backslash or non-ASCII characters"},
      {"https://cdn.example/\x7f/", "URL has whitespace, control, backslash or non-ASCII characters"},
      {"https://cdn.\xc3\xa9xample/", "URL has whitespace, control, backslash or non-ASCII characters"},
      {"http://cdn.example/objects/", "scheme must be https"},
      {"HTTPS://cdn.example/objects/", "scheme must be https"},
      {"https://cdn.example/objects/?x=1", "URL query or fragment is not allowed"},
      {"https://cdn.example/objects/#", "URL query or fragment is not allowed"},
      {"https://cdn.example:99999/", "unparseable URL"},
      {"https://user@cdn.example/objects/", "embedded credentials are not allowed"},
      {"https://:pw@cdn.example/objects/", "embedded credentials are not allowed"},
      {"https:///objects/", "URL is not canonical"},
      {"https://cdn.example", "URL is not canonical"},
      {"https://CDN.example/objects/", "URL is not canonical"},
      {"https://cdn.example:443/objects/", "URL is not canonical"},
      {"https://cdn.example/a/./objects/", "URL is not canonical"},
      {"https://cdn.example/a/../objects/", "URL is not canonical"},
      {"https://@cdn.example/objects/", "URL is not canonical"},
      {"https://cdn.example/%7e/", "ok"},
      {"https://cdn.example/{x}/", "URL is not canonical"},
      {"https://0x7f.0.0.1/", "URL is not canonical"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_reason(c.url), c.reason) << c.url;
}

TEST(PathPrefixCollisions, AFileWhereTheOtherHasAFolderCollides) {
  using Paths = std::vector<std::string_view>;
  const auto collide_free = [](Paths a, Paths b) { return check_path_prefix_collisions(a, b); };
  EXPECT_FALSE(collide_free({"data"}, {"data/pack.bin"}));
  // The same collision with the releases swapped, and the folder one level down.
  EXPECT_FALSE(collide_free({"x/data/pack.bin"}, {"x/data"}));
  // Differs in letter case, so it does not collide.
  EXPECT_TRUE(collide_free({"data"}, {"Data/pack.bin"}));
  // Sharing a folder, or having the same file, is allowed.
  EXPECT_TRUE(collide_free({"data/a", "b"}, {"data/b", "b"}));
  EXPECT_TRUE(collide_free({}, {"a/b"}));
}

}  // namespace
}  // namespace tavrin::core::install
