/*
 * Checks the account registry, the instances registry and the one-shot channel, using real brokers
 * with a fake account link behind them and a clock the tests move by hand. A typical test takes a
 * hold, claims a broker through it, ends the hold, and reads the entry's state back as a number
 * from 0 (none) to 3 (closing). Where one caller must wait for another, a second thread makes the
 * call and a short timeout shows it still waiting.
 */
#include "core/game/game_sessions.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/game/channel.h"
#include "core/game/fake_account_link_test.h"
#include "core/game/token_broker.h"
#include "testing/fake_clock.h"

namespace tavrin::core::game {
namespace {

using namespace std::chrono_literals;

struct SessionsFixture {
  SessionsFixture() : link(std::make_shared<FakeAccountLink>(clock)) {}

  // Starts from a session with no lifetime left and refreshes it once, so the registry receives a
  // broker whose token came from the link. A test that needs a particular token must therefore
  // script it before the claim.
  std::shared_ptr<TokenBroker> broker() {
    auto made = std::make_shared<TokenBroker>(link->fresh("", 0s), link, clock, refresh_jitter,
                                              [](const BrokerStatus&) {});
    EXPECT_TRUE(made->refresh_game_token());
    return made;
  }
  MakeBroker maker(int* calls = nullptr) {
    return [this, calls]() -> std::expected<std::shared_ptr<TokenBroker>, LaunchError> {
      if (calls) ++*calls;
      return broker();
    };
  }

  testing::FakeClock clock;
  std::shared_ptr<FakeAccountLink> link;
  GameSessions sessions;
};

TEST(GameSessionsTest, AnAccountGoesFromHeldToRunningToClosingToGone) {
  SessionsFixture f;
  EXPECT_EQ(f.sessions.game_session_status("a"), 0);
  auto hold = f.sessions.hold_game_session("a");
  ASSERT_TRUE(hold);
  EXPECT_EQ(f.sessions.game_session_status("a"), 1);
  ASSERT_TRUE(f.sessions.claim_broker(*hold, f.maker()));
  EXPECT_EQ(f.sessions.game_session_status("a"), 2);

  // This was the only use of a running entry, so it turns closing, its broker stops and the still
  // live token's session comes back. The entry stays at 3 while end owns the ticket.
  auto end = end_game_session_hold(std::move(*hold));
  ASSERT_TRUE(end.ticket);
  ASSERT_TRUE(end.last_session);
  EXPECT_TRUE(end.ticket->broker()->stopped());
  EXPECT_EQ(f.sessions.game_session_status("a"), 3);
  // A closing account refuses starts until the panel removes it.
  EXPECT_FALSE(f.sessions.hold_game_session("a"));
  remove_game_session(std::move(*end.ticket));
  EXPECT_EQ(f.sessions.game_session_status("a"), 0);
  EXPECT_TRUE(f.sessions.hold_game_session("a"));
}

TEST(GameSessionsTest, TwoGamesShareOneBrokerUntilTheLastExits) {
  SessionsFixture f;
  int made = 0;
  auto first = f.sessions.hold_game_session("a");
  auto second = f.sessions.hold_game_session("a");
  auto broker_one = f.sessions.claim_broker(*first, f.maker(&made));
  auto broker_two = f.sessions.claim_broker(*second, f.maker(&made));
  ASSERT_TRUE(broker_one && broker_two);
  EXPECT_EQ(*broker_one, *broker_two);
  EXPECT_EQ(made, 1);

  // Two uses drop to one here, so there is no ticket and the shared broker keeps serving the
  // second game.
  auto first_end = end_game_session_hold(std::move(*first));
  EXPECT_FALSE(first_end.ticket);
  EXPECT_FALSE((*broker_one)->stopped());
  EXPECT_EQ(f.sessions.game_session_status("a"), 2);
  auto second_end = end_game_session_hold(std::move(*second));
  ASSERT_TRUE(second_end.ticket);
  EXPECT_TRUE((*broker_one)->stopped());
}

TEST(GameSessionsTest, AFailedFirstRefreshLeavesTheEntryHeldForTheNextLaunch) {
  SessionsFixture f;
  auto hold = f.sessions.hold_game_session("a");
  // A maker that fails must not mark the entry running: the status stays 1, and the same hold can
  // claim again.
  auto failed = f.sessions.claim_broker(*hold, [] {
    return std::expected<std::shared_ptr<TokenBroker>, LaunchError>(
        std::unexpected(LaunchError(AuthError(AuthError::Network{}))));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(f.sessions.game_session_status("a"), 1);
  EXPECT_TRUE(f.sessions.claim_broker(*hold, f.maker()));
  // The held entry's last release removes it without a ticket.
  auto other = f.sessions.hold_game_session("b");
  EXPECT_FALSE(end_game_session_hold(std::move(*other)).ticket);
  EXPECT_EQ(f.sessions.game_session_status("b"), 0);
}

TEST(GameSessionsTest, ConcurrentLaunchesWaitForTheOneMakingTheBroker) {
  SessionsFixture f;
  auto first = f.sessions.hold_game_session("a");
  auto second = f.sessions.hold_game_session("a");
  // making tells that the first claim is inside its maker, and release lets it out. Without the
  // wait on making, the second claim could win the race and run its own maker, and made would not
  // stay 0.
  std::promise<void> making;
  std::promise<void> release;
  auto slow_maker = [&]() -> std::expected<std::shared_ptr<TokenBroker>, LaunchError> {
    making.set_value();
    release.get_future().wait();
    return f.broker();
  };
  auto first_claim =
      std::async(std::launch::async, [&] { return f.sessions.claim_broker(*first, slow_maker); });
  making.get_future().wait();
  int made = 0;
  auto second_claim =
      std::async(std::launch::async, [&] { return f.sessions.claim_broker(*second, f.maker(&made)); });
  EXPECT_EQ(second_claim.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  auto a = first_claim.get();
  auto b = second_claim.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(made, 0);
}

TEST(GameSessionsTest, DroppedHoldsAndTicketsNeverLeaveAnAccountStuck) {
  SessionsFixture f;
  {
    // Leaving the block drops the hold without ending it. That gives up the last use, and as no
    // one takes over the closing entry, it is removed: the status falls from 2 to 0 without
    // remove_game_session.
    auto hold = f.sessions.hold_game_session("a");
    ASSERT_TRUE(f.sessions.claim_broker(*hold, f.maker()));
  }
  EXPECT_EQ(f.sessions.game_session_status("a"), 0);
}

TEST(GameSessionsTest, ANewSignInIsStoredOnlyWhileTheAccountDoesNotPlay) {
  SessionsFixture f;
  AccountSession signed_in = f.link->fresh("new", 300s);
  signed_in.refresh_token = "new-refresh";
  auto stored = f.sessions.save_account_unless_playing(*f.link, signed_in);
  ASSERT_TRUE(stored);
  EXPECT_EQ(f.link->stored_tokens(), std::vector<std::string>{"new"});

  // The hold is taken under the session's own subject, the key by which a sign-in is matched to a
  // playing account. A held entry is enough to refuse; no broker is needed.
  auto hold = f.sessions.hold_game_session(signed_in.subject);
  auto refused = f.sessions.save_account_unless_playing(*f.link, signed_in);
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().is<SignInError::AlreadySignedIn>());
  EXPECT_EQ(refused.error().get<SignInError::AlreadySignedIn>()->name, "Ana");
  EXPECT_EQ(f.link->stored_tokens(), std::vector<std::string>{"new"});
}

TEST(GameSessionsTest, FlagsComeOnlyFromARunningSession) {
  SessionsFixture f;
  EXPECT_EQ(f.sessions.game_session_flags("sub-1"), std::nullopt);
  auto hold = f.sessions.hold_game_session("sub-1");
  EXPECT_EQ(f.sessions.game_session_flags("sub-1"), std::nullopt);
  f.link->script({f.link->fresh("staff-token", 300s)});
  ASSERT_TRUE(f.sessions.claim_broker(*hold, f.maker()));
  auto flags = f.sessions.game_session_flags("sub-1");
  ASSERT_TRUE(flags);
  EXPECT_TRUE(flags->accounts.test(2));
}

TEST(GameSessionsTest, PeekingAtFlagsNeverRefreshes) {
  SessionsFixture f;
  auto hold = f.sessions.hold_game_session("sub-1");
  EXPECT_EQ(f.sessions.peek_game_session_flags("sub-1"), std::nullopt);
  f.link->script({f.link->fresh("staff-token", 300s)});
  ASSERT_TRUE(f.sessions.claim_broker(*hold, f.maker()));
  // Read after the claim, since making the broker already refreshed once. From here the count must
  // stand still, even when the second peek finds the token expired (270 s + 60 s is past its 300
  // s).
  const int refreshes = f.link->refresh_count();

  // 30 s left: a game's request would refresh now, a peek does not.
  f.clock.advance(270s);
  auto flags = f.sessions.peek_game_session_flags("sub-1");
  ASSERT_TRUE(flags);
  EXPECT_TRUE(flags->accounts.test(2));
  f.clock.advance(60s);  // expired
  EXPECT_EQ(f.sessions.peek_game_session_flags("sub-1"), std::nullopt);
  EXPECT_EQ(f.link->refresh_count(), refreshes);
}

TEST(OneShotTest, PollingAndBoundedWaitsNeverBlockPastTheirLimit) {
  auto [sender, receiver] = one_shot<int>();
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
  EXPECT_EQ(receiver.receive_for(0ms), std::nullopt);
  EXPECT_FALSE(receiver.finished());
  EXPECT_TRUE(sender.send(7));
  // finished is true as soon as the value was sent, before anyone takes it. The first take empties
  // the channel, so the next gives nothing.
  EXPECT_TRUE(receiver.finished());
  EXPECT_EQ(receiver.try_receive(), 7);
  EXPECT_EQ(receiver.try_receive(), std::nullopt);

  auto [dropped, waiting] = one_shot<int>();
  { auto gone = std::move(dropped); }
  EXPECT_TRUE(waiting.finished());
  EXPECT_EQ(waiting.receive_for(1h), std::nullopt);  // the sender is gone: no wait
}

TEST(GameInstancesTest, QuittingRefusesStartsAndAClosingAccountGivesItsCountBack) {
  SessionsFixture f;
  GameInstances instances;
  auto admitted = reserve_game_start(instances, f.sessions, "a");
  ASSERT_TRUE(admitted);
  EXPECT_EQ(instances.starts_in_flight(), 1u);
  ASSERT_TRUE(f.sessions.claim_broker(*admitted, f.maker()));
  // end stays in scope so that its ticket keeps the account closing for the next reservation.
  auto end = end_game_session_hold(std::move(*admitted));
  instances.finish_instance_start();

  // The start is counted before the hold is refused, so the refusal must take the count from 1
  // back to 0; one left over would keep a later quit waiting.
  auto closing = reserve_game_start(instances, f.sessions, "a");
  ASSERT_FALSE(closing);
  EXPECT_TRUE(closing.error().is<StartError::Closing>());
  EXPECT_EQ(instances.starts_in_flight(), 0u);

  instances.set_closing();
  auto quitting = reserve_game_start(instances, f.sessions, "b");
  ASSERT_FALSE(quitting);
  EXPECT_TRUE(quitting.error().is<StartError::Quitting>());
  // Quitting is checked before the session is touched, so no entry appears for this account.
  EXPECT_EQ(f.sessions.game_session_status("b"), 0);
}

TEST(GameInstancesTest, QuitWaitsForStartsInFlightThenStopsEveryBroker) {
  SessionsFixture f;
  GameInstances instances;
  auto admitted = reserve_game_start(instances, f.sessions, "a");
  ASSERT_TRUE(admitted);
  auto broker = f.sessions.claim_broker(*admitted, f.maker());
  ASSERT_TRUE(broker);
  instances.set_closing();

  auto closing = std::async(std::launch::async, [&] { instances.end_all_game_sessions(f.sessions); });
  EXPECT_EQ(closing.wait_for(50ms), std::future_status::timeout);
  // Registering moves the start out of flight (1 to 0), which lets the quit go on. The slot never
  // got a runtime, so the quit also has to cope with an empty one.
  instances.register_instance(7, std::make_shared<RuntimeSlot>());
  EXPECT_EQ(closing.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE((*broker)->stopped());
  EXPECT_EQ(instances.instance_count(), 0u);
  // Entries stay for their games' exits.
  EXPECT_EQ(f.sessions.game_session_status("a"), 2);
}

}  // namespace
}  // namespace tavrin::core::game
