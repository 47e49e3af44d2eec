#include "bugreport/report_token.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"

namespace tavrin::bugreport {
namespace {

using namespace std::chrono_literals;

TEST(ReportTokenSlot, HandsOutTheLastTokenUntilItsExpiryInstant) {
  testing::FakeClock clock;
  ReportTokenSlot slot(clock);
  EXPECT_EQ(slot.current(), std::nullopt);

  slot.remember("acct-1", "token-1", 1s);
  EXPECT_EQ(slot.current(), (ReportToken{"acct-1", "token-1"}));
  clock.advance(999ms);
  EXPECT_TRUE(slot.current().has_value());
  clock.advance(1ms);
  EXPECT_EQ(slot.current(), std::nullopt);  // at the expiry instant it is gone

  // A later write replaces it; a life of zero or less stores it expired.
  slot.remember("acct-2", "token-2", 30s);
  EXPECT_EQ(slot.current(), (ReportToken{"acct-2", "token-2"}));
  slot.remember("acct-2", "token-3", -5s);
  EXPECT_EQ(slot.current(), std::nullopt);
}

TEST(ReportTokenSlot, ForgettingAnAccountEmptiesOnlyItsOwnToken) {
  testing::FakeClock clock;
  ReportTokenSlot slot(clock);
  slot.remember("acct-1", "token-1", 60s);
  slot.forget("acct-2");
  EXPECT_EQ(slot.current(), (ReportToken{"acct-1", "token-1"}));
  slot.forget("acct-1");
  EXPECT_EQ(slot.current(), std::nullopt);
}

}  // namespace
}  // namespace tavrin::bugreport
