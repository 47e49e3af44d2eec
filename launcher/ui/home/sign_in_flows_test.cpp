/*
 * Drives the launcher's sign-in flows from button press to final message against a scripted
 * identity service and recorded windows, panel pushes and token slots. A test usually scripts the
 * service or windows, calls make(), starts a flow and waits on sign_in_idle() before it reads the
 * message, the session and the saved accounts. Tests about races instead hold back at chosen
 * points with settle_until() and the wait_for calls, so that a Cancel or an account change lands
 * between the background work and its result.
 */
#include "launcher/ui/home/sign_in_flows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/auth/profile.h"
#include "launcher/ui/home/home_fixture_test.h"

namespace tavrin::launcher::ui {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::DevicePoll;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class SignInFlowsTest : public testing::HomeFixture {
 protected:
  // Alice is who the service signs in unless a test sets another account, which is why many checks
  // below expect her subject and name.
  void SetUp() override {
    identity.set_account({.sub = "alice", .name = "Alice", .email = "alice@example.org"});
  }

  // Counts from the start of the test, so cases that share one test subtract the number seen
  // before they began.
  std::size_t revocations() const { return identity.requests("/oauth2/revoke").size(); }
};

TEST_F(SignInFlowsTest, DeviceCodeSignInStoresTheAccountAndClosesItsWindow) {
  make();
  home().sign_in.start_code_sign_in();
  EXPECT_EQ(message(), "sign-in-requesting-code");
  ASSERT_TRUE(state().sign_in_task);
  EXPECT_TRUE(panel.pushes.back().sign_in_running);

  // A second press while the flow runs changes nothing.
  const auto id = state().sign_in_task->id;
  home().sign_in.start_code_sign_in();
  home().sign_in.start_browser_sign_in();
  // A restarted flow would also leave a task set; only the unchanged id shows that neither press
  // replaced the first one.
  EXPECT_EQ(state().sign_in_task->id, id);

  ASSERT_TRUE(sign_in_idle());
  // The opening count stays after the window is gone, whereas the code is there only while the
  // window shows it; together they prove one opening and one close.
  EXPECT_EQ(windows.device_opened, 1);
  EXPECT_FALSE(windows.device_code) << "the window closes when the flow ends";
  EXPECT_EQ(message(), "");
  ASSERT_TRUE(state().session);
  EXPECT_EQ(state().session->subject, "alice");
  EXPECT_THAT(saved_subjects(), ElementsAre("alice"));
  ASSERT_EQ(state().saved_accounts.size(), 1u);
  ASSERT_TRUE(panel.pushes.back().sign_in);
  EXPECT_EQ(panel.pushes.back().sign_in->session.subject, "alice");
  EXPECT_FALSE(panel.pushes.back().sign_in_running);
  // Checked fatally because back() on an empty container is undefined.
  ASSERT_FALSE(tokens.remembered.empty());
  EXPECT_EQ(tokens.remembered.back().subject, "alice");
}

TEST_F(SignInFlowsTest, BrowserSignInCompletesThroughTheLoopbackListener) {
  make();
  home().sign_in.start_browser_sign_in();
  EXPECT_EQ(message(), "sign-in-browser-wait");
  approve_in_browser();
  ASSERT_TRUE(sign_in_idle());
  EXPECT_EQ(message(), "");
  ASSERT_TRUE(state().session);
  EXPECT_EQ(state().session->subject, "alice");
  EXPECT_THAT(saved_subjects(), ElementsAre("alice"));
}

TEST_F(SignInFlowsTest, CancelOrClosingTheWindowEndsAWaitingFlowAsCancelled) {
  for (const bool close_window : {false, true}) {
    SCOPED_TRACE(close_window ? "window closed" : "cancel pressed");
    // Each pass begins with fresh window records and its own make(), so the second way of
    // cancelling cannot pass on what the first left behind.
    windows = {};
    // A pending answer keeps the flow waiting for approval, so the cancel lands before there are
    // tokens to undo.
    identity.script_device_polls({DevicePoll::Pending});
    make();
    home().sign_in.start_code_sign_in();
    // The code must be on show first: before that there is no window to close, and a cancel would
    // hit the code request instead of the wait.
    ASSERT_TRUE(settle_until([&] { return windows.device_code.has_value(); }));
    if (close_window) {
      windows.close_device_window();  // the title bar's close control
    } else {
      home().sign_in.cancel_sign_in();
    }
    ASSERT_TRUE(sign_in_idle());
    EXPECT_EQ(message(), "sign-in-cancelled");
    EXPECT_FALSE(state().session);
    EXPECT_FALSE(windows.device_code);
    EXPECT_THAT(saved_subjects(), IsEmpty());
  }
}

TEST_F(SignInFlowsTest, BrowserCancelEndsTheWaitWithoutASignIn) {
  make();
  home().sign_in.start_browser_sign_in();
  // Nobody approves in the browser here, so the flow can end promptly only through this cancel.
  home().sign_in.cancel_sign_in();
  ASSERT_TRUE(sign_in_idle());
  EXPECT_EQ(message(), "sign-in-cancelled");
  EXPECT_FALSE(state().session);
}

TEST_F(SignInFlowsTest, TokensArrivingAfterCancelAreDiscardedAndRevoked) {
  make();
  home().sign_in.start_code_sign_in();
  ASSERT_TRUE(settle_until([&] { return windows.device_code.has_value(); }));
  // The service approves and the tokens are stored in the background; the
  // player presses Cancel before their answer reaches the GUI thread.
  ASSERT_TRUE(runner.wait_for_work());
  // Seeing the token request proves that the service was asked before Cancel; otherwise this would
  // only repeat the plain cancel of a waiting flow.
  ASSERT_TRUE(identity.wait_for_token_requests(1));
  home().sign_in.cancel_sign_in();
  ASSERT_TRUE(sign_in_idle());
  // Discarding the sign-in starts background work of its own to sign the account out. Without this
  // second wait the saved list and the revocation count could be read too early.
  ASSERT_TRUE(runner.wait_for_work());
  runner.settle();
  EXPECT_EQ(message(), "sign-in-cancelled");
  EXPECT_FALSE(state().session);
  EXPECT_THAT(saved_subjects(), IsEmpty());
  EXPECT_THAT(state().saved_accounts, IsEmpty()) << "the list follows once the account is signed out";
  EXPECT_EQ(revocations(), 1u);
}

// A Cancel that lands after the tokens were stored, with the accounts
// reloaded in between (as after a failed renewal, so the list may hold the
// new account already): the accounts go back to what they were when the
// sign-in started. Bob and Carol are saved, Bob first.
TEST_F(SignInFlowsTest, ACancelLandingAfterTheTokensWereStoredPutsTheAccountsBack) {
  const struct {
    const char* name;
    bool bob_active;
    std::string signing_in;
    std::vector<std::string> saved_after;
    // Revocations the case adds: 1 for Alice, who was not saved before, and 0 for Bob and Carol,
    // whose accounts stay.
    std::size_t revoked;
  } cases[] = {
      {"a new account is signed out", true, "alice", {"bob", "carol"}, 1},
      {"the active account stays signed in", true, "bob", {"bob", "carol"}, 0},
      {"a saved inactive account stays saved behind the active one", true, "carol", {"bob", "carol"}, 0},
      {"with none active, the first account stays first", false, "carol", {"bob", "carol"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before make(), so no case starts with the accounts saved by the one before it.
    std::filesystem::remove(config() / "accounts.json");
    windows = {};
    make();
    const std::size_t revoked_before = revocations();
    // A newly saved account goes to the front, so saving Carol and then Bob gives the order bob,
    // carol that every case starts from.
    save_account("carol", "Carol");
    const auto bob = save_account("bob", "Bob");
    home().sign_in.reload_accounts();
    if (c.bob_active) {
      home().sign_in.switch_account(bob);
      ASSERT_TRUE(sign_in_idle());
      ASSERT_TRUE(state().session);
    }
    ASSERT_THAT(saved_subjects(), ElementsAre("bob", "carol"));

    // Set only after Bob has been resumed, so that the new identity belongs to the sign-in under
    // test and not to the setup.
    identity.set_account({.sub = c.signing_in, .name = c.signing_in});
    // Setup may already have asked for tokens, so the wait below is for one request more than this
    // count, not for a fixed number.
    const std::size_t seen = identity.token_requests().size();
    home().sign_in.start_code_sign_in();
    ASSERT_TRUE(settle_until([&] { return windows.device_code.has_value(); }));
    // The tokens are stored in the background; the accounts are reloaded,
    // then the player's Cancel lands before the sign-in's answer.
    ASSERT_TRUE(identity.wait_for_token_requests(seen + 1));
    ASSERT_TRUE(runner.wait_for_work());
    // Shows that there is something to undo. When Carol signs in, the file now reads carol, bob,
    // and only a restored order can give bob, carol at the end.
    ASSERT_EQ(saved_subjects().front(), c.signing_in) << "stored first";
    // From here the list in memory may also hold the new account or order, so the undo has to work
    // from what was recorded when the sign-in started.
    home().sign_in.reload_accounts();
    home().sign_in.cancel_sign_in();
    ASSERT_TRUE(sign_in_idle());
    ASSERT_TRUE(runner.wait_for_work());
    runner.settle();

    EXPECT_EQ(message(), "sign-in-cancelled");
    EXPECT_EQ(saved_subjects(), c.saved_after);
    std::vector<std::string> listed;
    for (const auto& account : state().saved_accounts) listed.push_back(account.sub);
    // The file and the list on screen are compared separately, since restoring one does not by
    // itself refresh the other.
    EXPECT_EQ(listed, c.saved_after);
    EXPECT_EQ(revocations() - revoked_before, c.revoked);
    EXPECT_EQ(credentials->read_secret(core::auth::credential_service, "alice").value_or(std::nullopt),
              std::nullopt);
    if (c.bob_active) {
      ASSERT_TRUE(state().session);
      EXPECT_EQ(state().session->subject, "bob");
      // When Bob himself signs in, his stored secret is written anew, so a session kept from
      // before could hold an outdated refresh token.
      EXPECT_EQ(state().session->refresh_token,
                credentials->read_secret(core::auth::credential_service, "bob").value_or(std::nullopt))
          << "the session and the stored secret agree";
    } else {
      EXPECT_FALSE(state().session);
    }
  }
}

TEST_F(SignInFlowsTest, AnAccountWithALiveGameIsNotSignedInAgain) {
  make();
  // The hold counts as a live game for as long as this object exists, here until the test ends.
  auto hold = panel.sessions.hold_game_session("alice");
  ASSERT_TRUE(hold);
  home().sign_in.start_browser_sign_in();
  approve_in_browser();
  ASSERT_TRUE(sign_in_idle());
  EXPECT_EQ(message(), "error-already-signed-in name=Alice");
  EXPECT_FALSE(state().session);
  EXPECT_THAT(saved_subjects(), IsEmpty());
  // The refusal comes after the service has issued tokens, so the refresh token has to be revoked
  // and not merely dropped.
  EXPECT_EQ(revocations(), 1u);
}

TEST_F(SignInFlowsTest, AFailingCredentialStoreGivesASessionForThisRunOnly) {
  make({.broken_credential_store = true});
  home().sign_in.start_code_sign_in();
  ASSERT_TRUE(sign_in_idle());
  // Only the start is matched, because the reason's wording comes from the credential store.
  EXPECT_THAT(message(), StartsWith("sign-in-session-only reason=<"));
  ASSERT_TRUE(state().session);
  EXPECT_THAT(saved_subjects(), IsEmpty());
}

TEST_F(SignInFlowsTest, DeviceWindowThatCannotOpenEndsTheFlowWithItsReason) {
  // This text must come back unchanged as the reason in the final message.
  windows.device_window_failure = "no display";
  make();
  home().sign_in.start_code_sign_in();
  ASSERT_TRUE(sign_in_idle());
  EXPECT_EQ(message(), "error-sign-in-window reason=no display");
}

TEST_F(SignInFlowsTest, DeniedAndUnreachableServiceEndWithTheirMessages) {
  identity.script_device_polls({DevicePoll::Denied});
  make();
  home().sign_in.start_code_sign_in();
  ASSERT_TRUE(sign_in_idle());
  EXPECT_EQ(message(), "error-auth-denied");

  identity.queue_device_authorization_reply(tavrin::testing::Reply::with_status(503));
  // Started on the same home screen, this also shows that a denied flow leaves the job slot free
  // for the next one.
  home().sign_in.start_code_sign_in();
  ASSERT_TRUE(sign_in_idle());
  EXPECT_THAT(message(), StartsWith("error-auth"));
  // The count still includes the denied flow's window, so 1 means that the second flow opened
  // none.
  EXPECT_EQ(windows.device_opened, 1) << "no window without a code";
}

TEST_F(SignInFlowsTest, SwitchResumesASavedAccountOrRefusesWhileItsGameStarts) {
  make();
  const auto bob = save_account("bob", "Bob");
  home().sign_in.reload_accounts();

  auto hold = panel.sessions.hold_game_session("bob");
  home().sign_in.switch_account(bob);
  EXPECT_EQ(message(), "sign-in-game-busy name=Bob");
  // The refusal is immediate: no job was started, so the message could be read without waiting.
  EXPECT_FALSE(state().sign_in_task);
  // Releasing the hold is the only change before the same call is made again, so the hold alone
  // caused the refusal.
  hold.reset();

  home().sign_in.switch_account(bob);
  EXPECT_EQ(message(), "sign-in-resuming name=Bob");
  ASSERT_TRUE(sign_in_idle());
  EXPECT_EQ(message(), "");
  ASSERT_TRUE(state().session);
  EXPECT_EQ(state().session->subject, "bob");
  EXPECT_FALSE(state().session->access_token.empty());
}

TEST_F(SignInFlowsTest, ResumingAnAccountWhoseSecretIsGoneForgetsIt) {
  make();
  const auto bob = save_account("bob", "Bob");
  // Only the secret goes; accounts.json still lists Bob, so the reload keeps him and the switch
  // gets as far as looking for his secret.
  ASSERT_TRUE(credentials->delete_secret(core::auth::credential_service, "bob"));
  home().sign_in.reload_accounts();
  home().sign_in.switch_account(bob);
  ASSERT_TRUE(sign_in_idle());
  EXPECT_THAT(message(), StartsWith("error-"));
  EXPECT_FALSE(state().session);
  EXPECT_THAT(state().saved_accounts, IsEmpty());
}

TEST_F(SignInFlowsTest, SignOutForgetsTheAccountAndEmptiesItsTokenSlots) {
  make();
  home().sign_in.start_code_sign_in();
  ASSERT_TRUE(sign_in_idle());
  ASSERT_TRUE(state().session);

  // A running instance blocks the sign-out, and the session must survive the refused attempt.
  panel.instances = {"alice"};
  home().menu.run_menu_action(MenuAction::SignOut);
  EXPECT_EQ(message(), "action-sign-out-blocked");
  EXPECT_TRUE(state().session);

  panel.instances.clear();
  home().menu.run_menu_action(MenuAction::SignOut);
  EXPECT_EQ(message(), "sign-in-signing-out");
  ASSERT_TRUE(sign_in_idle());
  EXPECT_EQ(message(), "");
  EXPECT_FALSE(state().session);
  EXPECT_THAT(saved_subjects(), IsEmpty());
  // Exactly one entry: the blocked attempt above must not have emptied the slots already.
  EXPECT_THAT(tokens.forgotten, ElementsAre("alice"));
  EXPECT_EQ(revocations(), 1u);
  EXPECT_FALSE(panel.pushes.back().sign_in);
  EXPECT_EQ(tokens.uploads_enabled, false);
}

TEST_F(SignInFlowsTest, ChangingAccountEmptiesThePreviousAccountsTokenSlots) {
  make();
  home().sign_in.start_code_sign_in();
  ASSERT_TRUE(sign_in_idle());
  const auto bob = save_account("bob", "Bob");
  // The menu command names the account only by its subject, so the list has to hold Bob before he
  // is chosen.
  home().sign_in.reload_accounts();
  home().menu.choose_account({AccountCommand::Switch{"bob"}});
  ASSERT_TRUE(sign_in_idle());
  EXPECT_EQ(state().session->subject, "bob");
  EXPECT_THAT(tokens.forgotten, ElementsAre("alice"));
}

TEST_F(SignInFlowsTest, AProfileArrivingAfterTheAccountChangedIsDropped) {
  make();
  home().sign_in.start_code_sign_in();
  ASSERT_TRUE(sign_in_idle());  // the profile refresh of alice is now under way
  // Set directly instead of through a flow, so there is no wait in which Alice's refresh could be
  // applied first.
  home().sign_in.set_active_session(core::auth::session_from_account("bob", "Bob", clock));
  runner.settle();
  EXPECT_EQ(state().profile, core::auth::AccountProfile{});

  // Left alone, the same refresh does show.
  home().sign_in.set_active_session(std::nullopt);
  home().sign_in.start_code_sign_in();
  ASSERT_TRUE(sign_in_idle());
  runner.settle();
  // The counterpart to the empty profile above: it shows that the refresh does deliver data when
  // the account stays the same.
  EXPECT_TRUE(state().profile.email.has_value());
}

TEST_F(SignInFlowsTest, AnUnreadableAccountsFileKeepsTheListAndSaysSo) {
  make();
  save_account("bob", "Bob");
  home().sign_in.reload_accounts();
  ASSERT_EQ(state().saved_accounts.size(), 1u);
  // Overwritten after a good load, so the one account still listed comes from the last readable
  // file.
  tavrin::testing::write_file(accounts->accounts_path(), "{not json");
  home().sign_in.reload_accounts();
  EXPECT_EQ(state().saved_accounts.size(), 1u);
  EXPECT_THAT(message(), StartsWith("error-"));
}

TEST_F(SignInFlowsTest, WithoutASignInClientNothingStarts) {
  make({.sign_in = false});
  home().sign_in.start_code_sign_in();
  home().sign_in.start_browser_sign_in();
  home().sign_in.switch_account({"bob", "Bob", 0});
  EXPECT_FALSE(state().sign_in_task);
  // Doing nothing is silent here: no job starts and no error is shown.
  EXPECT_EQ(message(), "");
}

}  // namespace
}  // namespace tavrin::launcher::ui
