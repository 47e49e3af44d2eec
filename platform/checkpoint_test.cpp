/*
 * Pins down the text form that parse_kill_point() takes, with one good input and then the refused
 * ones.
 */
#include "platform/checkpoint.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::platform {
namespace {

TEST(CheckpointTest, KillPointIsAStepAndAPassingFromOne) {
  auto parsed = parse_kill_point("pass1.copied#3");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->step, "pass1.copied");
  EXPECT_EQ(parsed->passing, 3);

  // "#2" fails on its empty step, "pass1.copied#2x" only on the unread "x".
  for (const std::string text : {"", "pass1.copied", "pass1.copied#", "#2", "pass1.copied#0",
                                 "pass1.copied#-1", "pass1.copied#x", "pass1.copied#2x"}) {
    EXPECT_FALSE(parse_kill_point(std::string_view(text))) << text;
  }
}

}  // namespace
}  // namespace tavrin::platform
