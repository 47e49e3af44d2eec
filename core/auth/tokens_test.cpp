/*
 * Exercises token answers, freshness, refreshing, revoking and coordinated refreshes against
 * fakes, with time taken from a FakeClock. The validation tests mint id tokens from claims that
 * pass, spoil them and compare the outcome as text; the refresh tests talk to a
 * FakeIdentityService whose replies and token rotation they set. The concurrent tests need a
 * strict order: hold the service's token requests, start the first caller, wait for its request,
 * start the second, wait until it queues, then release. Request counts tell whether a result was
 * shared, retried or fetched anew.
 */
#include "core/auth/tokens.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/auth/base64url.h"
#include "core/auth/sign_in_outcome_test.h"
#include "testing/fake_clock.h"
#include "testing/fake_identity_service.h"

namespace tavrin::core::auth {
namespace {

using namespace std::chrono_literals;
using json::Members;
using json::Value;
using testing::FakeClock;
using testing::FakeIdentityService;
using testing::mint_jwt;

std::string encode(std::string_view text) { return base64url_encode(std::as_bytes(std::span(text))); }

// ---- Validation

class ValidateTokenResponse : public ::testing::Test {
 protected:
  static constexpr std::string_view issuer = "https://id.example.com/realm";

  ValidateTokenResponse() {
    AuthConfig config = default_auth_config();
    config.issuer = *parse_url(issuer);
    // client_ is optional because the issuer must be in the configuration before the client can be
    // made from it.
    client_ = *new_auth_client(config, {});
  }

  // Claims that pass, for a test to spoil.
  Members good_claims() const {
    return {{"iss", Value(std::string(issuer))},
            {"sub", Value("account-1")},
            {"aud", Value("tavrin-launcher")},
            {"exp", Value::integer(now_seconds() + 60)},
            {"name", Value("Alice")}};
  }
  std::int64_t now_seconds() const {
    return static_cast<std::int64_t>(platform::unix_seconds(clock_.wall_now()));
  }

  TokenResponse answer_with(std::optional<std::string> id_token) const {
    return {.access_token = "access",
            .token_type = "Bearer",
            .expires_in = 120,
            .refresh_token = "refresh",
            .id_token = std::move(id_token)};
  }
  std::string validate(std::optional<std::string> id_token) const {
    return outcome_of(validate_token_response(*client_, answer_with(std::move(id_token)), clock_));
  }
  std::string validate_claims(const std::function<void(Members&)>& spoil) const {
    Members claims = good_claims();
    spoil(claims);
    return validate(mint_jwt(claims));
  }

  FakeClock clock_;
  std::optional<AuthClient> client_;
};

TEST_F(ValidateTokenResponse, IdTokenLayoutMustBeThreeUnpaddedParts) {
  // No name or e-mail is claimed, so the display name falls back to the sub, "s". The exp lies
  // centuries ahead and decides none of the cases that use this payload.
  const std::string payload =
      encode(R"({"iss":"https://id.example.com/realm","sub":"s","aud":"tavrin-launcher",)"
             R"("exp":9999999999})");
  // The header "h" is too short to decode as base64url, yet the token passes, so the header is not
  // examined. The signature may even be empty, as long as its dot is there.
  EXPECT_EQ(validate("h." + payload + ".s"), "session s");
  EXPECT_EQ(validate("h." + payload + "."), "session s");
  EXPECT_EQ(validate(std::nullopt), "Invalid");
  EXPECT_EQ(validate(""), "Invalid");
  EXPECT_EQ(validate("h." + payload), "Invalid");
  EXPECT_EQ(validate("h." + payload + ".s.x"), "Invalid");
  EXPECT_EQ(validate("h." + payload + "=.s"), "Invalid");
  EXPECT_EQ(validate("h." + payload + "*.s"), "Invalid");
  EXPECT_EQ(validate("h." + encode("not json") + ".s"), "Invalid");
  EXPECT_EQ(validate("h." + encode(R"({"iss":"x"})") + ".s"), "Invalid");
}

TEST_F(ValidateTokenResponse, ClaimsMustNameThisClientIssuerAndTime) {
  struct Case {
    std::string name;
    std::function<void(Members&)> spoil;
    std::string outcome;
  };
  const auto set = [](std::string key, Value value) {
    return [key, value](Members& claims) { testing::set_claim(claims, key, value); };
  };
  // Expiry is exclusive: a token whose exp equals this second is already Invalid, and one with now
  // + 1 still passes.
  const std::int64_t now = now_seconds();
  // An audience list may name others beside the client. Trailing slashes of the issuer are
  // ignored, but the rest is compared letter by letter, so even the host's case counts. A null azp
  // counts as absent.
  const Case cases[] = {
      {"untouched", [](Members&) {}, "session Alice"},
      {"aud list holding the client",
       set("aud", Value(json::Elements{Value("game"), Value("tavrin-launcher")})), "session Alice"},
      {"aud list without it", set("aud", Value(json::Elements{Value("game")})), "Invalid"},
      {"empty aud list", set("aud", Value(json::Elements{})), "Invalid"},
      {"other single aud", set("aud", Value("game")), "Invalid"},
      {"iss with trailing slash", set("iss", Value("https://id.example.com/realm/")), "session Alice"},
      {"iss with two trailing slashes", set("iss", Value("https://id.example.com/realm//")), "session Alice"},
      {"iss in other letter case", set("iss", Value("https://ID.example.com/realm")), "Invalid"},
      {"iss of another realm", set("iss", Value("https://id.example.com/other")), "Invalid"},
      {"azp of this client", set("azp", Value("tavrin-launcher")), "session Alice"},
      {"azp of another", set("azp", Value("someone-else")), "Invalid"},
      {"azp null", set("azp", Value()), "session Alice"},
      {"exp this second", set("exp", Value::integer(now)), "Invalid"},
      {"exp next second", set("exp", Value::integer(now + 1)), "session Alice"},
      {"exp negative", set("exp", Value::integer(-1)), "Invalid"},
      {"exp as a fraction", set("exp", Value(Value::Number{"1.7e9"})), "Invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_claims(c.spoil), c.outcome) << c.name;
}

TEST_F(ValidateTokenResponse, DisplayNameIsMaskedNameThenMaskedEmailThenSubjectOnOneLine) {
  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::string display;
  };
  const Case cases[] = {
      {"Alice", "alice@example.org", "Alice"},
      {"Alice <alice@example.org>", std::nullopt, "Alice <al•••@e•••.org>"},
      {"", "alice@example.org", "al•••@e•••.org"},
      {std::nullopt, "alice@example.org", "al•••@e•••.org"},
      {"", "", "account-1"},
      {std::nullopt, std::nullopt, "account-1"},
      // Drawn on one line, in its order; an address that a control cut in
      // two is masked once it is whole.
      {"Ali\u202Ece\r\nBob", std::nullopt, "Alice Bob"},
      {std::nullopt, "ali\u2066ce@example.org\n", "al•••@e•••.org "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validate_claims([&](Members& claims) {
                // good_claims() already names Alice. Without the erasure a case with no name would
                // still show her, and a case with one would hold the claim twice.
                testing::erase_claim(claims, "name");
                if (c.name) claims.push_back({"name", Value(*c.name)});
                if (c.email) claims.push_back({"email", Value(*c.email)});
              }),
              "session " + c.display);
  }
}

TEST_F(ValidateTokenResponse, SessionTakesTheAnswersTokensAndLifetime) {
  TokenResponse answer = answer_with(mint_jwt(good_claims()));
  auto session = validate_token_response(*client_, answer, clock_);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->subject, "account-1");
  EXPECT_EQ(session->access_token, "access");
  EXPECT_EQ(session->refresh_token, "refresh");
  EXPECT_EQ(session->lifetime, 120s);
  EXPECT_EQ(session->obtained, clock_.steady_now());

  answer.expires_in.reset();
  answer.refresh_token.reset();
  session = validate_token_response(*client_, answer, clock_);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->lifetime, 300s);
  EXPECT_EQ(session->refresh_token, std::nullopt);
}

// ---- Freshness

TEST(AccessTokenIfFresh, GivesTheTokenWhileMoreThanTheMarginIsLeft) {
  FakeClock clock;
  const AccountSession session{.subject = "s",
                               .display_name = "n",
                               .access_token = "token",
                               .lifetime = 300s,
                               .obtained = clock.steady_now()};
  // Moves time by using a new clock, which relies on each FakeClock starting at the same instant:
  // after advance(270s), later is 270 seconds past session.obtained.
  const auto at = [&](platform::Duration elapsed) {
    FakeClock later;
    later.advance(elapsed);
    return access_token_if_fresh(session, 30s, later);
  };
  EXPECT_EQ(at(0s), "token");
  // Of 300 seconds, 30 are left at 270, and exactly the margin is not more than the margin. One
  // nanosecond earlier the token is still given.
  EXPECT_EQ(at(270s - 1ns), "token");
  EXPECT_EQ(at(270s), std::nullopt);
  EXPECT_EQ(at(301s), std::nullopt);
  // Even a margin of zero gives nothing here: a placeholder has a lifetime of zero, and zero left
  // is not more than zero. So its empty access token is not handed out as usable.
  EXPECT_EQ(access_token_if_fresh(session_from_account("s", "n", clock), 0s, clock), std::nullopt);
  const AccountSession placeholder = session_from_account(StoredAccount{"s", "n", 5}, clock);
  EXPECT_EQ(placeholder.subject, "s");
  EXPECT_EQ(placeholder.display_name, "n");
  EXPECT_EQ(placeholder.lifetime, 0s);
  EXPECT_TRUE(placeholder.access_token.empty());
  EXPECT_FALSE(placeholder.refresh_token);
}

// ---- Refresh and revocation against the service

class AgainstService : public ::testing::Test {
 protected:
  AgainstService() : client_(*new_auth_client(service_.auth_config(), service_.client_options())) {}

  std::expected<AccountSession, AuthError> refresh(const std::string& token) {
    return refresh_tokens(client_, "account-7f3a", "Alice", token, clock_);
  }

  // The order of these members matters: they are built from top to bottom, service_ takes clock_,
  // and the constructor makes client_ from service_.
  FakeClock clock_;
  FakeIdentityService service_{clock_};
  AuthClient client_;
};

TEST_F(AgainstService, RefreshKeepsOrReplacesTheRefreshToken) {
  const std::string first = service_.issue_refresh_token();
  auto kept = refresh(first);
  ASSERT_TRUE(kept) << kept.error().debug();
  EXPECT_EQ(kept->refresh_token, first);
  EXPECT_EQ(kept->subject, "account-7f3a");
  EXPECT_EQ(kept->display_name, "Alice");
  EXPECT_TRUE(service_.access_token_valid(kept->access_token));
  EXPECT_EQ(kept->lifetime, 3600s);
  EXPECT_EQ(service_.last_form("/oauth2/token")[0], (FormField{"grant_type", "refresh_token"}));

  service_.set_rotate_refresh_tokens(true);
  service_.set_expires_in(std::nullopt);
  // first is still valid here, as the earlier refresh ran without rotation and did not use it up.
  auto replaced = refresh(first);
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced->refresh_token, first);
  EXPECT_TRUE(service_.refresh_token_valid(*replaced->refresh_token));
  EXPECT_EQ(replaced->lifetime, 300s);
}

TEST_F(AgainstService, RefreshFailuresMapToTheirErrors) {
  const std::string token = service_.issue_refresh_token();
  EXPECT_EQ(outcome_of(refresh("never-issued")), "Expired");
  // The token itself is valid, so the queued reply alone causes the failure. An OAuth error other
  // than invalid_grant is Rejected with its code and says nothing against the saved sign-in.
  service_.queue_token_reply(FakeIdentityService::oauth_error(401, "invalid_client"));
  EXPECT_EQ(outcome_of(refresh(token)), "Rejected(\"invalid_client\")");
  service_.queue_token_reply(testing::Reply::ok("not json"));
  EXPECT_EQ(outcome_of(refresh(token)), "Invalid");
}

TEST_F(AgainstService, RevocationSucceedsOnlyOnStatus200) {
  struct Case {
    int status;
    std::string outcome;
  };
  // 204 is a failure although it is a success status, and 302 is reported, not followed. A status
  // without a standard phrase, such as 599, reads Unknown Status.
  const Case cases[] = {{200, "ok"},
                        {204, "Rejected(\"204 No Content\")"},
                        {400, "Rejected(\"400 Bad Request\")"},
                        {503, "Rejected(\"503 Service Unavailable\")"},
                        {302, "Rejected(\"302 Found\")"},
                        {599, "Rejected(\"599 Unknown Status\")"}};
  for (const Case& c : cases) {
    // A new token for each case, since the 200 case really revokes its own.
    const std::string token = service_.issue_refresh_token();
    service_.set_revoke_status(c.status);
    const auto revoked = revoke_refresh_token(client_, token);
    EXPECT_EQ(revoked ? "ok" : revoked.error().debug(), c.outcome);
    EXPECT_EQ(service_.requests("/oauth2/revoke").back().body,
              "token=" + token + "&token_type_hint=refresh_token&client_id=tavrin-launcher");
    EXPECT_EQ(service_.refresh_token_valid(token), c.status != 200);
  }
}

TEST(RevokeRefreshToken, NoServiceMeansNetwork) {
  // Only the configuration outlives the block below. The service is destroyed at its end, so
  // nothing answers at the configured address any more.
  std::optional<AuthConfig> config;
  {
    FakeIdentityService gone;
    config = gone.auth_config();
  }
  const auto revoked = revoke_refresh_token(*new_auth_client(*config, {}), "token");
  ASSERT_FALSE(revoked);
  EXPECT_TRUE(revoked.error().is<AuthError::Network>());
}

// ---- Serialized refreshes

class SavedTokens final : public StoredRefreshTokens {
 public:
  // The subject is ignored: one token stands for every account, and before save() there is none.
  // The lock allows saving and reading from different threads.
  std::optional<std::string> stored_refresh_token(std::string_view) const override {
    std::lock_guard lock(mutex_);
    return token_;
  }
  void save(std::string token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
};

// Waits (a few seconds at most) until a second caller queues behind the
// refresh under way.
bool queued_behind(const RefreshCoordinator& coordinator) {
  for (int i = 0; i < 5000; ++i) {
    // The count is 0 both before the second caller arrives and when no refresh runs, so only 1
    // proves that a caller is waiting behind another.
    if (coordinator.waiting_callers("account-7f3a") == 1) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST_F(AgainstService, ConcurrentRefreshesWithRotationKeepTheAccount) {
  service_.set_rotate_refresh_tokens(true);
  const std::string token = service_.issue_refresh_token();
  RefreshCoordinator coordinator;

  service_.hold_token_requests();
  auto game = std::async(std::launch::async, [&] {
    return coordinator.refresh(client_, "account-7f3a", "Alice", token, clock_);
  });
  // Once the held request has reached the service, the first refresh is certain to be in flight,
  // so the second caller cannot become the first.
  ASSERT_TRUE(service_.wait_for_token_requests(1));
  auto bug_report = std::async(std::launch::async, [&] {
    return coordinator.refresh(client_, "account-7f3a", "Alice", token, clock_);
  });
  // Releasing before the second caller queues would let it start a refresh of its own, and the
  // single request counted below would no longer be certain.
  ASSERT_TRUE(queued_behind(coordinator));
  service_.release_token_requests();

  const auto first = game.get();
  const auto second = bug_report.get();
  ASSERT_TRUE(first) << first.error().debug();
  ASSERT_TRUE(second) << second.error().debug();
  EXPECT_EQ(first->refresh_token, second->refresh_token);
  EXPECT_TRUE(service_.refresh_token_valid(*second->refresh_token));
  EXPECT_EQ(service_.token_requests().size(), 1u);
}

TEST_F(AgainstService, AWaiterWithAnotherTokenIsNotBoundByTheRejectionOfTheFirst) {
  const std::string valid = service_.issue_refresh_token();
  RefreshCoordinator coordinator;

  service_.hold_token_requests();
  auto stale = std::async(std::launch::async, [&] {
    return coordinator.refresh(client_, "account-7f3a", "Alice", "revoked-long-ago", clock_);
  });
  ASSERT_TRUE(service_.wait_for_token_requests(1));
  // This caller waits too, but its token is not the one being tried, so the other's Expired does
  // not settle its case and it sends a request itself.
  auto current = std::async(std::launch::async, [&] {
    return coordinator.refresh(client_, "account-7f3a", "Alice", valid, clock_);
  });
  ASSERT_TRUE(queued_behind(coordinator));
  service_.release_token_requests();

  EXPECT_EQ(outcome_of(stale.get()), "Expired");
  EXPECT_EQ(outcome_of(current.get()), "session Alice");
  // One request for each token. The first caller is not retried, since no earlier refresh here and
  // no store offers a newer token.
  EXPECT_EQ(service_.token_requests().size(), 2u);
}

TEST_F(AgainstService, UncoordinatedRefreshesWithRotationLoseTheAccount) {
  // Why the coordinator exists: the second plain refresh presents a token
  // the first one has just replaced.
  service_.set_rotate_refresh_tokens(true);
  const std::string token = service_.issue_refresh_token();
  ASSERT_TRUE(refresh(token));
  EXPECT_EQ(outcome_of(refresh(token)), "Expired");
}

TEST_F(AgainstService, AHolderOfARotatedTokenIsRefreshedWithTheNewerOne) {
  service_.set_rotate_refresh_tokens(true);
  const std::string token = service_.issue_refresh_token();
  RefreshCoordinator coordinator;
  auto first = coordinator.refresh(client_, "account-7f3a", "Alice", token, clock_);
  ASSERT_TRUE(first);
  auto stale = coordinator.refresh(client_, "account-7f3a", "Alice", token, clock_);
  ASSERT_TRUE(stale) << stale.error().debug();
  EXPECT_TRUE(service_.refresh_token_valid(*stale->refresh_token));
  // Three requests: the first refresh, the second one rejected with the old token, and its retry
  // with the token remembered from the first.
  EXPECT_EQ(service_.token_requests().size(), 3u);
}

TEST_F(AgainstService, TheSavedTokenIsTriedBeforeARejectionIsFinal) {
  service_.set_rotate_refresh_tokens(true);
  const std::string old_token = service_.issue_refresh_token();
  // Bypasses the coordinator made below, so that one can find the newer token only in the store.
  auto elsewhere = refresh(old_token);  // e.g. another launcher of this profile
  ASSERT_TRUE(elsewhere);
  auto saved = std::make_shared<SavedTokens>();
  saved->save(*elsewhere->refresh_token);

  RefreshCoordinator coordinator(saved);
  auto session = coordinator.refresh(client_, "account-7f3a", "Alice", old_token, clock_);
  ASSERT_TRUE(session) << session.error().debug();

  // When nothing newer is known, the rejection stands after one request.
  RefreshCoordinator alone;
  // The service still counts the requests of the refreshes above, so only the difference shows
  // that no retry was sent.
  const std::size_t before = service_.token_requests().size();
  EXPECT_EQ(outcome_of(alone.refresh(client_, "other-account", "Bob", "revoked", clock_)), "Expired");
  EXPECT_EQ(service_.token_requests().size(), before + 1);
}

}  // namespace
}  // namespace tavrin::core::auth
