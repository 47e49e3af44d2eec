/*
 * Drives a StoredAccountLink against a fake identity service and an accounts.json in a temporary
 * folder, with a credential store in memory. Two tests go through a TokenBroker, whose refresh
 * reaches the link, and then read the effect back from the store; the third calls the link
 * directly. gtest builds a new fixture for each test, so nothing saved by one is seen by the next.
 */
#include "core/game/account_link.h"

#include <gtest/gtest.h>

#include "core/game/token_broker.h"
#include "testing/fake_clock.h"
#include "testing/fake_identity_service.h"
#include "testing/temp_dir.h"

namespace tavrin::core::game {
namespace {

using namespace std::chrono_literals;
using json::Members;
using json::Value;
using testing::FakeIdentityService;

// The launcher's own link against the fake identity service and a store in
// memory: what a running game's broker does to the saved account.
class StoredAccountLinkTest : public ::testing::Test {
 protected:
  StoredAccountLinkTest() {
    identity_.set_account({.sub = "sub-1", .name = "Ana", .email = std::nullopt});
    identity_.set_access_claims({{"tavrin_flags", Value(json::Elements{Value("staff")})}});
  }

  // With an empty access token and a zero lifetime, the refresh token is all the session can use.
  // Each call has the service issue another one, so a test that needs the same token twice keeps
  // the session.
  AccountSession playing() {
    return AccountSession{.subject = "sub-1",
                          .display_name = "Ana",
                          .access_token = "",
                          .refresh_token = identity_.issue_refresh_token(),
                          .lifetime = 0s,
                          .obtained = clock_.steady_now()};
  }
  // Reads the file anew on each call. value() throws when loading failed, so an unreadable file is
  // not mistaken for an empty list.
  std::vector<StoredAccount> saved() const { return auth::load_accounts(store_->accounts_path()).value(); }

  // Declaration order matters: the service uses clock_, the store a path in dir_, and the link all
  // of them.
  testing::TempDir dir_;
  testing::FakeClock clock_;
  FakeIdentityService identity_{clock_};
  const std::shared_ptr<auth::AccountsStore> store_ = std::make_shared<auth::AccountsStore>(
      dir_ / "accounts.json",
      std::make_shared<platform::LazyCredentialStore>(std::make_shared<platform::MemoryCredentialStore>()));
  const std::shared_ptr<StoredAccountLink> link_ = std::make_shared<StoredAccountLink>(
      *auth::new_auth_client(identity_.auth_config(), identity_.client_options()), store_,
      std::make_shared<auth::RefreshCoordinator>(store_), clock_);
};

TEST_F(StoredAccountLinkTest, BrokerRefreshSavesTheAccountAndReportsItsFlags) {
  std::vector<BrokerStatus> statuses;
  TokenBroker broker(
      playing(), link_, clock_, [] { return std::expected<std::chrono::seconds, platform::OsError>(0s); },
      [&](const BrokerStatus& status) { statuses.push_back(status); });
  ASSERT_EQ(broker.refresh_game_token(), RefreshOutcome::Refreshed);
  const auto token = broker.peek_game_token();
  ASSERT_TRUE(token);
  EXPECT_TRUE(identity_.access_token_valid(*token));
  EXPECT_EQ(saved(),
            (std::vector<StoredAccount>{
                {"sub-1", "Ana", static_cast<std::int64_t>(platform::unix_seconds(clock_.wall_now()))}}));
  EXPECT_TRUE(store_->stored_refresh_token("sub-1"));
  ASSERT_FALSE(statuses.empty());
  // get_if gives null when the last status is of another kind, hence the check before flags is
  // used.
  const auto* flags = std::get_if<BrokerStatus::Flags>(&statuses.back().value);
  ASSERT_NE(flags, nullptr);
  EXPECT_TRUE(auth::account_flag(flags->flags, 2).on);
}

TEST_F(StoredAccountLinkTest, RejectedRefreshForgetsTheSavedAccount) {
  const AccountSession session = playing();
  // Saved first, so that the empty results below show a removal and not an account that was never
  // there.
  ASSERT_EQ(link_->store_account(session), std::nullopt);
  identity_.queue_token_reply(FakeIdentityService::oauth_error(400, "invalid_grant"));
  TokenBroker broker(
      session, link_, clock_, [] { return std::expected<std::chrono::seconds, platform::OsError>(0s); },
      [](const BrokerStatus&) {});
  EXPECT_EQ(broker.refresh_game_token(), RefreshOutcome::Revoked);
  EXPECT_TRUE(saved().empty());
  EXPECT_EQ(store_->stored_refresh_token("sub-1"), std::nullopt);
}

TEST_F(StoredAccountLinkTest, SessionWithoutRefreshTokenAsksNothing) {
  AccountSession session = playing();
  session.refresh_token.reset();
  const auto refreshed = link_->refresh_tokens(session, {});
  ASSERT_FALSE(refreshed);
  EXPECT_TRUE(refreshed.error().is<AuthError::Invalid>());
  // No token request at all: the link must refuse before it contacts the service.
  EXPECT_TRUE(identity_.token_requests().empty());
}

}  // namespace
}  // namespace tavrin::core::game
