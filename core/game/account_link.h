// What the game sessions need of sign-in and of the stored accounts: refresh
// a session's tokens, store or forget an account, read an access token's
// flags, revoke a refresh token. The sign-in client and the accounts store
// implement it; tests use a scripted fake. Every call may block (network,
// credential store) and is never made on the GUI thread.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/account_errors.h"
#include "platform/clock.h"

namespace tavrin::core::game {

// One signed-in account's live tokens.
struct AccountSession {
  std::string subject;
  std::string display_name;
  std::string access_token;  // may be empty
  std::optional<std::string> refresh_token;
  std::chrono::seconds lifetime{300};
  platform::WallTime obtained{};

  bool operator==(const AccountSession&) const = default;
};

inline constexpr std::size_t account_flag_count = 8;
inline constexpr std::size_t feature_flag_count = 15;

// The effective flags of an account, as its access token claims them; empty
// when signed out or when the token cannot be read.
struct AccountFlags {
  std::bitset<account_flag_count> accounts;
  std::bitset<feature_flag_count> features;  // bugreport.enabled first
  std::array<std::optional<std::string>, feature_flag_count> variants;

  bool operator==(const AccountFlags&) const = default;
};

class AccountLink {
 public:
  virtual ~AccountLink() = default;

  // The refresh-token grant. AuthError::Expired means the identity service
  // rejected the refresh token; anything else is worth trying again.
  virtual std::expected<AccountSession, AuthError> refresh_tokens(const std::string& refresh_token) = 0;
  // Stores the account and its refresh token; a warning when it was not (fully) stored.
  virtual std::optional<AccountsError> store_account(const AccountSession& session) = 0;
  // Deletes the stored refresh token and the accounts.json entry.
  virtual std::expected<void, AccountsError> forget_account(const std::string& subject) = 0;
  // Never fails: an unreadable token gives empty flags.
  virtual AccountFlags account_flags_from_token(std::string_view access_token) = 0;
  virtual std::expected<void, AuthError> revoke_refresh_token(const std::string& refresh_token) = 0;
};

}  // namespace tavrin::core::game
