#include "helper/test_hooks.h"

#include <gtest/gtest.h>

namespace tavrin::helper {
namespace {

using namespace std::chrono_literals;

TEST(TestHooks, TimingsTakeExactlyThreeNumbers) {
  const HelperTimings base;
  auto parsed = parse_test_timings("5000,600,20", base);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->launcher_exit_wait, 5000ms);
  EXPECT_EQ(parsed->health_wait, 600ms);
  EXPECT_EQ(parsed->health_poll, 20ms);
  EXPECT_EQ(parsed->launcher_exit_poll, base.launcher_exit_poll);

  // Each is refused whole, and none reads past the text's end (the
  // sanitizer would see it).
  for (const std::string text : {"", "5000", "5000,", "5000,600", "5000,600,", "5000,600,20,1", "a,b,c",
                                 "5000,-1,20", "5000, 600,20", "5000,600,20ms", ",,"}) {
    EXPECT_FALSE(parse_test_timings(std::string_view(text), base)) << text;
  }
}

}  // namespace
}  // namespace tavrin::helper
