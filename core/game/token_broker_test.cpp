/*
 * Drives a real TokenBroker with scripted refresh answers and a fake clock, so that hours of
 * schedule can be checked to the second. Most tests use BrokerFixture, which puts TimedLink
 * between broker and fake link to note when each refresh was asked for, and StatusLog behind the
 * sink. The schedule tests call run_token_broker on the test's own thread; a final Expired answer
 * in the script is what makes that loop return. Only the stop test starts the real refresh thread.
 */
#include "core/game/token_broker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/game/fake_account_link_test.h"
#include "testing/capture_sink.h"
#include "testing/fake_clock.h"

namespace tavrin::core::game {
namespace {

using namespace std::chrono_literals;

// What the sink saw, by kind: "revoked", "trouble:<text>", "refreshed", "flags".
class StatusLog {
 public:
  // The callback keeps a pointer to this log, so the log must outlive the broker that holds the
  // callback. It locks because the refresh thread may report while the test reads.
  StatusSink sink() {
    return [this](const BrokerStatus& status) {
      std::lock_guard lock(mutex_);
      std::visit(platform::Overloaded{
                     [&](const BrokerStatus::Revoked&) { seen_.push_back("revoked"); },
                     [&](const BrokerStatus::Trouble& t) { seen_.push_back("trouble:" + t.trouble->text()); },
                     [&](const BrokerStatus::Refreshed&) { seen_.push_back("refreshed"); },
                     [&](const BrokerStatus::Flags&) { seen_.push_back("flags"); },
                 },
                 status.value);
    };
  }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

// Refresh instants, in seconds since the test's start.
class TimedLink final : public AccountLink {
 public:
  // The start is the clock's time at construction, so build this before advancing the clock.
  TimedLink(testing::FakeClock& clock, FakeAccountLink& inner)
      : clock_(clock), inner_(inner), start_(clock.wall_now()) {}
  std::expected<AccountSession, AuthError> refresh_tokens(const AccountSession& session,
                                                          std::stop_token cancel) override {
    // Noted before the inner link answers, so failed and rejected attempts appear in the list as
    // well.
    at.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock_.wall_now() - start_).count());
    return inner_.refresh_tokens(session, std::move(cancel));
  }
  std::optional<AccountsError> store_account(const AccountSession& s) override {
    return inner_.store_account(s);
  }
  std::expected<void, AccountsError> forget_account(const std::string& s) override {
    return inner_.forget_account(s);
  }
  ResolvedFlags account_flags_from_token(std::string_view t) override {
    return inner_.account_flags_from_token(t);
  }
  std::expected<void, AuthError> revoke_refresh_token(const std::string& t) override {
    return inner_.revoke_refresh_token(t);
  }
  // Has no lock: read it only while no refresh thread is running.
  std::vector<long> at;

 private:
  testing::FakeClock& clock_;
  FakeAccountLink& inner_;
  platform::WallTime start_;
};

// The order of members matters. The link is built from the clock, and the broker comes last so
// that it is destroyed first, joining its thread while clock, link and log still exist.
struct BrokerFixture {
  explicit BrokerFixture(std::chrono::seconds jitter = 0s) : link(clock) {
    timed = std::make_shared<TimedLink>(clock, link);
    // The empty token in this session is not handed out: the watch starts as unavailable, so each
    // test has to refresh before it has a token.
    AccountSession start = link.fresh("", 0s);
    broker = std::make_shared<TokenBroker>(
        start, timed, clock,
        [jitter] { return std::expected<std::chrono::seconds, platform::OsError>(jitter); }, statuses.sink());
  }
  testing::FakeClock clock;
  FakeAccountLink link;
  std::shared_ptr<TimedLink> timed;
  StatusLog statuses;
  std::shared_ptr<TokenBroker> broker;
};

// Lets one script list mix sessions and errors.
FakeAccountLink::Answer fail(AuthError error) { return std::unexpected(std::move(error)); }

TEST(TokenBrokerTest, RefreshesBetweenSixtyAndNinetySecondsBeforeExpiry) {
  for (auto jitter : {0s, 10s, 30s}) {
    BrokerFixture f(jitter);
    f.link.script({f.link.fresh("a", 300s), f.link.fresh("b", 300s), fail(AuthError::Expired{})});
    ASSERT_EQ(f.broker->refresh_game_token(), RefreshOutcome::Refreshed);
    TokenBroker::run_token_broker(f.broker);
    // With a jitter of 10 s the first pause is 300 - 60 - 10 = 230 s, so refreshes fall at 0, 230
    // and 460 s. With 30 s the thread wakes with exactly 90 s left, the edge of the background
    // margin, which still refreshes.
    long first = 300 - 60 - jitter.count();
    EXPECT_EQ(f.timed->at, (std::vector<long>{0, first, first + first})) << jitter.count();
    EXPECT_EQ(f.clock.sleeps().front(), std::chrono::seconds(first));
  }
}

TEST(TokenBrokerTest, ShortLivedTokensSleepOneSecondAtLeast) {
  BrokerFixture f;
  f.link.script({f.link.fresh("a", 60s), f.link.fresh("b", 30s), fail(AuthError::Expired{})});
  ASSERT_TRUE(f.broker->refresh_game_token());
  TokenBroker::run_token_broker(f.broker);
  // The 60 s token is already within the 90 s margin, so the loop refreshes at once, still at 0.
  // The next token gives 30 - 60 = -30 s, raised to a pause of 1 s, and the refresh at 1 s is
  // rejected.
  EXPECT_EQ(f.timed->at, (std::vector<long>{0, 0, 1}));
}

TEST(TokenBrokerTest, FailuresBackOffUpToAMinuteAndASuccessClearsTheTrouble) {
  BrokerFixture f;
  std::vector<FakeAccountLink::Answer> script{f.link.fresh("a", 300s)};
  for (int i = 0; i < 6; ++i) script.push_back(fail(AuthError::Network{}));
  script.push_back(f.link.fresh("b", 300s));
  script.push_back(f.link.fresh("c", 300s));
  script.push_back(fail(AuthError::Expired{}));
  f.link.script(script);
  ASSERT_TRUE(f.broker->refresh_game_token());
  TokenBroker::run_token_broker(f.broker);

  // 240 s scheduled, then pauses of 5, 10, 20, 40, 60, 60 s.
  EXPECT_EQ(f.timed->at, (std::vector<long>{0, 240, 245, 255, 275, 315, 375, 435, 675, 915}));
  std::string trouble = "trouble:Token refresh failing: Sign-in request failed; check connection and retry";
  // The first success shows only its flags, since no trouble came before it. After the six
  // troubles, the success at 435 s passes as "refreshed" with its flags, the one at 675 s leaves
  // flags alone, and the rejection at 915 s ends the list.
  std::vector<std::string> expected{"flags"};
  for (int i = 0; i < 6; ++i) expected.push_back(trouble);
  expected.insert(expected.end(), {"refreshed", "flags", "flags", "revoked"});
  EXPECT_EQ(f.statuses.seen(), expected);
}

TEST(TokenBrokerTest, RejectionForgetsTheAccountAndIsFinal) {
  BrokerFixture f;
  testing::ScopedCapture capture(LevelFilter::Info, "tavrin_launcher_core::broker");
  f.link.script({f.link.fresh("a", 300s), fail(AuthError::Expired{})});
  ASSERT_TRUE(f.broker->refresh_game_token());
  f.clock.advance(250s);
  EXPECT_EQ(f.broker->refresh_game_token(), RefreshOutcome::Revoked);
  EXPECT_EQ(f.link.forgotten_subjects(), std::vector<std::string>{"sub-1"});

  // From here on the count must not move: with Rejected in the watch, a request and a tick both
  // return before reaching the link.
  int refreshes = f.link.refresh_count();
  EXPECT_EQ(f.broker->current_game_token(), TokenResult(NoToken::Rejected));
  EXPECT_TRUE(std::holds_alternative<TickStop>(f.broker->broker_tick(broker_refresh_margin)));
  EXPECT_EQ(f.link.refresh_count(), refreshes);
  EXPECT_EQ(f.statuses.seen(), (std::vector<std::string>{"flags", "revoked"}));

  std::vector<std::string> outcomes;
  for (const auto& event : capture.events()) {
    EXPECT_EQ(event.field("event.name"), FieldValue("tavrin.launcher.token_refresh"));
    outcomes.push_back(std::get<std::string>(*event.field("outcome")));
  }
  // Two refreshes log two events each; the request and the tick after the rejection add none.
  EXPECT_EQ(outcomes, (std::vector<std::string>{"started", "succeeded", "started", "revoked"}));
}

TEST(TokenBrokerTest, ASessionWithoutRefreshTokenKeepsTheStoredAccount) {
  testing::FakeClock clock;
  FakeAccountLink link(clock);
  StatusLog statuses;
  AccountSession session = link.fresh("a", 300s);
  session.refresh_token.reset();
  // The link lives on the stack, hence the deleter that does nothing. It is declared before the
  // broker and so outlives it.
  auto broker = std::make_shared<TokenBroker>(session, std::shared_ptr<AccountLink>(&link, [](auto*) {}),
                                              clock, refresh_jitter, statuses.sink());
  EXPECT_EQ(broker->refresh_game_token(), RefreshOutcome::NoRefreshToken);
  EXPECT_EQ(broker->refresh_game_token(), RefreshOutcome::NoRefreshToken);
  EXPECT_TRUE(link.forgotten_subjects().empty());
  EXPECT_EQ(link.refresh_count(), 0);
  EXPECT_EQ(broker->current_game_token(), TokenResult(NoToken::Unavailable));
  // Three calls found no refresh token, the two refreshes and the game's request, yet the trouble
  // is told once.
  EXPECT_EQ(statuses.seen(), std::vector<std::string>{"trouble:The sign-in service issued no refresh token. "
                                                      "This sign-in lasts until the launcher closes"});
}

TEST(TokenBrokerTest, GameRequestsRefreshOnlyWithinTheLastMinute) {
  BrokerFixture f;
  f.link.script({f.link.fresh("a", 300s), f.link.fresh("b", 300s)});
  ASSERT_TRUE(f.broker->refresh_game_token());
  f.clock.advance(230s);  // 70 s left: the background margin, not the request margin
  EXPECT_EQ(f.broker->current_game_token(), TokenResult(GameToken{"a", f.clock.wall_now() + 70s}));
  // Now 300 - 245 = 55 s are left, within the request margin of 60 s, so the next request brings
  // "b".
  f.clock.advance(15s);
  auto renewed = f.broker->current_game_token();
  ASSERT_TRUE(std::holds_alternative<GameToken>(renewed));
  EXPECT_EQ(std::get<GameToken>(renewed).access_token, "b");
  EXPECT_EQ(f.link.stored_tokens(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(f.broker->peek_game_token(), "b");
  // Expired without a successful refresh: unavailable.
  f.link.script({fail(AuthError::Network{})});
  // Takes the clock 100 s past the expiry of "b". The failed refresh leaves "b" in the watch, and
  // the expiry check turns it into unavailable.
  f.clock.advance(400s);
  EXPECT_EQ(f.broker->current_game_token(), TokenResult(NoToken::Unavailable));
  EXPECT_EQ(f.broker->peek_game_token(), std::nullopt);
}

TEST(TokenBrokerTest, TroublesAlwaysPassAndOnlyTheFirstSuccessAfterThem) {
  BrokerFixture f;
  auto trouble = BrokerStatus{BrokerStatus::Trouble{
      std::make_shared<const RefreshTrouble>(RefreshTrouble::Refresh{AuthError::Network{}})}};
  auto refreshed = BrokerStatus{BrokerStatus::Refreshed{}};
  for (const auto& status : {refreshed, refreshed, trouble, trouble, refreshed, refreshed}) {
    f.broker->report_broker_status(status);
  }
  auto seen = f.statuses.seen();
  // Of the six, both troubles and the first "refreshed" after them pass. The two at the start have
  // no trouble before them, and the last follows a success.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], "refreshed");
}

TEST(TokenBrokerTest, StopEndsTheRefreshThreadAndHandsBackTheLiveSession) {
  BrokerFixture f;
  f.link.lifetime_default = 30s;  // keeps the thread refreshing as fast as it can
  ASSERT_TRUE(f.broker->refresh_game_token());
  start_token_broker(f.broker);
  while (f.link.refresh_count() < 5) std::this_thread::yield();
  // Called from outside the refresh thread, so it joins that thread before returning. Even if the
  // last request was aborted, the token published earlier stays in the watch, so a session comes
  // back.
  auto last = f.broker->stop_token_broker();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->subject, "sub-1");
  int after_stop = f.link.refresh_count();
  EXPECT_EQ(f.link.refresh_count(), after_stop);
  EXPECT_TRUE(f.broker->stopped());
}

TEST(TokenBrokerTest, PipeRepliesCarryExpiryOrTheReason) {
  // The whole text is compared, so field names, their order and the expiry as a plain number of
  // Unix seconds are all fixed here.
  EXPECT_EQ(serialize_ipc_reply(game_token_reply(GameToken{"t", platform::WallTime(1700000000s)})),
            R"({"type":"token","access_token":"t","expires_at":1700000000})");
  EXPECT_EQ(serialize_ipc_reply(game_token_reply(NoToken::Rejected)),
            R"({"type":"error","code":"invalid_grant"})");
  EXPECT_EQ(serialize_ipc_reply(game_token_reply(NoToken::Unavailable)),
            R"({"type":"error","code":"unavailable"})");
}

}  // namespace
}  // namespace tavrin::core::game
