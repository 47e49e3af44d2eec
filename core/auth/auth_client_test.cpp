/*
 * Checks how an AuthClient is built from its configuration, what request_token puts on the wire,
 * and how answers become tokens or errors. The construction tests need no server. The request
 * tests build a client from a FakeIdentityService's own configuration, then read the requests it
 * recorded or queue the reply it is to give. Results are compared as text, so one table can hold
 * rejections, invalid answers and network failures side by side. The parser is also tested
 * directly on JSON text.
 */
#include "core/auth/auth_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_identity_service.h"

namespace tavrin::core::auth {
namespace {

using testing::FakeIdentityService;
using testing::Reply;

AuthConfig config_with_issuer(std::string_view issuer) {
  AuthConfig config = default_auth_config();
  // The issuer text must parse, as the result is dereferenced unchecked. Refusing an issuer is
  // left to new_auth_client.
  config.issuer = *parse_url(issuer);
  return config;
}

// Turns either result into one string: "token a" for a success, or the debug text of the mapped
// error, such as Network or Rejected("invalid_request").
std::string outcome_of(const std::expected<TokenResponse, RequestFailure>& outcome) {
  return outcome ? "token " + outcome->access_token : request_error_text(outcome.error()).debug();
}

TEST(NewAuthClient, RefusesIssuersThatAreNotPlainHttps) {
  // The cases are a plain http scheme, user info with and without a password, an empty and a
  // filled fragment, and a scheme that is not for the web. The lone "#" shows that even an empty
  // fragment counts.
  for (std::string_view issuer :
       {"http://id.example.com", "https://user@id.example.com", "https://user:pw@id.example.com",
        "https://id.example.com/#", "https://id.example.com/#x", "file:///etc"}) {
    auto client = new_auth_client(config_with_issuer(issuer), {});
    // Has to stop the test on failure, since error() may not be read when a client is present.
    ASSERT_FALSE(client) << issuer;
    EXPECT_TRUE(client.error().is<AuthError::UnsafeIssuer>()) << issuer;
  }
}

TEST(NewAuthClient, EndpointsLieAtTheRootOfTheIssuersHost) {
  // The port is part of the host's root and survives; the /realm/ path and the query do not reach
  // the endpoints. The issuer itself is kept as given, because its text ends in "q=1" and not in a
  // slash.
  auto client = new_auth_client(config_with_issuer("https://id.example.com:8443/realm/?q=1"), {});
  ASSERT_TRUE(client);
  EXPECT_EQ(client->issuer(), "https://id.example.com:8443/realm/?q=1");
  EXPECT_EQ(client->authorization_endpoint().serialize(), "https://id.example.com:8443/oauth2/authorize");
  EXPECT_EQ(client->token_endpoint().serialize(), "https://id.example.com:8443/oauth2/token");
  EXPECT_EQ(client->device_authorization_endpoint().serialize(),
            "https://id.example.com:8443/oauth2/device_authorization");
  EXPECT_EQ(client->revocation_endpoint().serialize(), "https://id.example.com:8443/oauth2/revoke");
  EXPECT_EQ(client->userinfo_endpoint().serialize(), "https://id.example.com:8443/oauth2/userinfo");

  // Trailing slashes are cut from the issuer however many there are, so /realm// is reported as
  // /realm.
  auto with_path = new_auth_client(config_with_issuer("https://id.example.com/realm//"), {});
  ASSERT_TRUE(with_path);
  EXPECT_EQ(with_path->issuer(), "https://id.example.com/realm");
  EXPECT_EQ(with_path->token_endpoint().serialize(), "https://id.example.com/oauth2/token");
}

TEST(NewAuthClient, BuiltInConfigurationNamesTheLauncher) {
  // The version is reported unencoded, with its "+". Escaping happens when the form body is
  // written, as the request test below shows with %2B.
  auto client = new_auth_client(default_auth_config(), {.client_version = "1.0+abc"});
  ASSERT_TRUE(client);
  EXPECT_EQ(client->client_id(), "tavrin-launcher");
  EXPECT_EQ(client->audience(), "urn:tavrin:resource:game");
  EXPECT_EQ(client->client_version(), "1.0+abc");
  EXPECT_FALSE(client->issuer().ends_with('/'));
}

TEST(OAuthErrorText, JoinsCodeDescriptionAndAddress) {
  struct Case {
    OAuthErrorResponse response;
    std::string text;
  };
  // Description and address are independent: either may be absent without leaving its separator
  // behind.
  const Case cases[] = {
      {{"invalid_request", std::nullopt, std::nullopt}, "invalid_request"},
      {{"invalid_scope", "unknown scope", std::nullopt}, "invalid_scope: unknown scope"},
      {{"invalid_request", "x", "https://e.example/e"}, "invalid_request: x (see https://e.example/e)"},
      {{"custom", std::nullopt, "https://e.example/e"}, "custom (see https://e.example/e)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt_oauth_error_response(c.response), c.text);
    EXPECT_EQ(request_error_text({RequestFailure::ErrorAnswer{c.response}}).debug(),
              "Rejected(\"" + c.text + "\")");
  }
}

TEST(RequestToken, SendsTheGrantThenClientAndExtraFields) {
  FakeIdentityService service;
  auto client = new_auth_client(service.auth_config(), service.client_options());
  ASSERT_TRUE(client);
  const std::string refresh_token = service.issue_refresh_token();
  // No reply is queued here, so the service answers the grant itself.
  ASSERT_TRUE(request_token(*client, {{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}}));

  const auto requests = service.requests("/oauth2/token");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
  // The client names itself by client_id in the body, not through an Authorization header.
  EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
  // Comparing the whole body fixes the field order: the caller's fields first, then those the
  // client adds. The "+" in the version must go out as %2B, because a form decoder reads a bare
  // "+" as a space. The refresh token is joined in unescaped, so it must consist of characters
  // that form encoding leaves alone.
  EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=" + refresh_token +
                                  "&client_id=tavrin-launcher&resource=urn%3Atavrin%3Aresource%3Agame"
                                  "&client_version=2026.11.11-1%2Bcbd5ab69&platform=windows");
}

TEST(RequestToken, FailuresMapToTheirAuthErrors) {
  struct Case {
    std::string name;
    Reply reply;
    std::string outcome;
  };
  // An OAuth error object is a rejection only under an error status; under 200 it is just an
  // answer without a token. A redirect is not a token answer either. A body cut off midway counts
  // as a network failure, while one a single byte over the limit counts as invalid.
  const Case cases[] = {
      {"error object", FakeIdentityService::oauth_error(400, "invalid_request"),
       "Rejected(\"invalid_request\")"},
      {"error object with more",
       FakeIdentityService::oauth_error(401, "invalid_client", "x", "https://e.example/e"),
       "Rejected(\"invalid_client: x (see https://e.example/e)\")"},
      {"200 not JSON", Reply::ok("<html>hello</html>"), "Invalid"},
      {"200 garbage JSON", Reply::ok(R"({"token":"x"})"), "Invalid"},
      {"200 error object", Reply::ok(R"({"error":"invalid_grant"})"), "Invalid"},
      {"token as an array", Reply::ok(R"(["a","Bearer"])"), "Invalid"},
      {"500 page", Reply::with_status(500, "<h1>down</h1>"), "Invalid"},
      {"redirect", Reply::redirect(302, "https://elsewhere.example/token"), "Invalid"},
      {"cut off", Reply::ok(R"({"access_token":"a","token_type":"Bearer"})").cut_after(10), "Network"},
      {"answer too long", Reply::ok().body_of_size(max_auth_answer_bytes + 1), "Invalid"},
  };
  for (const Case& c : cases) {
    // A new service for each case keeps a queued reply from reaching the next one.
    FakeIdentityService service;
    auto client = new_auth_client(service.auth_config(), service.client_options());
    ASSERT_TRUE(client);
    service.queue_token_reply(c.reply);
    EXPECT_EQ(outcome_of(request_token(*client, {{"grant_type", "refresh_token"}})), c.outcome) << c.name;
  }
}

TEST(RequestToken, NoServiceMeansNetwork) {
  std::optional<AuthConfig> config;
  {
    // The service ends with this block, so the configuration copied out of it names an address
    // where nothing answers any more.
    FakeIdentityService gone;
    config = gone.auth_config();
  }
  auto client = new_auth_client(*config, {});
  ASSERT_TRUE(client);
  EXPECT_EQ(outcome_of(request_token(*client, {{"grant_type", "refresh_token"}})), "Network");
}

TEST(ParseTokenResponse, ReadsStandardMembersAndTheIdToken) {
  // The two raw strings join into one JSON object. Its unknown member "extra" must not make
  // parsing fail.
  const auto token = parse_token_response(
      R"({"access_token":"a","token_type":"Bearer","expires_in":60,"refresh_token":"r","scope":"openid",)"
      R"("id_token":"h.p.s","extra":{"x":[1]}})");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->access_token, "a");
  EXPECT_EQ(token->expires_in, 60u);
  EXPECT_EQ(token->refresh_token, "r");
  EXPECT_EQ(token->id_token, "h.p.s");

  // A null id_token is treated like a missing one, whereas the number 5 in the list below is
  // refused.
  const auto minimal = parse_token_response(R"({"access_token":"a","token_type":"Bearer","id_token":null})");
  ASSERT_TRUE(minimal);
  // This tests presence, not value: an expires_in of 0 would count as present.
  EXPECT_FALSE(minimal->expires_in || minimal->refresh_token || minimal->id_token);

  // Both access_token and token_type are required, a negative lifetime is refused, and a repeated
  // member fails the whole answer instead of one value winning.
  for (std::string_view bad :
       {R"({"token_type":"Bearer"})", R"({"access_token":"a"})",
        R"({"access_token":"a","token_type":"Bearer","expires_in":-1})",
        R"({"access_token":"a","token_type":"Bearer","id_token":5})",
        R"({"access_token":"a","token_type":"Bearer","access_token":"b"})", "", "null"}) {
    EXPECT_FALSE(parse_token_response(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavrin::core::auth
