// What the game sessions need of sign-in and of the stored accounts: refresh
// a session's tokens, store or forget an account, read an access token's
// flags, revoke a refresh token. StoredAccountLink is the launcher's own, on
// the accounts store and the shared refresh coordinator; tests use a
// scripted fake. Every call may block (network, credential store) and is
// never made on the GUI thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/auth/account_errors.h"
#include "core/auth/account_flags.h"
#include "core/auth/accounts.h"
#include "core/auth/auth_client.h"
#include "core/auth/tokens.h"
#include "platform/clock.h"

namespace tavrin::core::game {

using auth::AccountSession;
using auth::ResolvedFlags;

class AccountLink {
 public:
  virtual ~AccountLink() = default;

  // The refresh-token grant for the session's account with its refresh
  // token. AuthError::Expired means the identity service rejected the
  // refresh token; anything else is worth trying again. A stop requested on
  // `cancel` aborts the request under way (Network).
  virtual std::expected<AccountSession, AuthError> refresh_tokens(const AccountSession& session,
                                                                  std::stop_token cancel) = 0;
  // Stores the account and its refresh token; a warning when it was not (fully) stored.
  virtual std::optional<AccountsError> store_account(const AccountSession& session) = 0;
  // Deletes the stored refresh token and the accounts.json entry.
  virtual std::expected<void, AccountsError> forget_account(const std::string& subject) = 0;
  // Never fails: an unreadable token gives empty flags.
  virtual ResolvedFlags account_flags_from_token(std::string_view access_token) = 0;
  virtual std::expected<void, AuthError> revoke_refresh_token(const std::string& refresh_token) = 0;
};

// The link of the running launcher. Refreshes go through the coordinator
// that every other refresher of the launcher shares, so a game's background
// refresh and a bug report's or an account switch's never race on a
// rotating refresh token.
class StoredAccountLink final : public AccountLink {
 public:
  StoredAccountLink(auth::AuthClient client, std::shared_ptr<const auth::AccountsStore> store,
                    std::shared_ptr<auth::RefreshCoordinator> refreshes, platform::Clock& clock)
      : client_(std::move(client)),
        store_(std::move(store)),
        refreshes_(std::move(refreshes)),
        clock_(clock) {}

  std::expected<AccountSession, AuthError> refresh_tokens(const AccountSession& session,
                                                          std::stop_token cancel) override;
  std::optional<AccountsError> store_account(const AccountSession& session) override;
  std::expected<void, AccountsError> forget_account(const std::string& subject) override;
  ResolvedFlags account_flags_from_token(std::string_view access_token) override;
  std::expected<void, AuthError> revoke_refresh_token(const std::string& refresh_token) override;

 private:
  const auth::AuthClient client_;
  const std::shared_ptr<const auth::AccountsStore> store_;
  const std::shared_ptr<auth::RefreshCoordinator> refreshes_;
  platform::Clock& clock_;
};

}  // namespace tavrin::core::game
