/*
 * Runs the launcher's half of the device grant in two steps. start_device_sign_in posts the client
 * id and scopes, parses the JSON answer and hands it on only when both verification addresses pass
 * their checks. The DeviceSignIn it returns is what poll_device_sign_in works from. Deadline, last
 * sending time and the growing interval are locals of the poll, so the code's lifetime is counted
 * from the moment the poll starts, not from when the code was issued.
 */
#include "core/auth/device_sign_in.h"

#include <algorithm>

#include "core/json/reader.h"
#include "core/net/http_fetch.h"

namespace tavrin::core::auth {
namespace {

using json::Kind;
using json::Reader;

// The largest count of seconds whose milliseconds fit a signed 64-bit integer.
constexpr std::uint64_t max_expires_in_seconds = 9'223'372'036'854'775;

// The target's type picks the read: text for a std::string, an unsigned 64-bit integer otherwise.
// A failed read leaves `out` untouched.
template <typename T>
bool read_into(Reader& in, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    auto value = in.read_string();
    if (!value) return false;
    out = std::move(*value);
  } else {
    auto value = in.read_integer<std::uint64_t>();
    if (!value) return false;
    out = *value;
  }
  return true;
}

// Null ends as the same empty optional as an absent key, while a value of the wrong type is a
// failure. The peek is needed to tell null apart before a typed read is tried.
template <typename T>
bool read_optional_into(Reader& in, std::optional<T>& out) {
  auto kind = in.peek();
  if (!kind) return false;
  if (*kind == Kind::Null) {
    out.reset();
    return in.read_null().has_value();
  }
  return read_into(in, out.emplace());
}

}  // namespace

std::optional<DeviceAuthorization> parse_device_authorization(std::string_view body) {
  // Read by hand: `verification_uri` has a second name, and the two names
  // count as one key.
  Reader in(body);
  if (auto kind = in.peek(); !kind || *kind != Kind::Object) return std::nullopt;
  if (!in.begin_object()) return std::nullopt;
  DeviceAuthorization out;
  bool device_code = false, user_code = false, verification_uri = false, complete = false, expires_in = false,
       interval = false;
  for (;;) {
    auto key = in.next_key();
    if (!key) return std::nullopt;
    // The result has two layers: an empty outer one is a read failure, an empty inner one the end
    // of the object.
    if (!*key) break;
    const std::string_view name = (*key)->name;
    // True for the first sighting of a key only, so a repeated key refuses the whole answer. Both
    // address names share one flag, hence an answer with both is refused even where they agree.
    const auto once = [](bool& seen) { return !std::exchange(seen, true); };
    bool ok = true;
    if (name == "device_code") {
      ok = once(device_code) && read_into(in, out.device_code);
    } else if (name == "user_code") {
      ok = once(user_code) && read_into(in, out.user_code);
    } else if (name == "verification_uri" || name == "verification_url") {
      ok = once(verification_uri) && read_into(in, out.verification_uri);
    } else if (name == "verification_uri_complete") {
      ok = once(complete) && read_optional_into(in, out.verification_uri_complete);
    } else if (name == "expires_in") {
      ok = once(expires_in) && read_into(in, out.expires_in);
    } else if (name == "interval") {
      ok = once(interval) && read_optional_into(in, out.interval);
    } else {
      // An unknown member's value still has to be consumed, so that the reader stands at the next
      // key.
      ok = in.skip_value().has_value();
    }
    if (!ok) return std::nullopt;
  }
  // verification_uri_complete and interval may be missing here; start_device_sign_in is the one
  // that insists on the former.
  if (!in.finish() || !device_code || !user_code || !verification_uri || !expires_in) return std::nullopt;
  return out;
}

std::expected<DeviceSignIn, AuthError> start_device_sign_in(const AuthClient& client) {
  const FormField fields[] = {{"client_id", client.client_id()}, {"scope", std::string(sign_in_scopes)}};
  auto body = post_form(client, client.device_authorization_endpoint(), fields);
  if (!body) return std::unexpected(request_error_text(body.error()));
  auto authorization = parse_device_authorization(*body);
  if (!authorization || !authorization->verification_uri_complete)
    return std::unexpected(AuthError::Invalid{});

  auto verification = parse_url(authorization->verification_uri);
  auto complete = parse_url(*authorization->verification_uri_complete);
  if (!verification || !complete || !check_service_url(*verification) || !check_service_url(*complete)) {
    return std::unexpected(AuthError::Invalid{});
  }
  return DeviceSignIn{std::move(*authorization), std::move(*verification), std::move(*complete)};
}

std::expected<AccountSession, AuthError> poll_device_sign_in(const AuthClient& client,
                                                             const DeviceSignIn& sign_in,
                                                             const CancellableClock& clock) {
  const std::uint64_t expires_in = sign_in.authorization.expires_in;
  // The bound itself passes; one second more ends here, before the conversion to a signed
  // duration.
  if (expires_in > max_expires_in_seconds) return std::unexpected(AuthError::TimedOut{});
  const auto lifetime = checked_seconds(expires_in);
  if (!lifetime) return std::unexpected(AuthError::TimedOut{});
  const auto deadline = checked_add(clock.now(), *lifetime);
  if (!deadline) return std::unexpected(AuthError::TimedOut{});

  // The code may still be valid in its last millisecond, but a request sent
  // then would arrive too late.
  const platform::Duration limit =
      expires_in == 0 ? platform::Duration::zero() : *lifetime - std::chrono::milliseconds(1);
  // For a 20 s code polls may go out until 19.999 s, while waits may run to the full 20 s. A
  // lifetime of 0 gives a limit of zero, not minus one millisecond.
  const auto poll_until = checked_add(clock.now(), limit);
  if (!poll_until) return std::unexpected(AuthError::TimedOut{});

  // A service asking for less than a second (or nothing) would make us
  // hammer it: never poll faster than once a second. No wait outlasts the
  // code, so a longer interval is as good as the code's lifetime.
  const std::uint64_t interval_seconds = std::clamp<std::uint64_t>(
      sign_in.authorization.interval.value_or(default_poll_interval.count()), min_poll_interval.count(),
      std::max<std::uint64_t>(expires_in, min_poll_interval.count()));
  // An absent interval with a 3 s code gives 3, an interval of 0 gives 1. The upper bound is
  // itself raised to the minimum because std::clamp needs its bounds in order, which a lifetime of
  // 0 would break.
  platform::Duration interval = std::chrono::seconds(static_cast<std::int64_t>(interval_seconds));
  for (;;) {
    if (clock.now() > *poll_until) return std::unexpected(AuthError::TimedOut{});
    auto token = request_token(
        client,
        {{"grant_type", std::string(device_code_grant)}, {"device_code", sign_in.authorization.device_code}},
        clock.stop_token());
    // Tested before the token, so a reply that comes in after cancelling is dropped even if it
    // grants the sign-in.
    if (clock.cancelled()) return std::unexpected(AuthError::TimedOut{});
    if (token) return validate_token_response(client, *token, clock.clock());

    const OAuthErrorResponse* error = token.error().service_error();
    if (error == nullptr) {
      // The player may be approving on their phone: a network blip or a
      // failing service waits and asks again, a little slower.
      if (!token.error().is_transient()) return std::unexpected(request_error_text(token.error()));
      // The step stays for all later waits: two failures in a row take 5 s to 10 s and then 15 s.
      interval += transient_failure_step;
    } else if (error->error == "slow_down") {
      interval += slow_down_step;
    } else if (error->error == "access_denied") {
      return std::unexpected(AuthError::Denied{});
    } else if (error->error == "expired_token") {
      return std::unexpected(AuthError::TimedOut{});
    } else if (error->error != "authorization_pending") {
      return std::unexpected(request_error_text(token.error()));
    }
    const platform::WallTime now = clock.now();
    // The wait is cut to what is left and skipped once nothing is, so it is never negative.
    // Cancelling is not tested here: the next request gets the stopped token, and the check behind
    // it returns TimedOut.
    if (now < *deadline) clock.sleep(std::min<platform::Duration>(interval, *deadline - now));
  }
}

}  // namespace tavrin::core::auth
