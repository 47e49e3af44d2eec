/*
 * Checks hex output and ASCII case folding against fixed tables, including empty input and bytes
 * above 0x7F.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/hex.h"

namespace tavrin::platform {
namespace {

using namespace std::string_view_literals;

TEST(Hex, WritesTwoLowerCaseDigitsPerByteWithoutSeparators) {
  const struct {
    // The sv suffix keeps the length: "\x00" without it would convert to an empty view.
    std::string_view bytes;
    std::string_view hex;
  } cases[] = {
      {""sv, ""},
      {"\x00"sv, "00"},
      {"\x0f\xf0"sv, "0ff0"},
      {"\x01\x23\x45\x67\x89\xab\xcd\xef"sv, "0123456789abcdef"},
      {"\xff\x80\x7f"sv, "ff807f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex_lower(c.bytes), c.hex);
    EXPECT_EQ(to_hex_lower(std::as_bytes(std::span(c.bytes.data(), c.bytes.size()))), c.hex);
  }
}

TEST(Ascii, FoldsOnlyAsciiLettersAndComparesIgnoringTheirCase) {
  // The characters @ [ ` { sit right beside the letter ranges, so a bound off by one shows here.
  EXPECT_EQ(ascii_lower("Content-TYPE@[`{Z"sv), "content-type@[`{z");
  EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\xA9"sv), "\xC3\x89t\xC3\xA9");  // "ÉTé": only the T folds
  const struct {
    std::string_view a, b;
    // "@" (0x40) and "`" (0x60) differ only by 0x20, as letter cases do, yet must stay unequal.
    bool equal;
  } cases[] = {
      {"", "", true},           {"Host", "hOST", true}, {"%2E", "%2e", true},
      {"host", "hosts", false}, {"@", "`", false},      {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(iequals_ascii(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace tavrin::platform
