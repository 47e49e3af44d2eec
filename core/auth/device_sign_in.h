// Device sign-in (the OAuth 2.0 device authorization grant, RFC 8628): the
// launcher gets a user code, the player approves it in a browser anywhere,
// and the launcher polls until the answer is known.
//
// Guarantees:
// - Both verification addresses must be https without user name, password
//   or fragment before the player is shown either.
// - The poll never asks more than once a second, whatever interval the
//   service names; slow_down stretches the interval by 5 s for good.
// - It ends by the code's expiry at the latest, and at once when the clock is
//   cancelled (TimedOut), whether it waits or a poll request is under way
//   (the request is aborted).
// Both calls block: run them on a background task.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/auth/account_errors.h"
#include "core/auth/auth_client.h"
#include "core/auth/cancellable_clock.h"
#include "core/auth/tokens.h"
#include "core/net/url.h"

namespace tavrin::core::auth {

inline constexpr std::chrono::seconds default_poll_interval{5};
inline constexpr std::chrono::seconds slow_down_step{5};
// A transient failure while polling (time-out, refused or reset connection,
// an unreadable 5xx) raises the interval by as much before the next poll.
inline constexpr std::chrono::seconds transient_failure_step{5};
inline constexpr std::chrono::seconds min_poll_interval{1};
inline constexpr std::string_view device_code_grant = "urn:ietf:params:oauth:grant-type:device_code";

// The device authorization answer (RFC 8628 section 3.2).
struct DeviceAuthorization {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;  // also read from `verification_url`
  std::optional<std::string> verification_uri_complete;
  std::uint64_t expires_in = 0;           // seconds
  std::optional<std::uint64_t> interval;  // seconds; 5 when absent
};

// A device authorization answer, or nothing when the text is not one.
std::optional<DeviceAuthorization> parse_device_authorization(std::string_view body);

// The pending sign-in the device-login window shows, used once by the poll.
struct DeviceSignIn {
  DeviceAuthorization authorization;
  Url verification_uri;
  Url verification_uri_complete;  // what the QR code shows, see complete_text()

  const std::string& user_code() const { return authorization.user_code; }
  std::string complete_text() const { return verification_uri_complete.serialize(); }
};

// Asks for a user code. Network, Invalid or Rejected as the request fails;
// Invalid when the answer lacks a complete verification address or either
// address is not a safe https address.
std::expected<DeviceSignIn, AuthError> start_device_sign_in(const AuthClient& client);

// Polls until the player decided or the code expired: the validated session;
// Denied, TimedOut (expiry or cancel), Rejected, Network or Invalid.
std::expected<AccountSession, AuthError> poll_device_sign_in(const AuthClient& client,
                                                             const DeviceSignIn& sign_in,
                                                             const CancellableClock& clock);

}  // namespace tavrin::core::auth
