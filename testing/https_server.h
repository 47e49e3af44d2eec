// Scripted loopback web servers for tests: HttpsServer, and HttpServer, its
// plain-http twin with the same scripting.
//
// A server listens on 127.0.0.1 at an ephemeral port (or the port asked for,
// when it is free) from its constructor on,
// serves on its own threads, and is stopped and joined by its destructor; a
// reply held back (slow or stalled) is let go then, so the destructor never
// waits for a timeout. Each connection carries one request ("Connection:
// close"), so no idle connection outlives a test.
//
// Tests script replies per route at the call site:
//
//   server.on(Route::get("/root"), Reply::ok(root).header("x-sig", sig).etag(tag));
//   server.on(Route::starting_with("GET", "/objects/"),
//             Reply::ok().body_of_size(70'000).honour_ranges().cut_after(1'000));
//   server.on(Route::post("/oauth2/token"),
//             [](const RecordedRequest& r) { return Reply::ok(answer_for(r.body)); });
//
// and read back, from requests(), every request that reached a route or the
// fallback, in arrival order, with its body exactly as sent (never parsed,
// never capped), and the client port of its connection. A request without Content-Length or Transfer-Encoding
// has an empty body. Requests that the HTTP library refuses before routing (a malformed request, an
// unreadable Range header, a multipart body) are answered by it and not recorded.
//
// Besides the scripted headers a reply carries Content-Length, "Connection:
// close" (unless keep_connections() allowed more), and "Content-Type:
// text/plain" when it has a body but no type.
//
// Starting a server ignores SIGPIPE in the test process: a client that hangs
// up mid-body must fail the write, not end the test run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/test_ca.h"

namespace httplib {
class Server;
}

namespace tavrin::testing {

using Header = std::pair<std::string, std::string>;

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string path;             // as sent, percent-escapes kept, without the query
  std::string query;            // as sent after "?", empty when there is none
  std::vector<Header> headers;  // names as sent, grouped by name without letter case
  std::string body;
  // The client's port: requests with the same one came on one connection.
  int client_port = 0;

  // The first value of a header, its name compared without letter case.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

// Deterministic bytes of the given length (byte i is i mod 251), so a body
// served from the wrong offset never looks right.
std::string pattern_bytes(std::uint64_t size);

// One scripted answer. Builders return the reply itself for chaining.
struct Reply {
  int status = 200;
  // Sent grouped by name; a repeated name is sent as repeated headers, in
  // order. Content-Length is the server's own: never script it.
  std::vector<Header> headers;
  std::string body;
  // With ranges honoured, a 200 reply to "Range: bytes=N-" becomes 206 with
  // "Content-Range: bytes N-(size-1)/size" and the tail of the body, or 416
  // with "Content-Range: bytes */size" when N is at or past the end. Other
  // range forms, and every range while ranges are ignored, get the whole body.
  bool ranges_honoured = false;
  // When set, sent as "etag"; a request whose If-None-Match equals it byte for
  // byte is answered 304 with the reply's headers and no body.
  std::optional<std::string> entity_tag;
  // How the body leaves. The byte counts refer to the body as sent (after a
  // range is cut out); Content-Length always announces the whole of it.
  struct Delivery {
    std::uint64_t chunk_bytes = 0;          // 0: all at once
    std::chrono::milliseconds pause{0};     // between chunks
    bool pause_first = false;               // and before the first one
    std::optional<std::uint64_t> stall_at;  // hold here until released or the server ends
    std::optional<std::uint64_t> cut_at;    // close the connection here
  } delivery;

  static Reply ok(std::string body = {});
  static Reply with_status(int status, std::string body = {});
  // A redirect answer with a Location header; the body is empty.
  static Reply redirect(int status, std::string location);

  Reply& header(std::string name, std::string value);
  Reply& body_of_size(std::uint64_t size);  // pattern_bytes(size)
  Reply& honour_ranges();
  Reply& etag(std::string tag);
  // Sends the body in chunks of `chunk_bytes` with `pause` between them.
  Reply& slow(std::uint64_t chunk_bytes, std::chrono::milliseconds pause);
  // As slow(), with the pause before the first chunk too.
  Reply& trickle(std::uint64_t chunk_bytes, std::chrono::milliseconds pause);
  // Sends the first `bytes` bytes, then holds the connection open until
  // release_stalls() or the end of the server; released, it sends the rest.
  Reply& stall_after(std::uint64_t bytes);
  // Sends the first `bytes` bytes, then closes the connection.
  Reply& cut_after(std::uint64_t bytes);
};

// Which requests a script answers: one method and either an exact path or a
// path prefix, both compared with the path as sent (without the query).
struct Route {
  std::string method;
  std::string path;
  bool is_prefix = false;

  static Route get(std::string path);
  static Route post(std::string path);
  static Route put(std::string path);
  static Route starting_with(std::string method, std::string prefix);

  bool operator==(const Route&) const = default;
};

// Computes a reply on a server thread. The request is already in the log.
using Handler = std::function<Reply(const RecordedRequest&)>;

class LoopbackServer {
 public:
  virtual ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "https://127.0.0.1:<port>" or "http://127.0.0.1:<port>".
  std::string base_url() const;
  // base_url() followed by `path_and_query`, which starts with "/".
  std::string url(std::string_view path_and_query) const;
  std::uint16_t port() const;

  // Adds a step to the route's script. Requests take the steps in order; the
  // last step answers every later request. The first route added that
  // matches a request answers it.
  void on(Route route, Reply reply);
  void on(Route route, Handler handler);
  // Answers requests that no route matches; without it they get 404.
  void otherwise(Handler handler);
  // Lets a connection carry up to `requests` requests (kept open for 1 s
  // between them), for clients that reuse connections. Call it before the
  // first request; an idle connection may hold up the destructor for 1 s.
  void keep_connections(std::size_t requests);

  // Every recorded request so far, in arrival order.
  std::vector<RecordedRequest> requests() const;

  // Waits until `count` replies in all have reached their stall point; false
  // when that has not happened within a few seconds (a broken test).
  bool wait_for_stalls(std::size_t count) const;
  // Lets every reply stalled now send the rest of its body.
  void release_stalls();

 protected:
  // Listens at `preferred_port` when it is not 0 and free, else at an
  // ephemeral port.
  LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme,
                 std::uint16_t preferred_port = 0);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class HttpsServer final : public LoopbackServer {
 public:
  // Serves under a certificate of its own fresh authority.
  HttpsServer();
  // Serves under a certificate of `ca`, e.g. to let several servers share one;
  // at `preferred_port` when it is not 0 and free (a service that restarts
  // at the address its clients know), else at an ephemeral port.
  explicit HttpsServer(std::shared_ptr<const TestCa> ca, std::uint16_t preferred_port = 0);

  const TestCa& ca() const { return *ca_; }
  // The file a client trusts to reach this server.
  const std::filesystem::path& ca_file() const { return ca_->ca_file(); }

 private:
  std::shared_ptr<const TestCa> ca_;
};

// Plain http, for proving that https-only code sends nothing.
class HttpServer final : public LoopbackServer {
 public:
  HttpServer();
};

}  // namespace tavrin::testing
