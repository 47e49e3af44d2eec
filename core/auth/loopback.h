// The browser's way back to the launcher: a listener on 127.0.0.1 that waits
// for the identity service's redirect to /callback and answers the browser
// with a small page.
//
// Guarantees:
// - The listener is polled, never waited on: one accept attempt every 50 ms,
//   so a passed deadline is seen within 50 ms while no browser is connected;
//   a cancel ends the pause between two attempts at once.
// - One connection at a time, one answer per connection, then it is closed.
//   A connection is read byte by byte, each line capped at 8192 bytes and at
//   most 65 lines in all, and has 2 s for its whole request (and 2 s for the
//   answer's write): a silent, trickling or hostile client costs at most
//   that, and the wait goes on with the next connection.
// - Stray requests (an icon, another path) get a 404 page and do not end
//   the wait. A callback ends it: with the code, or with the error it
//   carries; a missing or wrong state ends it as Invalid.
// - The state is compared in constant time.
// - The listener is closed when the code has arrived and whenever the owner
//   is dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/auth/account_errors.h"
#include "core/auth/cancellable_clock.h"
#include "core/net/url.h"
#include "platform/tcp_listener.h"

namespace tavrin::core::auth {

inline constexpr std::chrono::seconds loopback_wait_limit{900};
inline constexpr std::chrono::milliseconds loopback_accept_interval{50};
inline constexpr std::chrono::seconds loopback_connection_timeout{2};
inline constexpr std::size_t loopback_line_limit_bytes = 8192;
inline constexpr std::size_t loopback_header_line_limit = 64;

inline constexpr std::string_view loopback_not_found_status = "404 Not Found";
inline constexpr std::string_view loopback_not_found_text = "Not found.";
inline constexpr std::string_view loopback_failed_status = "400 Bad Request";
inline constexpr std::string_view loopback_failed_text = "Sign-in failed. Return to Tavrin and try again.";
inline constexpr std::string_view loopback_received_status = "200 OK";
inline constexpr std::string_view loopback_received_text = "Authorization received. Return to Tavrin.";

// "http://127.0.0.1:{port}/callback".
std::string loopback_redirect_text(std::uint16_t port);

// The listener together with the address that leads back to it.
class LoopbackRedirect {
 public:
  // Binds 127.0.0.1 at a port the OS chooses. Listen when that fails.
  static std::expected<LoopbackRedirect, AuthError> open();

  const Url& redirect_uri() const { return redirect_uri_; }
  std::uint16_t port() const { return listener_.port(); }

  // Serves connections until the callback carrying `expected_state` arrives
  // or 900 s have passed on `clock` (TimedOut, also once the clock is
  // cancelled). Gives the authorization code; Denied for access_denied,
  // Rejected with the reported error for any other, Invalid for a callback
  // with a wrong or missing state or without a code, Listen when accepting
  // fails.
  std::expected<std::string, AuthError> await_code(std::string_view expected_state,
                                                   const CancellableClock& clock);

  // The time each connection has for its whole request, and for the
  // answer's write; tests shrink it.
  void set_connection_timeout(platform::Duration timeout) { connection_timeout_ = timeout; }

 private:
  LoopbackRedirect(platform::TcpListener listener, Url redirect_uri)
      : listener_(std::move(listener)), redirect_uri_(std::move(redirect_uri)) {}

  platform::TcpListener listener_;
  Url redirect_uri_;
  platform::Duration connection_timeout_ = loopback_connection_timeout;
};

// The next byte of a request; nothing once the connection ends, fails or
// times out.
using LoopbackByteSource = std::function<std::optional<char>()>;

// One line of the request, its line feed kept; cut after 8192 bytes (the
// rest is the next line). Nothing when the source ends before the line does
// or the line is not UTF-8.
std::optional<std::string> read_loopback_line(const LoopbackByteSource& next_byte);

// What the listener does with one connection: the answer it writes and,
// when the request was the callback, the end of the wait.
struct LoopbackExchange {
  std::string_view status;
  std::string_view page_text;
  std::optional<std::expected<std::string, AuthError>> outcome;
};

// Reads one request (the request line, then header lines up to a blank one,
// at most 64) and decides the answer. Nothing when the request ends early
// or carries a line that is not UTF-8: the connection is closed unanswered.
std::optional<LoopbackExchange> serve_loopback_request(const LoopbackByteSource& next_byte,
                                                       std::string_view expected_state);

// The whole answer: the status line, five fixed headers and the page.
// Write failures are ignored: the browser has gone.
void write_loopback_response(platform::TcpConnection& connection, std::string_view status,
                             std::string_view page_text);

// The value of the first query pair named `name`, read as a form
// (percent-decoded, "+" as a space).
std::optional<std::string> loopback_query_param(const Url& url, std::string_view name);

}  // namespace tavrin::core::auth
