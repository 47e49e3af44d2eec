// A scripted browser for the loopback sign-in listener: it speaks raw bytes
// over TCP to 127.0.0.1, so tests can send what real browsers send (icon
// requests, the redirect back) and what they never should (overlong lines,
// invalid UTF-8, silence, a connection that breaks off).
//
// Every wait is bounded (a few seconds at most) so a broken listener fails
// the test instead of hanging it. Failures to connect or send fail the
// current test.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/raw_connection.h"

namespace tavrin::testing {

// An HTTP answer as the listener wrote it.
struct BrowserAnswer {
  std::string raw;                                           // every byte received
  int status = 0;                                            // 0 when the status line did not parse
  std::string status_text;                                   // "404 Not Found"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

BrowserAnswer parse_browser_answer(std::string raw);

// Sends the bytes as they are and reads the whole answer.
BrowserAnswer send_raw(std::uint16_t port, std::string_view request);

// A browser's GET of `target` ("/callback?code=..."), with the usual headers.
BrowserAnswer browser_get(std::uint16_t port, std::string_view target);

}  // namespace tavrin::testing
