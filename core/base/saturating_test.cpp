/*
 * Checks the saturating sum and difference against one table of operand pairs, most of them at the
 * ends of the range.
 */
#include "core/base/saturating.h"

#include <gtest/gtest.h>

namespace tavrin::core {
namespace {

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

TEST(Saturating, StopsAtTheEndsInsteadOfWrapping) {
  const struct {
    std::uint64_t a;
    std::uint64_t b;
    std::uint64_t sum;
    std::uint64_t difference;
  } cases[] = {
      {0, 0, 0, 0},
      {7, 3, 10, 4},
      {3, 7, 10, 0},
      {most - 1, 1, most, most - 2},
      {most, 1, most, most - 1},
      {most, most, most, 0},
      {1, most, most, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(saturating_sub(c.a, c.b), c.difference) << c.a << " - " << c.b;
  }
}

}  // namespace
}  // namespace tavrin::core
