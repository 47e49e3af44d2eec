/*
 * Drives the device sign-in against a fake identity service on a virtual clock, so that long waits
 * cost no real time and the gaps between recorded token requests can be compared exactly. Scripted
 * polls and queued replies decide what the service answers, queued replies going out first. Table
 * tests build a new service and client for each row, which keeps requests of one row out of the
 * next. The last test is the exception in timing: it runs the poll on a second thread and waits in
 * real time.
 */
#include "core/auth/device_sign_in.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "core/auth/sign_in_outcome_test.h"
#include "testing/fake_clock.h"
#include "testing/fake_identity_service.h"

namespace tavrin::core::auth {
namespace {

using namespace std::chrono_literals;
using json::Members;
using json::Value;
using testing::DevicePoll;
using testing::FakeClock;
using testing::FakeIdentityService;

class DeviceSignInTest : public ::testing::Test {
 protected:
  DeviceSignInTest() : client_(*new_auth_client(service_.auth_config(), service_.client_options())) {}

  // Starts a sign-in and polls it to the end on the virtual clock.
  std::string sign_in() {
    // Success and failure of either step are flattened into one text, such as "session Alice
    // Tester" or "TimedOut", so a test needs a single comparison.
    auto started = start_device_sign_in(client_);
    if (!started) return started.error().debug();
    return outcome_of(poll_device_sign_in(client_, *started, CancellableClock(clock_)));
  }
  // Seconds between consecutive token requests.
  std::vector<std::int64_t> gaps() const {
    std::vector<std::int64_t> out;
    const auto requests = service_.token_requests();
    // Starts at the second request: n requests give n - 1 gaps, and none or one gives an empty
    // list. The cast drops fractions, so 1.9 s would read as 1.
    for (std::size_t i = 1; i < requests.size(); ++i) {
      out.push_back(
          std::chrono::duration_cast<std::chrono::seconds>(requests[i].received - requests[i - 1].received)
              .count());
    }
    return out;
  }
  void answer_with(std::string key, Value value) {
    // Key and value are captured by copy because the service calls the function later, when the
    // parameters are gone.
    service_.set_device_answer([key, value](Members& answer) { testing::set_claim(answer, key, value); });
  }

  FakeClock clock_;
  // Declaration order matters: the service is built on the clock, and the client from the
  // service's configuration, so each must follow what it uses.
  FakeIdentityService service_{clock_};
  AuthClient client_;
};

TEST_F(DeviceSignInTest, ApprovedAfterWaitingSignsIn) {
  // Each entry answers one token request, so two Pending answers lead to three requests and the
  // two gaps checked below.
  service_.script_device_polls({DevicePoll::Pending, DevicePoll::Pending, DevicePoll::Approve});
  auto started = start_device_sign_in(client_);
  ASSERT_TRUE(started) << started.error().debug();
  EXPECT_EQ(started->user_code(), "WDJB-MJHT");
  EXPECT_EQ(started->verification_uri.serialize(), service_.issuer() + "/device");
  EXPECT_EQ(started->complete_text(), service_.issuer() + "/device?user_code=WDJB-MJHT");
  // Compared as a whole, which also fixes the order of the fields and the "+" for each space in
  // the scopes.
  EXPECT_EQ(service_.requests("/oauth2/device_authorization")[0].body,
            "client_id=tavrin-launcher&scope=openid+profile+email+offline_access");

  const auto session = poll_device_sign_in(client_, *started, CancellableClock(clock_));
  ASSERT_TRUE(session) << session.error().debug();
  EXPECT_EQ(session->subject, "account-7f3a");
  EXPECT_EQ(session->display_name, "Alice Tester");
  EXPECT_TRUE(service_.refresh_token_valid(*session->refresh_token));
  EXPECT_THAT(gaps(), ::testing::ElementsAre(5, 5));
  const auto polls = service_.token_requests();
  // The poll itself supplies only the first two fields; the others are added on the way by
  // request_token. ElementsAre checks the order as well.
  EXPECT_THAT(names_of(polls[0].form), ::testing::ElementsAre("grant_type", "device_code", "client_id",
                                                              "resource", "client_version", "platform"));
  EXPECT_EQ(polls[0].field("grant_type"), "urn:ietf:params:oauth:grant-type:device_code");
  EXPECT_EQ(polls[0].field("device_code"), started->authorization.device_code);
}

TEST_F(DeviceSignInTest, SlowDownStretchesTheIntervalForGood) {
  service_.script_device_polls({DevicePoll::Pending, DevicePoll::SlowDown, DevicePoll::SlowDown,
                                DevicePoll::Pending, DevicePoll::Approve});
  EXPECT_EQ(sign_in(), "session Alice Tester");
  // The first Pending waits 5 s, the two SlowDown answers raise that to 10 s and 15 s, and the
  // later Pending keeps 15 s instead of falling back.
  EXPECT_THAT(gaps(), ::testing::ElementsAre(5, 10, 15, 15));
}

TEST_F(DeviceSignInTest, AFailingServiceWhilePollingIsWaitedOutFiveSecondsSlower) {
  service_.script_device_polls({DevicePoll::Pending, DevicePoll::Approve});
  service_.queue_token_reply(testing::Reply::with_status(503, "<html>down for a moment</html>"));
  service_.queue_token_reply(testing::Reply::with_status(502, ""));
  EXPECT_EQ(sign_in(), "session Alice Tester");
  // The queued replies come before the script: the 503 lifts the wait from 5 s to 10 s, the 502 to
  // 15 s, and Pending leaves it there.
  EXPECT_THAT(gaps(), ::testing::ElementsAre(10, 15, 15));
}

TEST_F(DeviceSignInTest, IntervalDefaultsToFiveSecondsAndIsNeverUnderOne) {
  service_.script_device_polls({DevicePoll::Pending, DevicePoll::Approve});
  service_.set_device_answer([](Members& answer) { testing::erase_claim(answer, "interval"); });
  EXPECT_EQ(sign_in(), "session Alice Tester");
  EXPECT_THAT(gaps(), ::testing::ElementsAre(5));

  // The case above removes the member. These rows cover a 0, which is lifted to one second, and an
  // explicit null, which the parser treats like an absent member.
  const std::pair<Value, platform::Duration> cases[] = {{Value::integer(0), 1s}, {Value(), 5s}};
  for (const auto& [interval, gap] : cases) {
    FakeClock clock;
    FakeIdentityService service(clock);
    service.script_device_polls({DevicePoll::Pending, DevicePoll::Approve});
    service.set_device_answer([&](Members& answer) { testing::set_claim(answer, "interval", interval); });
    auto client = *new_auth_client(service.auth_config(), service.client_options());
    auto started = start_device_sign_in(client);
    ASSERT_TRUE(started);
    ASSERT_TRUE(poll_device_sign_in(client, *started, CancellableClock(clock)));
    const auto requests = service.token_requests();
    ASSERT_EQ(requests.size(), 2u);
    // Compared as an exact duration, without the rounding to seconds that gaps() does.
    EXPECT_EQ(requests[1].received - requests[0].received, gap);
  }
}

TEST_F(DeviceSignInTest, PendingUntilTheCodeExpiresTimesOut) {
  // The service goes on answering Pending after the single entry is used up, which the four
  // requests below rely on.
  service_.script_device_polls({DevicePoll::Pending});
  answer_with("expires_in", Value::integer(20));
  const platform::WallTime start = clock_.wall_now();
  EXPECT_EQ(sign_in(), "TimedOut");
  EXPECT_EQ(clock_.wall_now() - start, 20s);
  // Polls go out at 0, 5, 10 and 15 s. The fourth wait ends at 20 s, past the last sending time of
  // 19.999 s, so no fifth one follows.
  EXPECT_EQ(service_.token_requests().size(), 4u);
}

TEST_F(DeviceSignInTest, AnswersOfTheServiceEndThePoll) {
  // A row gives either a script or one raw reply, and the loop sets up only the one that is there.
  struct Case {
    std::string name;
    std::vector<DevicePoll> polls;
    std::optional<testing::Reply> reply;
    std::string outcome;
  };
  // "garbage" is a success status without tokens, so validation refuses it. "not JSON" carries no
  // OAuth error and, with status 400, is not waited out like a 5xx. "cut off" loses its body after
  // 5 of 100 bytes, and is expected to end the poll, not to be asked again.
  const Case cases[] = {
      {"denied", {DevicePoll::Pending, DevicePoll::Denied}, std::nullopt, "Denied"},
      {"expired", {DevicePoll::Expired}, std::nullopt, "TimedOut"},
      {"invalid client",
       {},
       FakeIdentityService::oauth_error(401, "invalid_client"),
       "Rejected(\"invalid_client\")"},
      {"unknown code", {}, FakeIdentityService::oauth_error(400, "weird", "odd"), "Rejected(\"weird: odd\")"},
      {"garbage", {}, testing::Reply::ok("{}"), "Invalid"},
      {"not JSON", {}, testing::Reply::with_status(400, "busy"), "Invalid"},
      {"cut off", {}, testing::Reply::ok(std::string(100, ' ')).cut_after(5), "Network"},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    FakeIdentityService service(clock);
    if (!c.polls.empty()) service.script_device_polls(c.polls);
    if (c.reply) service.queue_token_reply(*c.reply);
    auto client = *new_auth_client(service.auth_config(), service.client_options());
    auto started = start_device_sign_in(client);
    ASSERT_TRUE(started);
    EXPECT_EQ(outcome_of(poll_device_sign_in(client, *started, CancellableClock(clock))), c.outcome)
        << c.name;
  }
}

TEST_F(DeviceSignInTest, TokensThatDoNotValidateAreInvalid) {
  // The token request itself succeeds here. The foreign audience is found by
  // validate_token_response, whose error ends the poll without another try.
  service_.set_id_claims([](Members& claims) { testing::set_claim(claims, "aud", Value("someone-else")); });
  EXPECT_EQ(sign_in(), "Invalid");
}

TEST_F(DeviceSignInTest, VerificationAddressesMustBeSafe) {
  struct Case {
    std::string name;
    std::function<void(Members&)> adjust;
    std::string outcome;
  };
  // The rows with http, a fragment or a user hold addresses that parse, so it is the service
  // address check that refuses them. "WDJB-MJHT" has no scheme and already fails in parse_url.
  const Case cases[] = {
      {"verification_url",
       [](Members& a) {
         for (json::Member& m : a) {
           // Only the key changes and the value stays, so the answer carries the address under the
           // second name alone.
           if (m.key == "verification_uri") m.key = "verification_url";
         }
       },
       "ok"},
      {"both names",
       [](Members& a) {
         // The first name is still present, so this member meets a flag that is already set,
         // whatever its address.
         a.push_back({"verification_url", Value("https://x.example/")});
       },
       "Invalid"},
      {"no complete address", [](Members& a) { testing::erase_claim(a, "verification_uri_complete"); },
       "Invalid"},
      {"null complete address",
       [](Members& a) { testing::set_claim(a, "verification_uri_complete", Value()); }, "Invalid"},
      {"complete address over http",
       [](Members& a) {
         testing::set_claim(a, "verification_uri_complete", Value("http://x.example/d?c=1"));
       },
       "Invalid"},
      {"complete address with a fragment",
       [](Members& a) { testing::set_claim(a, "verification_uri_complete", Value("https://x.example/d#c")); },
       "Invalid"},
      {"complete address not an address",
       [](Members& a) { testing::set_claim(a, "verification_uri_complete", Value("WDJB-MJHT")); }, "Invalid"},
      {"address with a user",
       [](Members& a) { testing::set_claim(a, "verification_uri", Value("https://u@x.example/")); },
       "Invalid"},
      {"no expiry", [](Members& a) { testing::erase_claim(a, "expires_in"); }, "Invalid"},
      {"extra members",
       [](Members& a) {
         a.push_back({"message", Value("hi")});
       },
       "ok"},
  };
  for (const Case& c : cases) {
    // No clock is passed, since no row gets as far as a wait.
    FakeIdentityService service;
    service.set_device_answer(c.adjust);
    auto client = *new_auth_client(service.auth_config(), service.client_options());
    const auto started = start_device_sign_in(client);
    EXPECT_EQ(started ? "ok" : started.error().debug(), c.outcome) << c.name;
    // Holds for accepted rows too: starting a sign-in never asks for a token.
    EXPECT_TRUE(service.token_requests().empty());
  }
}

TEST_F(DeviceSignInTest, DeviceAuthorizationFailuresMapToTheirErrors) {
  // The two replies are used up in this order, one by each start below.
  service_.queue_device_authorization_reply(
      FakeIdentityService::oauth_error(400, "invalid_scope", "unknown scope"));
  service_.queue_device_authorization_reply(testing::Reply::with_status(502, "<html>"));
  auto rejected = start_device_sign_in(client_);
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().debug(), "Rejected(\"invalid_scope: unknown scope\")");
  auto invalid = start_device_sign_in(client_);
  ASSERT_FALSE(invalid);
  // Starting has no retry: a 502 that the poll would wait out ends the attempt at once.
  EXPECT_TRUE(invalid.error().is<AuthError::Invalid>());
}

TEST_F(DeviceSignInTest, CodesBeyondAnyDeadlineTimeOutWithoutARequest) {
  // The first value is one above max_expires_in_seconds and stops at that bound. The second equals
  // the bound, passes it, and has to be caught by the checked arithmetic after it.
  for (std::uint64_t expires_in :
       {std::uint64_t{9'223'372'036'854'776}, std::uint64_t{9'223'372'036'854'775}}) {
    answer_with("expires_in", Value::unsigned_integer(expires_in));
    EXPECT_EQ(sign_in(), "TimedOut");
  }
  // Both rounds share this service, so one look after the loop covers them.
  EXPECT_TRUE(service_.token_requests().empty());
}

TEST_F(DeviceSignInTest, CancellingDuringAWaitEndsThePollThere) {
  service_.script_device_polls({DevicePoll::Pending});
  auto started = start_device_sign_in(client_);
  ASSERT_TRUE(started);
  std::stop_source cancel;
  clock_.request_stop_at(2s, cancel);  // within the first 5 s wait
  const auto outcome = poll_device_sign_in(client_, *started, CancellableClock(clock_, cancel.get_token()));
  EXPECT_EQ(outcome_of(outcome), "TimedOut");
  // The recorded sleep is the 2 s that really passed, not the 5 s asked for, and there is no
  // second one.
  EXPECT_EQ(clock_.sleeps(), std::vector<platform::Duration>{2s});
  // After the cut wait the loop does reach request_token again, but with a stopped token, so
  // nothing more arrives at the service.
  EXPECT_EQ(service_.token_requests().size(), 1u);
}

TEST_F(DeviceSignInTest, CancellingDuringAPollRequestAbortsIt) {
  service_.script_device_polls({DevicePoll::Pending});
  // Set before the poll starts, so that its first request is caught. Starting the sign-in still
  // works, as it uses another endpoint.
  service_.hold_token_requests();
  auto started = start_device_sign_in(client_);
  ASSERT_TRUE(started);
  std::stop_source cancel;
  // The poll blocks, so it needs its own thread. It refers to locals declared earlier; the future
  // is destroyed before them and its destructor waits for the thread, which keeps them alive on an
  // early return.
  auto outcome = std::async(std::launch::async, [&] {
    return poll_device_sign_in(client_, *started, CancellableClock(clock_, cancel.get_token()));
  });
  // Without this the stop could come before the request is out, and the test would no longer show
  // an abort.
  ASSERT_TRUE(service_.wait_for_token_requests(1));
  cancel.request_stop();
  // The service holds the request until released: only the abort can end
  // the poll before the request's own 30 s limit.
  const bool ended = outcome.wait_for(20s) == std::future_status::ready;
  // Expected, not asserted: the release below must run even on failure, or get() would be left
  // waiting for the held request.
  EXPECT_TRUE(ended) << "the poll waited for its request";
  service_.release_token_requests();
  EXPECT_EQ(outcome_of(outcome.get()), "TimedOut");
  // No sleep at all shows that the poll ended inside its request and not in a wait after it.
  EXPECT_TRUE(clock_.sleeps().empty());
}

}  // namespace
}  // namespace tavrin::core::auth
