/*
 * Checks over real HTTPS requests that the fake service refuses what it should: a wrong PKCE
 * verifier, a changed redirect, a reused code, a redirect off the loopback and an unknown bearer
 * token. The fixture owns a service and a client that trusts its certificate authority, with
 * helpers that play the authorize and token steps. The last test uses no fixture, because it needs
 * a service built on a virtual clock.
 */
#include "testing/fake_identity_service.h"

#include <gtest/gtest.h>

#include "core/auth/device_sign_in.h"
#include "core/auth/pkce.h"
#include "core/json/reader.h"
#include "testing/fake_clock.h"

namespace tavrin::testing {
namespace {

// The service is only worth testing against where a lax check would make
// the sign-in tests pass for the wrong reason.
class FakeIdentityServiceTest : public ::testing::Test {
 protected:
  // Reads `service_` while building `http_`, which works only because `service_` is declared first
  // and so is constructed first.
  FakeIdentityServiceTest() : http_(*core::HttpClient::create({.trust = service_.trust()})) {}

  // A request that gets no response gives status 0 with the error text in place of the body, so a
  // comparison with an expected status fails and a comparison of the whole pair shows the cause.
  // Bodies are read up to 1 MiB (1 << 20 bytes). For a GET the `body` argument is ignored.
  std::pair<int, std::string> send(std::string method, std::string_view path, std::string body = {},
                                   std::vector<std::pair<std::string, std::string>> headers = {}) {
    const bool has_body = method != "GET";
    auto response = http_.send(core::HttpRequest{
        .method = std::move(method),
        .url = *core::parse_url(service_.issuer() + std::string(path)),
        .headers = std::move(headers),
        .body = has_body ? std::optional(std::move(body)) : std::nullopt,
    });
    if (!response) return {0, response.error().text()};
    return {response->status(), *core::read_at_most(*response, 1 << 20)};
  }

  // The code the service hands the browser for this verifier's challenge.
  std::string authorize(const std::string& verifier, const std::string& redirect) {
    const core::FormField query[] = {{"response_type", "code"},
                                     {"client_id", FakeIdentityService::client_id},
                                     {"state", "s"},
                                     {"code_challenge", core::auth::pkce_challenge(verifier)},
                                     {"code_challenge_method", "S256"},
                                     {"redirect_uri", redirect}};
    auto response =
        http_.send(core::HttpRequest{.url = *core::parse_url(service_.issuer() + "/oauth2/authorize?" +
                                                             core::serialize_form_urlencoded(query))});
    EXPECT_TRUE(response && response->status() == 302);
    const auto location = *core::parse_url(response->header_values("location").at(0));
    // Takes the first parameter of the redirect by position: the service writes `code` before
    // `state`. The redirect itself is not followed, so nothing has to listen at its address.
    return core::parse_form_urlencoded(*location.query()).at(0).value;
  }

  // Gives only the status, which is enough to tell an accepted code (200) from a refused one
  // (400).
  int exchange(const std::string& code, const std::string& verifier, const std::string& redirect) {
    const core::FormField form[] = {{"grant_type", "authorization_code"},
                                    {"code", code},
                                    {"redirect_uri", redirect},
                                    {"code_verifier", verifier},
                                    {"client_id", FakeIdentityService::client_id}};
    return send("POST", "/oauth2/token", core::serialize_form_urlencoded(form)).first;
  }

  FakeIdentityService service_;
  core::HttpClient http_;
};

// Each refusal gets a code of its own, because a failed exchange uses the code up. Reusing one
// would give 400 for that reason and hide whether the verifier or the redirect was checked. The
// second case differs only in its port, 5001 instead of 5000. The last exchange repeats the
// successful one unchanged, so only the spent code can explain its 400.
TEST_F(FakeIdentityServiceTest, CodesNeedTheRightVerifierAndWorkOnce) {
  const std::string redirect = "http://127.0.0.1:5000/callback";
  const std::string verifier = "v-0123456789-0123456789-0123456789-0123456789";
  EXPECT_EQ(exchange(authorize(verifier, redirect), verifier + "x", redirect), 400);
  const std::string code = authorize(verifier, redirect);
  EXPECT_EQ(exchange(code, verifier, "http://127.0.0.1:5001/callback"), 400);
  const std::string good = authorize(verifier, redirect);
  EXPECT_EQ(exchange(good, verifier, redirect), 200);
  EXPECT_EQ(exchange(good, verifier, redirect), 400);
}

// Everything except `redirect_uri` is acceptable, so the 400 can come only from that address. The
// challenge may be any text here, as authorize checks only that it is present.
TEST_F(FakeIdentityServiceTest, AuthorizeRefusesToRedirectAnywhereButTheLoopback) {
  const core::FormField query[] = {{"response_type", "code"},
                                   {"client_id", FakeIdentityService::client_id},
                                   {"state", "s"},
                                   {"code_challenge", "c"},
                                   {"code_challenge_method", "S256"},
                                   {"redirect_uri", "https://evil.example/callback"}};
  EXPECT_EQ(send("GET", "/oauth2/authorize?" + core::serialize_form_urlencoded(query)).first, 400);
}

TEST_F(FakeIdentityServiceTest, UserinfoNeedsAnIssuedBearerToken) {
  service_.set_account({.sub = "acc-1", .name = "Bo", .email = "bo@example.org"});
  // Gets a valid refresh token directly, so the test reaches an access token with one refresh and
  // no authorize or device step.
  const std::string refresh = service_.issue_refresh_token();
  const core::FormField form[] = {{"grant_type", "refresh_token"},
                                  {"refresh_token", refresh},
                                  {"client_id", FakeIdentityService::client_id}};
  const auto [status, body] = send("POST", "/oauth2/token", core::serialize_form_urlencoded(form));
  ASSERT_EQ(status, 200);
  core::json::Reader reader(body);
  const auto answer = reader.read_value();
  ASSERT_TRUE(answer);
  const std::string access_token = *answer->find("access_token")->string();

  // Compares the body as text, so the order of the members and the compact form without spaces are
  // part of what is expected.
  EXPECT_EQ(send("GET", "/oauth2/userinfo", {}, {{"Authorization", "Bearer " + access_token}}),
            std::pair(200, std::string(R"({"sub":"acc-1","name":"Bo","email":"bo@example.org"})")));
  // Three ways to lack a valid token: no header at all, an issued token with one character added,
  // and an issued token without the "Bearer " prefix.
  EXPECT_EQ(send("GET", "/oauth2/userinfo").first, 401);
  EXPECT_EQ(send("GET", "/oauth2/userinfo", {}, {{"Authorization", "Bearer " + access_token + "x"}}).first,
            401);
  EXPECT_EQ(send("GET", "/oauth2/userinfo", {}, {{"Authorization", access_token}}).first, 401);
}

// The demo's self-approving device code, driven through the launcher's own
// poll on a virtual clock: nothing waits for real.
TEST(FakeIdentityServiceDeviceTest, ADeviceCodeApprovesItselfOnceItsDelayHasPassedOnTheClock) {
  // Declared before the service, which keeps a reference to it, so the clock outlives the service.
  FakeClock clock;
  FakeIdentityService service(clock);
  service.approve_devices_after(std::chrono::seconds(3));
  service.set_device_answer([](core::json::Members& answer) {
    // Replaces the default interval of 5 seconds. The number of polls expected at the end depends
    // on this spacing.
    set_claim(answer, "interval", core::json::Value::unsigned_integer(1));
  });
  const auto client = core::auth::new_auth_client(service.auth_config(), service.client_options());
  ASSERT_TRUE(client);
  const auto sign_in = core::auth::start_device_sign_in(*client);
  ASSERT_TRUE(sign_in) << sign_in.error().debug();

  // The poll waits on the same clock the service reads, so its waiting is what brings the device
  // code to its 3 seconds.
  const auto session =
      core::auth::poll_device_sign_in(*client, *sign_in, core::auth::CancellableClock(clock));
  ASSERT_TRUE(session) << session.error().debug();
  EXPECT_EQ(session->subject, IdentityAccount{}.sub);
  // One poll a second from the start: pending at 0, 1 and 2 s, approved at 3 s.
  EXPECT_EQ(service.token_requests().size(), 4u);
}

}  // namespace
}  // namespace tavrin::testing
