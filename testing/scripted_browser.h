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

namespace tavrin::testing {

// One client connection to 127.0.0.1.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&&) = delete;
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // True when nothing listens on the port any more.
  static bool refused(std::uint16_t port);

  bool connected() const { return fd_ >= 0; }
  void send(std::string_view bytes);
  // Everything the server sends until it closes the connection, or until
  // `limit` has passed.
  std::string read_until_close(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // True when the server closed (or reset) the connection within `limit`.
  bool closed_by_peer_within(std::chrono::milliseconds limit);
  void close();

 private:
  // Reads until the server closes (true) or `limit` passes (false), keeping
  // what came in `out` when one is given.
  bool read_until_close_into(std::chrono::milliseconds limit, std::string* out);

  int fd_ = -1;
};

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
