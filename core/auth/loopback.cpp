/*
 * Receives the browser's redirect at the end of a sign-in on a loopback port.
 * LoopbackRedirect::open binds the listener and builds the redirect address from its port;
 * await_code then takes connections one at a time until a request yields an outcome, and closes
 * the listener. serve_loopback_request makes the decision from a plain byte source, and
 * connection_bytes turns a socket with a deadline into one.
 */
#include "core/auth/loopback.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/auth/pkce.h"
#include "core/net/form_urlencoded.h"
#include "platform/utf8.h"

namespace tavrin::core::auth {
namespace {

constexpr std::string_view loopback_origin = "http://127.0.0.1";

// Length of the Unicode white space character at `at`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  // A byte that does not decode counts as no white space, and so becomes part of a word.
  const auto c = platform::decode_utf8(text, at);
  if (!c) return 0;
  return u_isUWhiteSpace(static_cast<UChar32>(c->code_point)) ? c->length : 0;
}

// The second word of a line, words being separated by Unicode white space.
std::optional<std::string_view> second_word(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t at = 0;
  // Stops as soon as two words are complete: for "GET /callback?code=x HTTP/1.1" the rest after
  // the target is not looked at.
  while (at < line.size() && words.size() < 2) {
    const std::size_t space = white_space_at(line, at);
    if (space == 0) {
      const auto c = platform::decode_utf8(line, at);
      at += c ? c->length : 1;
      continue;
    }
    // Several spaces in a row give no empty words, as nothing lies between them.
    if (at > start) words.push_back(line.substr(start, at - start));
    at += space;
    start = at;
  }
  // The last word may have no white space behind it, for instance when the line was cut at its
  // length limit.
  if (words.size() < 2 && at > start) words.push_back(line.substr(start, at - start));
  if (words.size() < 2) return std::nullopt;
  return words[1];
}

// A line holding just its line end counts as blank, which is how the end of the headers is
// recognised.
bool is_blank(std::string_view line) {
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t space = white_space_at(line, at);
    if (space == 0) return false;
    at += space;
  }
  return true;
}

// The bytes of `connection`, one read each, until `deadline` passes. No read
// waits longer than what is left until then, so a client that trickles its
// request keeps the connection no longer than one that sends nothing.
LoopbackByteSource connection_bytes(platform::TcpConnection& connection, const CancellableClock& clock,
                                    platform::WallTime deadline, platform::Duration write_timeout) {
  // Connection and clock are held by reference, so the returned source must not outlive either.
  return [&connection, &clock, deadline, write_timeout]() -> std::optional<char> {
    const platform::WallTime now = clock.now();
    if (now > deadline) return std::nullopt;
    if (!connection.set_blocking_with_timeouts(deadline - now, write_timeout)) return std::nullopt;
    std::array<char, 1> byte{};
    auto n = connection.read(byte);
    // An error, a time-out and the end of the stream all look alike to the reader: no further
    // byte, and the request is given up.
    if (!n || *n == 0) return std::nullopt;
    return byte[0];
  };
}

}  // namespace

std::string loopback_redirect_text(std::uint16_t port) {
  return std::string(loopback_origin) + ":" + std::to_string(port) + "/callback";
}

std::expected<LoopbackRedirect, AuthError> LoopbackRedirect::open() {
  auto listener = platform::TcpListener::bind_loopback();
  if (!listener) return std::unexpected(AuthError::Listen{});
  // The listener has to be bound first, since its port is part of the address.
  auto redirect = parse_url(loopback_redirect_text(listener->port()));
  if (!redirect) return std::unexpected(AuthError::Listen{});
  return LoopbackRedirect(std::move(*listener), std::move(*redirect));
}

std::expected<std::string, AuthError> LoopbackRedirect::await_code(std::string_view expected_state,
                                                                   const CancellableClock& clock) {
  // One deadline for the whole wait: connections that bring no outcome do not extend it.
  const auto deadline = checked_add(clock.now(), loopback_wait_limit);
  if (!deadline) return std::unexpected(AuthError::TimedOut{});
  for (;;) {
    if (clock.now() > *deadline) return std::unexpected(AuthError::TimedOut{});
    auto accepted = listener_.try_accept();
    if (!accepted) return std::unexpected(AuthError::Listen{});
    // An empty inner result means that nobody has connected yet, whereas a failed accept has
    // already ended the wait above.
    if (!*accepted) {
      clock.sleep(loopback_accept_interval);
      continue;
    }
    platform::TcpConnection connection = std::move(**accepted);
    // A connection that cannot be set up costs only itself, and the wait goes on with the next.
    if (!connection.set_blocking_with_timeouts(connection_timeout_, connection_timeout_)) continue;
    // The whole request within the connection's time, and never past the wait's.
    const platform::WallTime request_deadline =
        std::min(*deadline, checked_add(clock.now(), connection_timeout_).value_or(*deadline));
    auto exchange = serve_loopback_request(
        connection_bytes(connection, clock, request_deadline, connection_timeout_), expected_state);
    if (!exchange) continue;
    // Written before the outcome is looked at, so the browser gets its page on failure too. A
    // request for another path has a page but no outcome, and the loop continues.
    write_loopback_response(connection, exchange->status, exchange->page_text);
    connection.close();
    if (exchange->outcome) {
      listener_.close();
      return std::move(*exchange->outcome);
    }
  }
}

std::optional<std::string> read_loopback_line(const LoopbackByteSource& next_byte) {
  std::string line;
  // Ends at the line feed, which stays in the text, or at the limit, in which case the remainder
  // is read as the next line.
  while (line.size() < loopback_line_limit_bytes) {
    const auto byte = next_byte();
    if (!byte) return std::nullopt;
    line += *byte;
    if (*byte == '\n') break;
  }
  // Checked on the whole line, because a single byte may be just part of a character.
  if (!platform::is_valid_utf8(line)) return std::nullopt;
  return line;
}

std::optional<LoopbackExchange> serve_loopback_request(const LoopbackByteSource& next_byte,
                                                       std::string_view expected_state) {
  const auto request_line = read_loopback_line(next_byte);
  if (!request_line) return std::nullopt;
  // Headers are read only to get past them; their content plays no part in the answer.
  for (std::size_t i = 0; i < loopback_header_line_limit; ++i) {
    const auto header = read_loopback_line(next_byte);
    if (!header) return std::nullopt;
    if (is_blank(*header)) break;
  }

  static const Url base = *parse_url(loopback_origin);
  const auto target = second_word(*request_line);
  std::optional<Url> url;
  if (target) {
    if (auto parsed = parse_url(*target, &base)) url = std::move(*parsed);
  }
  if (!url || url->pathname() != "/callback") {
    return LoopbackExchange{loopback_not_found_status, loopback_not_found_text, std::nullopt};
  }

  // The browser sees the same page for each failure; the particular error goes to the caller
  // alone.
  const auto fail = [](AuthError error) {
    return LoopbackExchange{loopback_failed_status, loopback_failed_text, std::unexpected(std::move(error))};
  };
  const auto state = loopback_query_param(*url, "state");
  // Comes before error and code are read, so a request without the expected state can deliver
  // neither a code nor a denial. The comparison's duration does not tell how much of the state
  // matched.
  if (!state || !equal_in_constant_time(*state, expected_state)) return fail(AuthError::Invalid{});
  // An error takes precedence over a code when the query has both.
  if (const auto error = loopback_query_param(*url, "error")) {
    if (*error == "access_denied") return fail(AuthError::Denied{});
    return fail(AuthError::Rejected{*error});
  }
  if (auto code = loopback_query_param(*url, "code")) {
    return LoopbackExchange{loopback_received_status, loopback_received_text, std::move(*code)};
  }
  // The state was right, but the query has neither an error nor a code.
  return fail(AuthError::Invalid{});
}

void write_loopback_response(platform::TcpConnection& connection, std::string_view status,
                             std::string_view page_text) {
  // The text is inserted without escaping, so it must be fit for HTML. serve_loopback_request
  // supplies fixed texts only, nothing from the query.
  std::string page = "<!doctype html><meta charset=utf-8><title>Tavrin</title><p>";
  page += page_text;
  page += "</p>";
  std::string response = "HTTP/1.1 ";
  response += status;
  response += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // Counts bytes, not characters, and needs the finished page, which is why the page is built
  // before the headers.
  response += std::to_string(page.size());
  response += "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
  response += page;
  (void)connection.write_all(response);
}

std::optional<std::string> loopback_query_param(const Url& url, std::string_view name) {
  if (!url.query()) return std::nullopt;
  // The first field of that name wins. Its value is already form-decoded and can be moved out, as
  // the parsed list is a temporary.
  for (FormField& field : parse_form_urlencoded(*url.query())) {
    if (field.name == name) return std::move(field.value);
  }
  return std::nullopt;
}

}  // namespace tavrin::core::auth
