/*
 * Sends HTTP requests to a local port as a browser would and splits the answer into status,
 * headers and body. browser_get() writes the request text, send_raw() carries it over a new
 * RawConnection, and parse_browser_answer() takes apart what came back. Malformed answers raise no
 * error: the fields that cannot be read keep their defaults, and raw holds the full text.
 */
#include "testing/scripted_browser.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ascii.h"

namespace tavrin::testing {

// Names match without regard to ASCII case, and the first of several equal headers wins.
std::optional<std::string> BrowserAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (platform::iequals_ascii(key, name)) return value;
  }
  return std::nullopt;
}

BrowserAnswer parse_browser_answer(std::string raw) {
  BrowserAnswer answer;
  answer.raw = std::move(raw);
  const std::string_view text = answer.raw;
  const std::size_t head_end = text.find("\r\n\r\n");
  // Without the blank line that ends the head, only raw is filled in.
  if (head_end == std::string_view::npos) return answer;
  std::string_view head = text.substr(0, head_end);
  answer.body = std::string(text.substr(head_end + 4));

  std::size_t line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  constexpr std::string_view version = "HTTP/1.1 ";
  // "HTTP/1.1 302 Found" gives the text "302 Found" and the status 302; another HTTP version
  // leaves both unset.
  if (status_line.starts_with(version) && status_line.size() >= version.size() + 3) {
    answer.status_text = std::string(status_line.substr(version.size()));
    answer.status = std::atoi(answer.status_text.substr(0, 3).c_str());
  }
  while (line_end != std::string_view::npos) {
    // Drops the line just handled and its CRLF before anything can skip the round, so a line
    // without ": " cannot stall the loop.
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    answer.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
  }
  return answer;
}

BrowserAnswer send_raw(std::uint16_t port, std::string_view request) {
  RawConnection connection(port);
  connection.send(request);
  return parse_browser_answer(connection.read_until_close());
}

BrowserAnswer browser_get(std::uint16_t port, std::string_view target) {
  std::string request = "GET ";
  request += target;
  request += " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
             "\r\nUser-Agent: Mozilla/5.0 (scripted)\r\nAccept: text/html,*/*;q=0.8\r\n"
             "Connection: keep-alive\r\n\r\n";
  return send_raw(port, request);
}

}  // namespace tavrin::testing
