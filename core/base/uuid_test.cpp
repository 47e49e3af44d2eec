/*
 * Draws 64 identifiers and checks the layout of each one and that none repeats.
 */
#include "core/base/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace tavrin::core {
namespace {

TEST(Uuid, IsARandomVersion4UuidInLowerCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto id = new_uuid();
    ASSERT_TRUE(id);
    const std::string_view text = *id;
    ASSERT_EQ(text.size(), 36u) << text;
    for (std::size_t at = 0; at < text.size(); ++at) {
      const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
      EXPECT_EQ(dash, text[at] == '-') << text;
      if (!dash) {
        EXPECT_NE(std::string_view("0123456789abcdef").find(text[at]), std::string_view::npos) << text;
      }
    }
    // Byte 6 starts at index 14: twelve digits and two hyphens come before it. Byte 8 likewise
    // starts at 16 + 3 = 19.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
    seen.insert(*id);
  }
  // With 122 random bits, a repeat among 64 draws points to a broken generator, not to chance.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace tavrin::core
