// The live sign-in of an account (AccountSession) and how it is kept going:
// checking a fresh token answer, refreshing, revoking, and telling whether
// the current access token is still usable.
//
// Guarantees:
// - A new sign-in is accepted only when its id token names this client as
//   audience (and as authorised party when it names one), this issuer, and
//   has not expired; anything else is Invalid and nothing of the answer is
//   kept. The id token arrives straight from the token endpoint over
//   verified TLS, so its signature is not examined.
// - A display name is one line without direction overrides
//   (core::one_line_text), and no e-mail address reaches it unmasked, also
//   none that a control character cut in two.
// - A refresh rejected with invalid_grant is Expired: the saved sign-in is
//   gone and the player must sign in again.
// - Through a RefreshCoordinator, refreshes of one account never race: a
//   second caller waits for the refresh in flight and shares its result, and
//   a rejection is final only after the newest known refresh token was
//   tried, so a service that rotates refresh tokens cannot make concurrent
//   callers forget a valid account.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/auth/account_errors.h"
#include "core/auth/account_records.h"
#include "core/auth/auth_client.h"
#include "platform/clock.h"

namespace tavrin::core::auth {

// The lifetime of an access token whose answer named none.
inline constexpr std::chrono::seconds default_token_lifetime{300};

struct AccountSession {
  std::string subject;       // the account's `sub`, its identity everywhere
  std::string display_name;  // e-mail addresses masked
  std::string access_token;  // empty in a placeholder session
  std::optional<std::string> refresh_token;
  std::chrono::seconds lifetime{0};
  platform::SteadyTime obtained;  // the lifetime counts from here

  bool operator==(const AccountSession&) const = default;
};

// A fresh sign-in: the id token's checks, the display name, the session.
// Invalid on any failed check. `clock` gives the time for the expiry check
// and the session's obtained instant.
std::expected<AccountSession, AuthError> validate_token_response(const AuthClient& client,
                                                                 const TokenResponse& response,
                                                                 const platform::Clock& clock);

// One refresh-token grant. The new session keeps the subject and display
// name given, and the given refresh token unless the service issued a new
// one. Expired for invalid_grant; otherwise Network, Invalid or Rejected
// (Network too when a stop requested on `cancel` aborted the request).
std::expected<AccountSession, AuthError> refresh_tokens(const AuthClient& client, std::string subject,
                                                        std::string display_name,
                                                        const std::string& refresh_token,
                                                        const platform::MonotonicClock& clock,
                                                        std::stop_token cancel = {});

// Revokes a refresh token. Success only for status 200; any other status is
// Rejected with "NNN Reason Phrase"; no answer is Network.
std::expected<void, AuthError> revoke_refresh_token(const AuthClient& client,
                                                    const std::string& refresh_token);

// A placeholder session for a saved account whose tokens are not refreshed
// yet: no access token, no refresh token, a lifetime of zero.
AccountSession session_from_account(std::string subject, std::string display_name,
                                    const platform::MonotonicClock& clock);
AccountSession session_from_account(const StoredAccount& account, const platform::MonotonicClock& clock);

// The access token while more than `margin` of its lifetime is left.
std::optional<std::string> access_token_if_fresh(const AccountSession& session, platform::Duration margin,
                                                 const platform::MonotonicClock& clock);

// "503 Service Unavailable": a status with its standard reason phrase.
std::string status_with_reason(std::uint16_t status);

// Where the refresh token an account has saved can be read again.
class StoredRefreshTokens {
 public:
  virtual ~StoredRefreshTokens() = default;
  // The refresh token saved for the account now; nothing when none is saved
  // or the store cannot be read.
  virtual std::optional<std::string> stored_refresh_token(std::string_view subject) const = 0;
};

// Serializes the refreshes of each account. One coordinator serves the
// whole launcher; every caller that refreshes (a running game's token
// refresh, a bug report, resuming a saved account) goes through it.
class RefreshCoordinator {
 public:
  // Without a store, only refresh tokens seen by this coordinator are retried.
  explicit RefreshCoordinator(std::shared_ptr<const StoredRefreshTokens> store = nullptr)
      : store_(std::move(store)) {}

  // refresh_tokens, except that a caller arriving while a refresh of the
  // same account runs waits for it and takes its result, and an
  // invalid_grant is retried once with a newer refresh token when one is
  // known (from an earlier refresh here, or saved). `cancel` aborts this
  // caller's own request; a caller that only waits for another's refresh
  // takes that refresh's result.
  std::expected<AccountSession, AuthError> refresh(const AuthClient& client, std::string subject,
                                                   std::string display_name, const std::string& refresh_token,
                                                   const platform::MonotonicClock& clock,
                                                   std::stop_token cancel = {});
  // Callers now waiting for the account's refresh under way (0 when none
  // runs): lets a test see a caller queue behind another.
  std::size_t waiting_callers(std::string_view subject) const;

 private:
  using Outcome = std::expected<AccountSession, AuthError>;
  struct Running {
    std::string refresh_token;  // the token the refresh started with
    std::shared_future<Outcome> outcome;
    std::shared_ptr<std::size_t> waiters = std::make_shared<std::size_t>(0);  // under mutex_
  };

  Outcome refresh_serialized(const AuthClient& client, std::string subject, std::string display_name,
                             const std::string& refresh_token, const platform::MonotonicClock& clock,
                             const std::stop_token& cancel, bool may_run_after_waiting);
  Outcome refresh_once_more_if_rotated(const AuthClient& client, const std::string& subject,
                                       const std::string& display_name, const std::string& refresh_token,
                                       const platform::MonotonicClock& clock, const std::stop_token& cancel);
  std::optional<std::string> newer_refresh_token(const std::string& subject, const std::string& used) const;

  std::shared_ptr<const StoredRefreshTokens> store_;
  mutable std::mutex mutex_;
  std::map<std::string, Running, std::less<>> in_flight_;
  std::map<std::string, std::string, std::less<>> latest_refresh_token_;
};

}  // namespace tavrin::core::auth
