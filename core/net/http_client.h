// The launcher's one HTTP client, on libcurl.
//
// Every request the launcher makes goes through an HttpClient, and every
// client keeps these rules whatever its settings:
//   - HTTPS only: libcurl itself refuses any other scheme, so a caller that
//     forgot its own address check still sends nothing over plain http (the
//     one exception, plain http to a loopback host, must be asked for in the
//     settings and never goes through a proxy);
//   - redirects are never followed: a 3xx comes back like any other status;
//   - server certificates are always verified (there is no switch to turn
//     that off); tests trust their own authority through TrustAnchor;
//   - proxies come from the environment, as libcurl reads them;
//   - HTTP/1.1; no user agent unless the settings name one, and no header of
//     the client's own beyond libcurl's "Accept: */*".
//
// send() returns as soon as the response head is in; the caller then reads
// the body in pieces from the ResponseStream, on its own thread. The stream
// holds at most about 80 KiB that the caller has not taken yet (libcurl is
// paused beyond that), so a capped read stays bounded however long the body
// is, and dropping the stream ends the transfer at once.
//
// Time limits, each optional except the connect limit: connecting; sending
// until the response head is in; each single body read (time without any
// byte arriving); and the request as a whole, body included. They run on the
// real clock: a network wait cannot be driven by a virtual one, so tests
// shrink the limits instead.
//
// An HttpClient is an immutable value: any number of threads may send through
// it, or copies of it, at once. A ResponseStream is used by one thread at a
// time and may move between threads.
//
// Connections are kept: a client and its copies share a small cache of idle
// libcurl handles, each with its own connection cache, so a request after one
// whose body was read to the end goes out on the same TLS connection when the
// server allows it (no new handshake). A stream dropped before its end, or a
// failed transfer, closes its connection; only its handle is kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/net/url.h"
#include "platform/os_error.h"

namespace tavrin::core {

// The certificate authorities that server certificates must chain to.
class TrustAnchor {
 public:
  // The default store, as OpenSSL finds it: the PEM file that the variable
  // SSL_CERT_FILE names, when it is set and not empty, replaces the system's
  // store entirely (certificates are still checked, against that file alone;
  // a file that cannot be read trusts nothing). Otherwise the system's store.
  // HttpClient::create reads the variable (resolve_trust_anchor).
  static TrustAnchor system_store() { return TrustAnchor(std::monostate{}); }
  // Exactly the authorities in this PEM text, and no other.
  static TrustAnchor pem(std::string pem_text) { return TrustAnchor(Pem{std::move(pem_text)}); }
  // Exactly the authorities in this PEM file, and no other.
  static TrustAnchor file(std::filesystem::path path) { return TrustAnchor(std::move(path)); }

  bool is_system_store() const { return std::holds_alternative<std::monostate>(value_); }
  const std::string* pem_text() const {
    const Pem* pem = std::get_if<Pem>(&value_);
    return pem != nullptr ? &pem->text : nullptr;
  }
  const std::filesystem::path* pem_file() const { return std::get_if<std::filesystem::path>(&value_); }

 private:
  struct Pem {
    std::string text;
  };
  using Value = std::variant<std::monostate, Pem, std::filesystem::path>;
  explicit TrustAnchor(Value value) : value_(std::move(value)) {}
  Value value_;
};

// The variable that replaces the default store.
inline constexpr const char* trust_file_variable = "SSL_CERT_FILE";

// The anchor a client made with `anchor` uses, given the value of
// SSL_CERT_FILE (nothing when unset): system_store() becomes that file when
// the value is not empty; every other anchor is kept as it is.
TrustAnchor resolve_trust_anchor(const TrustAnchor& anchor, const std::optional<std::string>& trust_file);

struct HttpClientSettings {
  std::chrono::milliseconds connect_timeout{10'000};
  // From the start of the request until the response head is in.
  std::optional<std::chrono::milliseconds> head_timeout;
  // Each single read of the body: how long it may wait for the next byte.
  std::optional<std::chrono::milliseconds> read_timeout;
  // The whole request, from its start to the last byte of the body.
  std::optional<std::chrono::milliseconds> total_timeout;
  std::optional<std::string> user_agent;
  TrustAnchor trust = TrustAnchor::system_store();
  // Lets plain http through to a loopback host only (a collector on this
  // machine); every other address stays https only.
  bool allow_loopback_http = false;
  // A body slower than this on average over `min_rate_window` ends with
  // ErrorKind::TooSlow (a wait for the head, as timed out): a server that
  // trickles a byte every few seconds is cut off within minutes instead of
  // holding a download for months. A body read that waits longer than
  // `read_timeout` for its next byte is TimedOut.
  std::uint64_t min_rate_bytes_per_second = 1024;
  std::chrono::seconds min_rate_window{60};
};

// 127.0.0.0/8, ::1 or "localhost" (which libcurl resolves to those itself).
bool is_loopback_host(const Host& host);

struct HttpRequest {
  // A body read in pieces while it is sent, in place of `body`: exactly
  // `size` bytes, announced as Content-Length, with an empty "Expect:" so
  // libcurl does not wait for a 100 answer first. read() fills the buffer
  // and gives the count written (0 only once `size` bytes were given); a
  // failure ends the request with that failure. It is called only inside
  // send() and the reads of its response, on the caller's thread.
  struct BodySource {
    std::uint64_t size = 0;
    std::function<std::expected<std::size_t, platform::OsError>(std::span<char>)> read;
  };
  std::optional<BodySource> body_source;
  std::string method = "GET";
  Url url;
  // Sent in order, after the client's own. A request with a body and no
  // Content-Type sends none (libcurl would otherwise claim a form).
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // Once stop is requested, sending and every read that would wait for more
  // of the body fail at once (ErrorKind::Interrupted), whatever the limits.
  std::stop_token cancel;
};

// One response being received: its status and head now, its body in pieces.
// Dropping it ends the transfer and closes the connection.
class ResponseStream {
 public:
  struct HandleCache;

  ResponseStream(ResponseStream&&) noexcept;
  ResponseStream& operator=(ResponseStream&&) noexcept;
  ~ResponseStream();

  std::uint16_t status() const;

  // Every value of the header in the final response head (not an interim
  // 1xx head, not a proxy's, not trailers), the name compared without letter
  // case, in the order received; empty when it is absent.
  std::vector<std::string> header_values(std::string_view name) const;

  // Reads the next piece of the body into `out` (not empty): the count of
  // bytes written, or 0 at the end of the body. Waits at most the read limit (and what is
  // left of the whole-request limit) for a byte to arrive. Bytes that arrived
  // before a failure are handed out before the failure is. After a failure
  // every later read fails the same way.
  std::expected<std::size_t, platform::OsError> read(std::span<char> out);

 private:
  friend class HttpClient;
  struct Transfer;
  explicit ResponseStream(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> transfer_;
};

// Reads the body until its end, or until `max_bytes` have been read, and
// then stops reading: a caller that must refuse bodies over a cap asks for
// cap + 1 bytes and looks at the size it got.
std::expected<std::string, platform::OsError> read_at_most(ResponseStream& stream, std::uint64_t max_bytes);

class HttpClient {
 public:
  // Fails when libcurl cannot be set up, or lacks HTTPS. The settings' trust
  // is resolved here, once (resolve_trust_anchor with SSL_CERT_FILE as it is
  // now), and settings() shows the anchor the client uses.
  static std::expected<HttpClient, platform::OsError> create(HttpClientSettings settings);

  // Sends the request and waits for the response head. Fails on a refused
  // scheme, a connection, TLS or certificate failure, a time-out, or a
  // connection that ends before the head is complete; any status is a
  // response.
  std::expected<ResponseStream, platform::OsError> send(const HttpRequest& request) const;

  const HttpClientSettings& settings() const { return *settings_; }

 private:
  HttpClient(std::shared_ptr<const HttpClientSettings> settings,
             std::shared_ptr<ResponseStream::HandleCache> handles)
      : settings_(std::move(settings)), handles_(std::move(handles)) {}
  std::shared_ptr<const HttpClientSettings> settings_;
  std::shared_ptr<ResponseStream::HandleCache> handles_;
};

}  // namespace tavrin::core
