/*
 * Turns token responses into account sessions, judges whether a session's access token is still
 * usable, and refreshes or revokes tokens. A new sign-in passes through validate_token_response,
 * which checks the ID token's claims; later renewals go through refresh_tokens, normally by way of
 * RefreshCoordinator. The coordinator lets one refresh per subject run at a time, gives its result
 * to callers who arrive meanwhile, and remembers the newest refresh token. Its maps and waiter
 * counts are guarded by mutex_, which is never held during a network request or while waiting for
 * one.
 */
#include "core/auth/tokens.h"

#include <limits>
#include <utility>

#include "core/auth/account_records.h"
#include "core/auth/base64url.h"
#include "core/auth/email_mask.h"
#include "core/base/display_text.h"

namespace tavrin::core::auth {
namespace {

// The longest lifetime whose count of nanoseconds still fits a Duration, so
// freshness arithmetic cannot overflow whatever `expires_in` says.
constexpr std::uint64_t max_lifetime_seconds = static_cast<std::uint64_t>(
    std::chrono::duration_cast<std::chrono::seconds>(platform::Duration::max()).count());

// A missing expires_in gives the default lifetime. The cap is applied before the cast, so even the
// largest unsigned value cannot turn negative; with 64-bit nanoseconds it comes to 9,223,372,036
// seconds.
std::chrono::seconds lifetime_of(const TokenResponse& response) {
  if (!response.expires_in) return default_token_lifetime;
  return std::chrono::seconds(
      static_cast<std::int64_t>(std::min(*response.expires_in, max_lifetime_seconds)));
}

// The audience claim may be one string or a list. One exact match in the list is enough, and an
// empty list matches nothing.
bool audience_names(const Audience& audience, std::string_view client_id) {
  if (const auto* one = std::get_if<std::string>(&audience)) return *one == client_id;
  for (const std::string& each : std::get<std::vector<std::string>>(audience)) {
    if (each == client_id) return true;
  }
  return false;
}

// Falls back from name to e-mail to subject, with an empty string counting as absent. The name is
// masked as well, since it may itself be an e-mail address.
std::string display_name_of(const IdClaims& claims) {
  if (claims.name && !claims.name->empty()) return mask_emails_in_text(one_line_text(*claims.name));
  if (claims.email && !claims.email->empty()) return mask_emails_in_text(one_line_text(*claims.email));
  return claims.sub;
}

// Accepts exactly three parts separated by dots and decodes the middle one. For "a.b.c" the dots
// are at 1 and 3, so the payload is the one character at 2. A missing or extra dot, bad base64url
// or unparsable claims all give nothing.
std::optional<IdClaims> id_token_claims(std::string_view id_token) {
  const std::size_t first_dot = id_token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const std::size_t second_dot = id_token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos || id_token.find('.', second_dot + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto payload = base64url_decode(id_token.substr(first_dot + 1, second_dot - first_dot - 1));
  if (!payload) return std::nullopt;
  auto claims = parse_id_claims(*payload);
  if (!claims) return std::nullopt;
  return std::move(*claims);
}

}  // namespace

// Every failed check gives the same Invalid error. The client must be among the audiences, the
// issuer must be the configured one, and azp, when present, must name this client.
std::expected<AccountSession, AuthError> validate_token_response(const AuthClient& client,
                                                                 const TokenResponse& response,
                                                                 const platform::Clock& clock) {
  const auto invalid = std::unexpected(AuthError(AuthError::Invalid{}));
  if (!response.id_token) return invalid;
  const auto claims = id_token_claims(*response.id_token);
  if (!claims) return invalid;
  if (!audience_names(claims->aud, client.client_id())) return invalid;
  // Trailing slashes are ignored on the claim's side only, so client.issuer() has to come without
  // one for the two to match.
  std::string_view issuer = claims->iss;
  while (issuer.ends_with('/')) issuer.remove_suffix(1);
  if (issuer != client.issuer()) return invalid;
  if (claims->azp && *claims->azp != client.client_id()) return invalid;
  const std::uint64_t now_seconds = platform::unix_seconds(clock.wall_now());
  // The sign is tested first because a negative exp cast to unsigned would look like a time far in
  // the future. The token counts as expired from the very second of exp, with no allowance for
  // clock differences.
  if (claims->exp <= 0 || now_seconds >= static_cast<std::uint64_t>(claims->exp)) return invalid;

  // Expiry of the ID token is judged by the wall clock, but the session's age is measured on the
  // steady clock, so setting the system time does not change how fresh the access token seems.
  return AccountSession{
      .subject = claims->sub,
      .display_name = display_name_of(*claims),
      .access_token = response.access_token,
      .refresh_token = response.refresh_token,
      .lifetime = lifetime_of(response),
      .obtained = clock.steady_now(),
  };
}

// The subject and display name are the caller's and pass through unchanged; an ID token in the
// response is not read.
std::expected<AccountSession, AuthError> refresh_tokens(const AuthClient& client, std::string subject,
                                                        std::string display_name,
                                                        const std::string& refresh_token,
                                                        const platform::MonotonicClock& clock,
                                                        std::stop_token cancel) {
  auto response = request_token(client, {{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}},
                                std::move(cancel));
  if (!response) {
    const OAuthErrorResponse* error = response.error().service_error();
    // Only "invalid_grant" means the refresh token itself was refused. It becomes Expired, the one
    // error on which RefreshCoordinator tries another token.
    if (error != nullptr && error->error == "invalid_grant") return std::unexpected(AuthError::Expired{});
    return std::unexpected(request_error_text(response.error()));
  }
  // The service may leave out a new refresh token, which means the old one stays in use. Dropping
  // it here would leave the session unable to refresh again.
  return AccountSession{
      .subject = std::move(subject),
      .display_name = std::move(display_name),
      .access_token = std::move(response->access_token),
      .refresh_token = response->refresh_token ? std::move(response->refresh_token) : refresh_token,
      .lifetime = lifetime_of(*response),
      .obtained = clock.steady_now(),
  };
}

std::expected<void, AuthError> revoke_refresh_token(const AuthClient& client,
                                                    const std::string& refresh_token) {
  const FormField fields[] = {
      {"token", refresh_token}, {"token_type_hint", "refresh_token"}, {"client_id", client.client_id()}};
  const HttpRequest request{
      .method = "POST",
      .url = client.revocation_endpoint(),
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
      .body = serialize_form_urlencoded(fields),
  };
  auto response = client.http().send(request);
  // No answer at all is Network; any status other than 200 is a rejection that carries the status
  // text.
  if (!response) return std::unexpected(AuthError::Network{});
  if (response->status() != 200)
    return std::unexpected(AuthError::Rejected{status_with_reason(response->status())});
  return {};
}

// Makes a session that has no access token yet. The empty token and zero lifetime make
// access_token_if_fresh give nothing, so the first use has to refresh.
AccountSession session_from_account(std::string subject, std::string display_name,
                                    const platform::MonotonicClock& clock) {
  return AccountSession{
      .subject = std::move(subject),
      .display_name = std::move(display_name),
      .access_token = {},
      .refresh_token = std::nullopt,
      .lifetime = std::chrono::seconds(0),
      .obtained = clock.steady_now(),
  };
}

AccountSession session_from_account(const StoredAccount& account, const platform::MonotonicClock& clock) {
  return session_from_account(account.sub, account.name, clock);
}

// Gives the token only while more than the margin is left. With a lifetime of 3600 s and a margin
// of 60 s, it is given after 3539 s (61 left) but no longer after 3540 s (60 left).
std::optional<std::string> access_token_if_fresh(const AccountSession& session, platform::Duration margin,
                                                 const platform::MonotonicClock& clock) {
  const platform::Duration elapsed = clock.steady_now() - session.obtained;
  const platform::Duration lifetime = session.lifetime;
  // Handled apart so that the remaining time below is never negative; a negative margin could
  // otherwise let an expired token through.
  if (elapsed > lifetime) return std::nullopt;
  if (session.access_token.empty() || lifetime - elapsed <= margin) return std::nullopt;
  return session.access_token;
}

// Gives "500 Internal Server Error" for 500, and "306 Unknown Status" for a code not in the table.
std::string status_with_reason(std::uint16_t status) {
  struct Phrase {
    std::uint16_t status;
    std::string_view text;
  };
  static constexpr Phrase phrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  std::string text = std::to_string(status);
  // Pads to three digits, so 7 becomes "007". The size test comes first because 3 - size() is
  // unsigned and would wrap to a huge count for longer numbers.
  text.insert(0, text.size() < 3 ? 3 - text.size() : 0, '0');
  for (const Phrase& phrase : phrases) {
    if (phrase.status == status) return text + " " + std::string(phrase.text);
  }
  return text + " Unknown Status";
}

// ---- RefreshCoordinator

std::expected<AccountSession, AuthError> RefreshCoordinator::refresh(
    const AuthClient& client, std::string subject, std::string display_name, const std::string& refresh_token,
    const platform::MonotonicClock& clock, std::stop_token cancel) {
  return refresh_serialized(client, std::move(subject), std::move(display_name), refresh_token, clock, cancel,
                            true);
}

// The first caller for a subject becomes the runner; those who come while it runs wait for its
// outcome. Sharing matters because a service that rotates refresh tokens may refuse the same one
// the second time.
RefreshCoordinator::Outcome RefreshCoordinator::refresh_serialized(
    const AuthClient& client, std::string subject, std::string display_name, const std::string& refresh_token,
    const platform::MonotonicClock& clock, const std::stop_token& cancel, bool may_run_after_waiting) {
  std::promise<Outcome> promise;
  {
    std::unique_lock lock(mutex_);
    if (auto running = in_flight_.find(subject); running != in_flight_.end()) {
      // Copied because the runner erases the map entry before it wakes the waiters; a reference
      // into the map would dangle.
      const Running shared = running->second;
      ++*shared.waiters;
      // The lock must be released before get(): the runner needs it to finish, so waiting with it
      // held would deadlock.
      lock.unlock();
      Outcome outcome = shared.outcome.get();
      lock.lock();
      --*shared.waiters;
      lock.unlock();
      if (outcome) {
        // The shared session carries the runner's display name, so each waiter puts its own back.
        outcome->display_name = std::move(display_name);
        return outcome;
      }
      // A rejection of another token says nothing about ours.
      if (outcome.error().is<AuthError::Expired>() && shared.refresh_token != refresh_token &&
          may_run_after_waiting) {
        // Say the runner was refused with token A while this caller holds B: B deserves its own
        // try. Passing false limits this to one, so a row of rejections cannot recurse without
        // end.
        return refresh_serialized(client, std::move(subject), std::move(display_name), refresh_token, clock,
                                  cancel, false);
      }
      return outcome;
    }
    // Registered under the same lock as the lookup, so two callers cannot both become the runner.
    in_flight_.emplace(subject, Running{refresh_token, promise.get_future().share()});
  }
  Outcome outcome = refresh_once_more_if_rotated(client, subject, display_name, refresh_token, clock, cancel);
  {
    // The entry is removed before the promise is fulfilled. A waiter that wakes and tries its own
    // token would otherwise find the finished run and be handed the same rejection again. Storing
    // the new token in the same locked step means that a caller who finds no run also finds the
    // latest token.
    std::lock_guard lock(mutex_);
    if (outcome && outcome->refresh_token) latest_refresh_token_[subject] = *outcome->refresh_token;
    in_flight_.erase(subject);
  }
  promise.set_value(outcome);
  return outcome;
}

// If token A was already exchanged for B elsewhere, A is refused, newer_refresh_token finds B, and
// B gets one try whose outcome is final. Other errors, such as Network, return at once, as they
// say nothing about the token.
RefreshCoordinator::Outcome RefreshCoordinator::refresh_once_more_if_rotated(
    const AuthClient& client, const std::string& subject, const std::string& display_name,
    const std::string& refresh_token, const platform::MonotonicClock& clock, const std::stop_token& cancel) {
  Outcome outcome = refresh_tokens(client, subject, display_name, refresh_token, clock, cancel);
  if (outcome || !outcome.error().is<AuthError::Expired>()) return outcome;
  // Another caller may have rotated the token we held; only a rejection of
  // the newest one means the sign-in is gone.
  const auto newer = newer_refresh_token(subject, refresh_token);
  if (!newer) return outcome;
  return refresh_tokens(client, subject, display_name, *newer, clock, cancel);
}

// Counts the callers blocked on a running refresh, without the runner itself; 0 also when none
// runs.
std::size_t RefreshCoordinator::waiting_callers(std::string_view subject) const {
  std::lock_guard lock(mutex_);
  const auto running = in_flight_.find(subject);
  return running == in_flight_.end() ? 0 : *running->second.waiters;
}

// "Newer" here means only different from the one used; no age is compared. The store is asked
// first, before mutex_ is taken, and the remembered token serves when there is no store or it
// still holds the refused one.
std::optional<std::string> RefreshCoordinator::newer_refresh_token(const std::string& subject,
                                                                   const std::string& used) const {
  if (store_ != nullptr) {
    if (auto stored = store_->stored_refresh_token(subject); stored && *stored != used) return stored;
  }
  std::lock_guard lock(mutex_);
  if (auto latest = latest_refresh_token_.find(subject); latest != latest_refresh_token_.end()) {
    if (latest->second != used) return latest->second;
  }
  return std::nullopt;
}

}  // namespace tavrin::core::auth
