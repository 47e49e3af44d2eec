/*
 * Checks the token rules against a fake clock and a fake identity service, so expiry is tested to
 * the millisecond without waiting. The first tests build sessions by hand and look at both the
 * answer and the slot. The fixture at the end stores a real account record first, because renewal
 * starts from what the accounts store holds.
 */
#include "launcher/services/report_token_check.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/fake_identity_service.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::services {
namespace {

using namespace std::chrono_literals;
using bugreport::ReportToken;

// A session of "acct-1" with `left` of its 300 s lifetime remaining.
core::auth::AccountSession session_with(const testing::FakeClock& clock, platform::Duration left) {
  // The remaining life is set by backdating the sign-in: 61 s left means it was obtained 239 s
  // ago.
  return {.subject = "acct-1",
          .display_name = "Alice",
          .access_token = "access-1",
          .refresh_token = "refresh-1",
          .lifetime = 300s,
          .obtained = clock.steady_now() - (300s - left)};
}

TEST(CheckReportToken, AnswersInTheOrderOfItsRules) {
  testing::FakeClock clock;
  // One second either side of the rule: 61 s passes the 60 s margin, while exactly 60 s already
  // counts as stale.
  const auto fresh = session_with(clock, 61s);
  const auto stale = session_with(clock, 60s);
  const struct {
    const char* name;
    ReportTokenSituation situation;
    // The rows set more flags than their answer needs, which pins the order of the rules. A
    // missing session wins over can_renew, a fresh token wins over a running sign-in or game, and
    // a running sign-in wins over a running game.
    ReportTokenCheck answer;
  } cases[] = {
      {"signed out", {.can_renew = true}, TokenRefused{"report-token-sign-in-first"}},
      {"fresh", {.session = &fresh, .sign_in_running = true, .game_running = true}, TokenReady{"access-1"}},
      {"stale, signing in",
       {.session = &stale, .sign_in_running = true, .game_running = true, .can_renew = true},
       TokenRefused{"report-token-busy"}},
      {"stale, game runs",
       {.session = &stale, .game_running = true, .can_renew = true},
       TokenRefused{"report-token-game-running"}},
      {"stale, renewable", {.session = &stale, .can_renew = true}, TokenNeedsRenewal{}},
      {"stale, nothing to renew with", {.session = &stale}, TokenRefused{"report-token-sign-in-again"}},
  };
  for (const auto& c : cases) {
    // A new slot per row, so a token stored by the fresh row can't satisfy a later one.
    bugreport::ReportTokenSlot slot(clock);
    EXPECT_EQ(check_report_token(c.situation, clock, slot), c.answer) << c.name;
    // The slot must hold a token exactly when the answer is TokenReady; refusals and the renewal
    // request store nothing.
    EXPECT_EQ(slot.current().has_value(), std::holds_alternative<TokenReady>(c.answer)) << c.name;
  }
}

// 61 s left minus the 60 s margin stores a life of 1 s. The token is still there after 999 ms and
// gone at exactly 1 s.
TEST(CheckReportToken, StoresTheTokenForWhatIsLeftBeyondItsMargin) {
  testing::FakeClock clock;
  bugreport::ReportTokenSlot slot(clock);
  const auto fresh = session_with(clock, 61s);
  ASSERT_EQ(check_report_token({.session = &fresh}, clock, slot), ReportTokenCheck(TokenReady{"access-1"}));
  clock.advance(999ms);
  EXPECT_EQ(slot.current(), (ReportToken{"acct-1", "access-1"}));
  clock.advance(1ms);
  EXPECT_EQ(slot.current(), std::nullopt);

  // The session push keeps 30 s back; at 30 s left the slot stays as it was.
  const auto pushed = session_with(clock, 45s);
  // 45 s left minus 30 s gives 15 s, hence present after 14 s and gone one second later.
  EXPECT_TRUE(remember_session_report_token(pushed, session_push_margin, clock, slot));
  clock.advance(14s);
  EXPECT_TRUE(slot.current().has_value());
  clock.advance(1s);
  EXPECT_FALSE(slot.current().has_value());
  EXPECT_FALSE(remember_session_report_token(session_with(clock, 30s), session_push_margin, clock, slot));
  EXPECT_FALSE(slot.current().has_value());
}

// Members are built in declaration order, and later ones use earlier ones: the identity service
// and the slot take the clock, the client takes the service's configuration, and the coordinator
// takes the accounts store. Keep that order when adding members.
class RenewReportToken : public ::testing::Test {
 protected:
  void SetUp() override {
    identity.set_account({.sub = "acct-1", .name = "Alice", .email = std::nullopt});
    // The refresh token has to come from the fake service, since renewal presents it there; the
    // access token "old" must not turn up in the slot afterwards.
    core::auth::AccountSession signed_in{.subject = "acct-1",
                                         .display_name = "Alice",
                                         .access_token = "old",
                                         .refresh_token = identity.issue_refresh_token(),
                                         .lifetime = 300s,
                                         .obtained = clock.steady_now()};
    ASSERT_TRUE(core::auth::store_account(*accounts, signed_in, clock));
  }
  core::StoredAccount saved() const { return {"acct-1", "Alice", 0}; }

  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeIdentityService identity{clock};
  core::auth::AuthClient client =
      *core::auth::new_auth_client(identity.auth_config(), identity.client_options());
  std::shared_ptr<core::auth::AccountsStore> accounts = std::make_shared<core::auth::AccountsStore>(
      dir / "accounts.json",
      std::make_shared<platform::LazyCredentialStore>(std::make_shared<platform::MemoryCredentialStore>()));
  core::auth::RefreshCoordinator refreshes{accounts};
  bugreport::ReportTokenSlot slot{clock};
};

TEST_F(RenewReportToken, StoresTheNewTokenForItsLifetimeLessAMinute) {
  // 100 s minus the 60 s margin leaves 40 s, so the slot is empty once the clock has moved by 40
  // s.
  identity.set_expires_in(100);
  auto renewed = renew_report_token(*accounts, client, refreshes, saved(), clock, slot);
  ASSERT_TRUE(renewed);
  EXPECT_TRUE(identity.access_token_valid(renewed->access_token));
  EXPECT_EQ(slot.current(), (ReportToken{"acct-1", renewed->access_token}));
  clock.advance(40s);
  EXPECT_EQ(slot.current(), std::nullopt);

  // A lifetime under a minute is stored already expired.
  identity.set_expires_in(50);
  // 50 s minus 60 s is negative and is clamped to zero. The renewal still succeeds and returns a
  // session, but the slot offers no token.
  ASSERT_TRUE(renew_report_token(*accounts, client, refreshes, saved(), clock, slot));
  EXPECT_EQ(slot.current(), std::nullopt);
}

TEST_F(RenewReportToken, AFailedRenewalIsOneRefusalAndLeavesTheSlot) {
  auto unknown = saved();
  // SetUp stored nothing under this subject, so resuming the account fails and the slot stays as
  // empty as it began.
  unknown.sub = "acct-without-secret";
  EXPECT_EQ(renew_report_token(*accounts, client, refreshes, unknown, clock, slot),
            std::unexpected(TokenRefused{renew_failed_message}));
  EXPECT_EQ(slot.current(), std::nullopt);
}

}  // namespace
}  // namespace tavrin::launcher::services
