/*
 * Checks which credential is used, which addresses are accepted, and what actually reaches the
 * collector. The first tests drive the credential store with a fake clock and the address and
 * switch rules with tables. The gateway tests then send real requests to local servers and inspect
 * what those received, so a header that was dropped or doubled is seen on the receiving side.
 * Refusals are told apart by error kind and by the absence of any recorded request.
 */
#include "launcher/services/telemetry_gateway.h"

#include <gtest/gtest.h>

#include <atomic>

#include "launcher/services/telemetry.h"
#include "launcher/services/telemetry_testing.h"
#include "platform/ascii.h"
#include "testing/fake_clock.h"
#include "testing/fake_collector.h"
#include "testing/https_server.h"

namespace tavrin::launcher::services {
namespace {

using namespace std::chrono_literals;

TEST(TelemetryAuthTest, GameProviderFirstThenTheCachedTokenUntilItExpires) {
  testing::FakeClock clock;
  TelemetryAuth auth(clock);
  EXPECT_EQ(auth.access_token(), std::nullopt);

  // No provider is set yet, so the answer can only come from the cache.
  auth.set_cached_token("alice", "cached", clock.steady_now() + 60s);
  EXPECT_EQ(auth.access_token(), "cached");

  std::optional<std::string> game_token = "from-game";
  // The lambda captures by reference, so resetting game_token below changes what the same provider
  // answers, without a second set_provider() call.
  auth.set_provider("alice", [&] { return game_token; });
  EXPECT_EQ(auth.access_token(), "from-game");
  game_token.reset();  // the game's token expired
  EXPECT_EQ(auth.access_token(), "cached");

  // The expiry is exclusive: at 59 s the test 59 < 60 still holds, at 60 s it fails and the token
  // is gone.
  clock.advance(59s);
  EXPECT_EQ(auth.access_token(), "cached");
  clock.advance(1s);
  EXPECT_EQ(auth.access_token(), std::nullopt);
}

// The two credentials belong to different accounts, so each forget_account() call shows which one
// it touched.
TEST(TelemetryAuthTest, ForgettingAnAccountDropsOnlyItsOwnCredentials) {
  testing::FakeClock clock;
  TelemetryAuth auth(clock);
  auth.set_provider("alice", [] { return std::optional<std::string>("alice-game"); });
  auth.set_cached_token("bob", "bob-cached", clock.steady_now() + 60s);

  // An account that owns neither credential changes nothing.
  auth.forget_account("carol");
  EXPECT_EQ(auth.access_token(), "alice-game");
  auth.forget_account("alice");
  EXPECT_EQ(auth.access_token(), "bob-cached");
  auth.forget_account("bob");
  EXPECT_EQ(auth.access_token(), std::nullopt);
}

TEST(CollectorAddressTest, HttpsWithoutCredentialsOrFragmentOrLoopbackHttp) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://otel.tavrin.game", true},       {"https://otel.tavrin.game:4318/base", true},
      {"http://127.0.0.1:4318", true},          {"http://[::1]:4318", true},
      {"http://localhost:4318", true},          {"http://otel.tavrin.game", false},
      {"http://10.0.0.2:4318", false},          {"https://user:pw@otel.tavrin.game", false},
      {"https://user@otel.tavrin.game", false}, {"https://otel.tavrin.game#", false},
      {"ftp://otel.tavrin.game", false},        {"otel.tavrin.game", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(check_collector_address(url).has_value(), allowed) << url;
  }
}

// An unusable value never leaves the launcher without an endpoint: the built-in one takes its
// place. The warning separates a value that was given and refused from one that counts as not set.
TEST(CollectorAddressTest, EndpointVariableIsTrimmedAndUnsafeValuesAreIgnoredWithAWarning) {
  struct Case {
    std::optional<std::string_view> value;
    std::string_view endpoint;
    bool warns;
  };
  const Case cases[] = {
      {std::nullopt, builtin_collector_endpoint, false},
      {"   ", builtin_collector_endpoint, false},
      {"\xff", builtin_collector_endpoint, false},
      {" https://c.tavrin.game/otlp/ ", "https://c.tavrin.game/otlp", false},
      {"https://c.tavrin.game//", "https://c.tavrin.game", false},
      {"http://127.0.0.1:4318/", "http://127.0.0.1:4318", false},
      {"http://c.tavrin.game", builtin_collector_endpoint, true},
      {"https://a:b@c.tavrin.game", builtin_collector_endpoint, true},
      {"https://c.tavrin.game/#x", builtin_collector_endpoint, true},
      {"not an address", builtin_collector_endpoint, true},
  };
  for (const Case& c : cases) {
    const EndpointChoice choice = choose_telemetry_endpoint(c.value);
    EXPECT_EQ(choice.endpoint, c.endpoint) << c.value.value_or("<unset>");
    EXPECT_EQ(choice.warning.has_value(), c.warns) << c.value.value_or("<unset>");
  }
}

// The match is exact and case-sensitive, so "TRUE" leaves telemetry on.
TEST(CollectorAddressTest, OnlyTrueOrOneSwitchesTelemetryOff) {
  const std::pair<std::optional<std::string_view>, bool> cases[] = {
      {"true", true}, {"1", true}, {"TRUE", false},       {"yes", false},
      {"0", false},   {"", false}, {std::nullopt, false},
  };
  for (const auto& [value, off] : cases) {
    EXPECT_EQ(telemetry_switched_off(value), off) << value.value_or("<unset>");
  }
}

class GatewayTest : public ::testing::Test {
 protected:
  // The stale header is in lower case on purpose: it is removed only if the gateway compares
  // header names without regard to case.
  GatewayRequest request(std::string body) {
    return {.url = collector.endpoint() + "/v1/logs",
            .headers = {{"Content-Type", "application/json"}, {"authorization", "Bearer stale"}},
            .body = std::move(body)};
  }

  // The order of these members matters. The gateway keeps a reference to auth and reads the
  // collector's CA file path, and auth keeps a reference to the clock, so each must be built
  // before its user and destroyed after it.
  testing::FakeCollector collector;
  testing::FakeClock clock;
  TelemetryAuth auth{clock};
  GatewayHttp gateway{auth, {.ca_file = collector.ca_file()}};
};

TEST_F(GatewayTest, SendsWithTheBearerTokenReplacingAnyEarlierAuthorization) {
  auth.set_cached_token("alice", "tok-1", clock.steady_now() + 60s);
  // A body of exactly 262,144 bytes must pass, since only a larger one is refused.
  auto response = gateway.export_to_gateway(request(std::string(gateway_body_limit_bytes, 'x')));
  ASSERT_TRUE(response.has_value()) << response.error().debug();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "{}");

  const auto requests = collector.requests("/v1/logs");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(requests[0].body.size(), gateway_body_limit_bytes);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Looking up one header would not reveal a second. Both spellings are counted, so a surviving
  // stale header would make this 2.
  std::size_t authorizations = 0;
  for (const auto& [name, value] : requests[0].headers) {
    authorizations += (name == "Authorization" || name == "authorization");
  }
  EXPECT_EQ(authorizations, 1u);

  // An HTTP error status is still a response, not a TelemetryError; errors are kept for requests
  // that got no usable answer.
  collector.answer(503);
  auto refused = gateway.export_to_gateway(request("{}"));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 503);  // the exporter judges the status
}

// The cases follow the gateway's order of checks: size, token present, header value, address. Each
// request passes the checks before the one it is meant to fail, except that the missing token is
// tried after the bad one.
TEST_F(GatewayTest, RefusesBeforeSendingAnything) {
  std::atomic<int> asked{0};
  std::optional<std::string> token = "tok-1";
  auth.set_provider("alice", [&] {
    ++asked;
    return token;
  });

  // One byte over the limit, 262,145, is enough for a refusal.
  auto oversized = gateway.export_to_gateway(request(std::string(gateway_body_limit_bytes + 1, 'x')));
  ASSERT_FALSE(oversized.has_value());
  EXPECT_EQ(oversized.error().text(), "telemetry batch over the gateway limit");
  EXPECT_EQ(asked, 0);  // refused before any token was asked for

  // A line break inside the token would end the Authorization header and begin another one.
  token = "tok\r\nX-Injected: 1";
  auto injected = gateway.export_to_gateway(request("{}"));
  ASSERT_FALSE(injected.has_value());
  EXPECT_TRUE(injected.error().is<TelemetryError::InvalidHeaderValue>());

  token.reset();
  auto anonymous = gateway.export_to_gateway(request("{}"));
  ASSERT_FALSE(anonymous.has_value());
  EXPECT_EQ(anonymous.error().text(), "no access token yet");

  // The token is good again, so only the address can cause the refusal. The .invalid domain is
  // reserved and does not resolve.
  token = "tok-1";
  auto clear_text = gateway.export_to_gateway({.url = "http://otel.tavrin.invalid/v1/logs", .body = "{}"});
  ASSERT_FALSE(clear_text.has_value());
  EXPECT_TRUE(clear_text.error().is<TelemetryError::InvalidEndpoint>());

  // Covers the whole test: none of the refused requests reached the collector.
  EXPECT_TRUE(collector.requests().empty());
}

// In clear text the token stays home, also one the exporter put there.
TEST_F(GatewayTest, PlainHttpReachesALoopbackCollectorWithoutTheToken) {
  // This server speaks plain http on loopback, so the address passes the check while the scheme
  // rules out adding the token.
  testing::HttpServer plain;
  plain.on(testing::Route::post("/v1/metrics"), testing::Reply::ok("{}"));
  auth.set_cached_token("alice", "tok-1", clock.steady_now() + 60s);
  auto response = gateway.export_to_gateway(
      {.url = plain.url("/v1/metrics"), .headers = {{"authorization", "Bearer stale"}}, .body = "{}"});
  ASSERT_TRUE(response.has_value()) << response.error().debug();
  const auto requests = plain.requests();
  ASSERT_EQ(requests.size(), 1u);
  // A valid token is cached and a stale header was supplied, so this fails if either one gets
  // through.
  for (const auto& [name, value] : requests[0].headers) {
    EXPECT_FALSE(platform::iequals_ascii(name, "authorization")) << name << ": " << value;
  }
  EXPECT_EQ(requests[0].body, "{}");
}

}  // namespace
}  // namespace tavrin::launcher::services
