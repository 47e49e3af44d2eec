/*
 * Checks the push to the panel, the life given to the token, the reporting of changed flags and
 * the handling of panel events. The tests set the home state directly, call the session context
 * and read what the fixture's fake ports recorded. Time comes from the fixture's clock, which
 * moves when a test advances it, so token ages are exact. Saves and sign-ins run through the
 * fixture's runner, and a test that starts one and depends on its end has to wait for it.
 */
#include "launcher/ui/home/session_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/ui/home/home_fixture_test.h"

namespace tavrin::launcher::ui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SessionContextTest : public testing::HomeFixture {
 protected:
  void SetUp() override { make({.servers = false, .news = false}); }

  // Returns a session that is already `age` old, with a lifetime of 300 s.
  core::auth::AccountSession session(std::string subject, platform::Duration age) {
    core::auth::AccountSession s{.subject = std::move(subject),
                                 .display_name = "Someone",
                                 .access_token = "token",
                                 .refresh_token = std::nullopt,
                                 .lifetime = 300s,
                                 .obtained = clock.steady_now()};
    // Moves the shared clock after `obtained` was stamped, so sessions made earlier in the same
    // test grow older too.
    clock.advance(age);
    return s;
  }

  // Flattens the recorded events to "key=value", where a variant wins over on/off: an enabled flag
  // with the variant "beta" reads "key=beta".
  std::vector<std::string> flag_events() const {
    std::vector<std::string> out;
    for (const auto& f : tokens.flags)
      out.push_back(f.key + "=" + f.variant.value_or(f.enabled ? "on" : "off"));
    return out;
  }
};

TEST_F(SessionContextTest, TheTokenLeavesOnlyWithMoreThanThirtySecondsLeft) {
  state().session = session("alice", 200s);
  home().session.sync_session_context();
  ASSERT_EQ(tokens.remembered.size(), 1u);
  // 300 s of lifetime less 200 s of age less the 30 s margin.
  EXPECT_EQ(tokens.remembered[0].life, 70s);

  clock.advance(75s);  // 25 s left
  home().session.sync_session_context();
  EXPECT_EQ(tokens.remembered.size(), 1u);

  state().session->access_token.clear();  // an adopted account without a token
  home().session.sync_session_context();
  EXPECT_EQ(tokens.remembered.size(), 1u);
}

TEST_F(SessionContextTest, ThePanelGetsTheFirstMatchingWorldAndTheSignIn) {
  // Two worlds share the id "w1", which shows that the first in the list wins.
  state().worlds = {{.id = "w1", .name = "first"}, {.id = "w1", .name = "second"}, {.id = "w2"}};
  state().preferences.selected_server = "w1";
  state().preferences.graphics_api = core::GraphicsApi::Metal;
  home().session.sync_session_context();
  auto push = panel.pushes.back();
  ASSERT_TRUE(push.selected_world);
  EXPECT_EQ(push.selected_world->name, "first");
  // Nobody is signed in yet, so there is no sign-in context, while sign_in_available depends on
  // the auth client alone.
  EXPECT_FALSE(push.sign_in);
  EXPECT_TRUE(push.sign_in_available);
  EXPECT_EQ(push.graphics_api, core::GraphicsApi::Metal);

  // An id that no world has must clear the selection, not keep the world of the earlier push.
  state().preferences.selected_server = "w7";
  state().session = session("alice", 0s);
  home().session.sync_session_context();
  push = panel.pushes.back();
  EXPECT_FALSE(push.selected_world);
  ASSERT_TRUE(push.sign_in);
  EXPECT_EQ(push.sign_in->session.subject, "alice");
}

TEST_F(SessionContextTest, OnlyChangedFlagsAreReportedFeaturesFirst) {
  core::auth::ResolvedFlags flags;
  // Index 0 of the features and index 2 of the accounts are the two flags whose names the expected
  // events show.
  flags.features.set(0);
  flags.accounts.set(2);
  home().session.apply_account_flags(flags);
  EXPECT_THAT(flag_events(), ElementsAre("bugreport.enabled=on", "staff=on"));

  // The record is emptied before the second call, so what is found afterwards comes from that
  // call.
  tokens.flags.clear();
  home().session.apply_account_flags(flags);
  EXPECT_THAT(flag_events(), IsEmpty());

  // The feature stays on and only its variant changes; that alone must give an event, and the
  // unchanged staff flag must give none.
  flags.variants[0] = "beta";
  home().session.apply_account_flags(flags);
  EXPECT_THAT(flag_events(), ElementsAre("bugreport.enabled=beta"));

  home().session.sync_session_context();
  EXPECT_EQ(tokens.uploads_enabled, true);
  tokens.flags.clear();
  // Forgetting the account reports both flags as off. The variant goes with them, hence "off" and
  // not "beta".
  home().menu.forget_active_account();
  EXPECT_THAT(flag_events(), ElementsAre("bugreport.enabled=off", "staff=off"));
  // The upload switch is passed on by the sync, so it is checked after one.
  home().session.sync_session_context();
  EXPECT_EQ(tokens.uploads_enabled, false);
}

TEST_F(SessionContextTest, GamePanelEventsConcerningAnotherAccountKeepTheSession) {
  state().session = session("alice", 0s);
  home().session.on_game_panel_event(
      {GamePanelEvent::SessionFailed{"bob", i18n::LocalizedText("game-failed")}});
  EXPECT_TRUE(state().session);
  // The session survives bob's failure, but the player still gets to read the message.
  EXPECT_EQ(message(), "game-failed");

  auto refreshed = session("bob", 0s);
  refreshed.access_token = "new";
  home().session.on_game_panel_event({GamePanelEvent::AccountRefreshed{refreshed}});
  // Bob's refresh must not put his token into alice's session.
  EXPECT_EQ(state().session->access_token, "token");

  // The same session under the active subject is accepted, so the subject is what decides.
  refreshed.subject = "alice";
  home().session.on_game_panel_event({GamePanelEvent::AccountRefreshed{refreshed}});
  EXPECT_EQ(state().session->access_token, "new");

  home().session.on_game_panel_event(
      {GamePanelEvent::SessionFailed{"alice", i18n::LocalizedText("game-failed")}});
  EXPECT_FALSE(state().session);
  // Losing the active account also makes the tokens port forget it.
  EXPECT_THAT(tokens.forgotten, ElementsAre("alice"));
}

TEST_F(SessionContextTest, GamePanelRequestsReachTheirOperations) {
  // Counted first, so pushes made during the set-up do not matter.
  const auto pushes = panel.pushes.size();
  home().session.on_game_panel_event({GamePanelEvent::GraphicsApiChosen{core::GraphicsApi::Vulkan}});
  EXPECT_THAT(panel.calls, ElementsAre("api:vulkan"));
  EXPECT_TRUE(state().save_in_flight) << "the choice is saved";
  // One push so far, the event's own, although the save is still running.
  EXPECT_EQ(panel.pushes.size(), pushes + 1);

  home().session.on_game_panel_event({GamePanelEvent::ReportBugRequested{}});
  EXPECT_THAT(windows.calls, ElementsAre("report"));

  // The update waits while the panel is busy; the same event applies it once the panel is idle.
  launcher_update.waiting = true;
  panel.is_busy = true;
  home().session.on_game_panel_event({GamePanelEvent::Changed{}});
  EXPECT_THAT(launcher_update.calls, IsEmpty());
  panel.is_busy = false;
  home().session.on_game_panel_event({GamePanelEvent::Changed{}});
  EXPECT_THAT(launcher_update.calls, ElementsAre("apply"));

  home().session.on_game_panel_event({GamePanelEvent::SignInRequested{}});
  EXPECT_EQ(message(), "sign-in-browser-wait");
  // The listener's job refers to the home objects and the clock, so it is cancelled and waited out
  // before the test ends.
  home().sign_in.cancel_sign_in();
  ASSERT_TRUE(sign_in_idle());
  runner.settle();
}

// "Try Vulkan?" while the save of the choice is slow: every push from the
// event's own on, and after the save landed, carries the offered API, so the
// retry the panel starts (once its update check ends) uses it.
TEST_F(SessionContextTest, TheOfferedApiReachesThePanelBeforeItsSaveLands) {
  // Index of the first push that can belong to the event; the loop below checks from there on.
  const auto before = panel.pushes.size();
  home().session.on_game_panel_event({GamePanelEvent::GraphicsApiChosen{core::GraphicsApi::Vulkan}});
  ASSERT_TRUE(state().save_in_flight);
  home().session.sync_session_context();  // any change meanwhile pushes again
  ASSERT_GT(panel.pushes.size(), before);
  for (std::size_t i = before; i < panel.pushes.size(); ++i) {
    EXPECT_EQ(panel.pushes[i].graphics_api, core::GraphicsApi::Vulkan) << "push " << i;
  }
  // The stored preferences do not have the choice yet, so the pushes above must have taken it from
  // the latest, unsaved ones.
  EXPECT_EQ(state().preferences.graphics_api, std::nullopt) << "not saved yet";

  ASSERT_TRUE(settle_until([this] { return !state().save_in_flight; }));
  EXPECT_EQ(state().preferences.graphics_api, core::GraphicsApi::Vulkan);
  EXPECT_EQ(panel.pushes.back().graphics_api, core::GraphicsApi::Vulkan);
}

}  // namespace
}  // namespace tavrin::launcher::ui
