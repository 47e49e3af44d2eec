#include "launcher/ui/home/home_behaviour.h"

#include <gtest/gtest.h>

#include "launcher/ui/home/home_fixture_test.h"

namespace tavrin::launcher::ui {
namespace {

using i18n::LocalizedText;

class HomeBehaviourTest : public testing::HomeFixture {};

TEST_F(HomeBehaviourTest, DismissFadesTheMessageOutThenClearsOnlyThatMessage) {
  make({.servers = false, .news = false});
  home().dismiss_status_message();  // nothing to dismiss
  EXPECT_TRUE(runner.delays().empty());

  state().status_message = LocalizedText("sign-in-cancelled");
  home().dismiss_status_message();
  home().dismiss_status_message();  // a second escape during the fade changes nothing
  ASSERT_EQ(runner.delays(), std::vector{status_fade_duration});
  EXPECT_TRUE(status_fading(state()));
  runner.fire_delayed();
  EXPECT_TRUE(state().status_message.empty());
  EXPECT_FALSE(status_fading(state()));

  // A message set during the fade stays, and fades on its own when dismissed.
  state().status_message = LocalizedText("sign-in-cancelled");
  home().dismiss_status_message();
  state().status_message = LocalizedText("action-account-gone");
  EXPECT_FALSE(status_fading(state()));
  home().dismiss_status_message();
  runner.fire_delayed();
  EXPECT_TRUE(state().status_message.empty());

  state().status_message = LocalizedText("sign-in-cancelled");
  home().dismiss_status_message();
  state().status_message = LocalizedText("action-account-gone");
  runner.fire_delayed();
  EXPECT_EQ(state().status_message, LocalizedText("action-account-gone"));
}

}  // namespace
}  // namespace tavrin::launcher::ui
