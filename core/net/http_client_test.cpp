#include "core/net/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "testing/https_server.h"
#include "testing/test_ca.h"

namespace tavrin::core {
namespace {

using namespace std::chrono_literals;
using platform::ErrorKind;
using testing::HttpServer;
using testing::HttpsServer;
using testing::pattern_bytes;
using testing::Reply;
using testing::Route;

// Loopback requests must reach the test servers even on a machine whose
// environment names a proxy; the client reads proxies from the environment.
const auto* const no_proxy_for_loopback = ::testing::AddGlobalTestEnvironment([] {
  struct NoProxy : ::testing::Environment {
    void SetUp() override { setenv("NO_PROXY", "127.0.0.1,localhost", 1); }
  };
  return new NoProxy;
}());

Url url_of(const std::string& text) {
  auto url = parse_url(text);
  EXPECT_TRUE(url.has_value()) << text;
  return *url;
}

HttpClient client_for(const HttpsServer& server, HttpClientSettings settings = {}) {
  settings.trust = TrustAnchor::pem(server.ca().ca_pem());
  auto client = HttpClient::create(std::move(settings));
  EXPECT_TRUE(client.has_value());
  return *client;
}

std::expected<ResponseStream, platform::OsError> get(const HttpClient& client, const std::string& url) {
  return client.send({.url = url_of(url)});
}

TEST(HttpClientTest, PlainHttpIsRefusedByTheClientItself) {
  HttpServer plain;
  plain.on(Route::get("/doc"), Reply::ok("not for us"));
  auto client = HttpClient::create({});
  ASSERT_TRUE(client.has_value());

  auto response = get(*client, plain.url("/doc"));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind(), ErrorKind::Unsupported) << response.error().text();
  EXPECT_TRUE(plain.requests().empty());
}

TEST(HttpClientTest, RedirectIsReturnedNotFollowed) {
  HttpsServer server;
  server.on(Route::get("/old"), Reply::redirect(301, "/new"));
  server.on(Route::get("/new"), Reply::ok("moved"));

  auto response = get(client_for(server), server.url("/old"));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status(), 301);
  EXPECT_EQ(response->header_values("location"), std::vector<std::string>{"/new"});
  EXPECT_EQ(read_at_most(*response, 100).value(), "");
  ASSERT_EQ(server.requests().size(), 1u);
}

TEST(HttpClientTest, OnlyTheGivenAuthorityIsTrusted) {
  HttpsServer server;
  server.on(Route::get("/doc"), Reply::ok("trusted"));
  const testing::TestCa other;
  struct Case {
    std::string name;
    TrustAnchor trust;
    bool reaches;
  };
  const std::vector<Case> cases = {
      {"its authority as text", TrustAnchor::pem(server.ca().ca_pem()), true},
      {"its authority as a file", TrustAnchor::file(server.ca_file()), true},
      {"another authority", TrustAnchor::pem(other.ca_pem()), false},
      {"the system store", TrustAnchor::system_store(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = HttpClient::create({.trust = c.trust});
    ASSERT_TRUE(client.has_value());
    auto response = get(*client, server.url("/doc"));
    ASSERT_EQ(response.has_value(), c.reaches);
    if (c.reaches) {
      EXPECT_EQ(read_at_most(*response, 100).value(), "trusted");
    }
  }
}

// SSL_CERT_FILE as OpenSSL reads it: it replaces the default store (the
// system's authorities are no longer trusted, and a file that cannot be read
// trusts nothing), while a client given its own authority keeps it.
TEST(HttpClientTest, SslCertFileReplacesTheDefaultStoreOnly) {
  HttpsServer server;
  server.on(Route::get("/doc"), Reply::ok("trusted"));
  const testing::TestCa other;
  struct Case {
    std::string name;
    std::string variable;
    TrustAnchor trust;
    bool reaches;
  };
  const std::vector<Case> cases = {
      {"the server's authority", server.ca_file().string(), TrustAnchor::system_store(), true},
      {"another authority", other.ca_file().string(), TrustAnchor::system_store(), false},
      {"a missing file", (server.ca_file().parent_path() / "missing.pem").string(),
       TrustAnchor::system_store(), false},
      {"empty: the system store", "", TrustAnchor::system_store(), false},
      {"another authority, but the client names its own", other.ca_file().string(),
       TrustAnchor::file(server.ca_file()), true},
  };
  const char* saved = std::getenv(trust_file_variable);
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv(trust_file_variable, c.variable.c_str(), 1);
    auto client = HttpClient::create({.trust = c.trust});
    // Read once, when the client is made.
    unsetenv(trust_file_variable);
    ASSERT_TRUE(client.has_value());
    auto response = get(*client, server.url("/doc"));
    ASSERT_EQ(response.has_value(), c.reaches) << (response ? "" : response.error().text());
    if (c.reaches) {
      EXPECT_EQ(read_at_most(*response, 100).value(), "trusted");
    }
  }
  if (restore) setenv(trust_file_variable, restore->c_str(), 1);
}

TEST(HttpClientTest, SendsNoHeadersOfItsOwnBeyondAccept) {
  HttpsServer server;
  server.on(Route::post("/form"), Reply::ok());
  const auto client = client_for(server);

  ASSERT_TRUE(get(client, server.url("/plain")).has_value());
  ASSERT_TRUE(client
                  .send({.method = "POST",
                         .url = url_of(server.url("/form")),
                         .headers = {{"Authorization", "Bearer t"}},
                         .body = "a=1"})
                  .has_value());

  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  std::vector<std::string> names;
  for (const auto& [name, value] : log[0].headers) names.push_back(name);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Host", "Accept"));
  EXPECT_EQ(log[0].header("accept"), "*/*");
  EXPECT_EQ(log[1].body, "a=1");
  EXPECT_EQ(log[1].header("authorization"), "Bearer t");
  // A body without a type of the caller's gets none.
  EXPECT_EQ(log[1].header("content-type"), std::nullopt);
  EXPECT_EQ(log[1].header("user-agent"), std::nullopt);
}

TEST(HttpClientTest, HeaderValuesComeFromTheFinalHeadInOrder) {
  HttpsServer server;
  server.on(Route::get("/h"),
            Reply::ok().header("X-Dup", "one").header("x-dup", "two").header("X-Once", "1"));
  auto response = get(client_for(server), server.url("/h"));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->header_values("x-dup"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(response->header_values("X-ONCE"), std::vector<std::string>{"1"});
  EXPECT_TRUE(response->header_values("x-absent").empty());
}

TEST(HttpClientTest, BodyIsReadInPiecesOfTheCallersSize) {
  HttpsServer server;
  const std::string body = pattern_bytes(300'000);
  server.on(Route::get("/big"), Reply::ok(body));
  auto response = get(client_for(server), server.url("/big"));
  ASSERT_TRUE(response.has_value());

  std::string received;
  std::size_t reads = 0;
  char piece[1000];
  for (;;) {
    auto n = response->read(piece);
    ASSERT_TRUE(n.has_value()) << n.error().text();
    if (*n == 0) break;
    EXPECT_LE(*n, sizeof piece);
    received.append(piece, *n);
    ++reads;
  }
  EXPECT_TRUE(received == body);
  EXPECT_GE(reads, body.size() / sizeof piece);
  EXPECT_EQ(response->read(piece).value(), 0u);  // the end stays the end
}

// The whole body of a response, or the read's failure text.
std::string body_of(ResponseStream& response) {
  auto body = read_at_most(response, 1 << 24);
  EXPECT_TRUE(body.has_value()) << body.error().text();
  return body.value_or("");
}

TEST(HttpClientTest, ConnectionsAreKeptForTheNextRequestOfTheClientAndItsCopies) {
  HttpsServer server;
  server.keep_connections(100);
  server.on(Route::get("/small"), Reply::ok("small"));
  server.on(Route::get("/big"), Reply::ok().body_of_size(1'000'000));
  const HttpClient client = client_for(server);
  const HttpClient copy = client;
  const auto port_of_last = [&] { return server.requests().back().client_port; };

  // Bodies read to their end: the next request, also through a copy, goes
  // out on the same connection once the stream before it is gone.
  const auto fetch = [&](const HttpClient& through, const char* path) {
    auto response = get(through, server.url(path));
    EXPECT_TRUE(response.has_value());
    return response ? body_of(*response) : std::string();
  };
  EXPECT_EQ(fetch(client, "/small"), "small");
  const int kept_port = port_of_last();
  EXPECT_EQ(fetch(copy, "/big"), pattern_bytes(1'000'000));
  EXPECT_EQ(port_of_last(), kept_port);
  EXPECT_EQ(fetch(client, "/small"), "small");
  EXPECT_EQ(port_of_last(), kept_port);

  // Two at once need two connections.
  auto one = get(client, server.url("/small"));
  auto two = get(copy, server.url("/small"));
  ASSERT_TRUE(one.has_value() && two.has_value());
  const auto requests = server.requests();
  EXPECT_NE(requests[3].client_port, requests[4].client_port);
  EXPECT_EQ(body_of(*one), "small");
  EXPECT_EQ(body_of(*two), "small");

  // A body abandoned half way closes its connection: what was left of it
  // can never be taken for the next response (which gets the handle that
  // was given back last, the abandoned one's).
  int abandoned_port = 0;
  {
    auto abandoned = get(client, server.url("/big"));
    ASSERT_TRUE(abandoned.has_value());
    char piece[1000];
    ASSERT_TRUE(abandoned->read(piece).has_value());
    abandoned_port = port_of_last();
  }
  auto next = get(client, server.url("/small"));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(body_of(*next), "small");
  EXPECT_NE(port_of_last(), abandoned_port);
}

TEST(HttpClientTest, CutBodyFailsAfterHandingOverWhatArrived) {
  HttpsServer server;
  server.on(Route::get("/cut"), Reply::ok().body_of_size(10'000).cut_after(4'000));
  auto response = get(client_for(server), server.url("/cut"));
  ASSERT_TRUE(response.has_value());

  std::string received;
  char piece[512];
  std::expected<std::size_t, platform::OsError> n;
  while ((n = response->read(piece)) && *n > 0) received.append(piece, *n);
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(received, pattern_bytes(4'000));
  EXPECT_FALSE(response->read(piece).has_value());  // failures stay
}

TEST(HttpClientTest, EachBodyReadHasItsOwnTimeLimit) {
  HttpsServer server;
  // Twenty pieces 50 ms apart: a second in all, never 400 ms without a byte.
  server.on(Route::get("/flowing"), Reply::ok().body_of_size(10'000).slow(500, 50ms));
  server.on(Route::get("/stalled"), Reply::ok().body_of_size(10'000).stall_after(3'000));
  const auto client = client_for(server, {.read_timeout = 400ms});

  auto flowing = get(client, server.url("/flowing"));
  ASSERT_TRUE(flowing.has_value()) << flowing.error().text();
  auto whole = read_at_most(*flowing, 20'000);
  ASSERT_TRUE(whole.has_value()) << whole.error().text();
  EXPECT_EQ(whole->size(), 10'000u);

  auto stalled = get(client, server.url("/stalled"));
  ASSERT_TRUE(stalled.has_value()) << stalled.error().text();
  const auto start = std::chrono::steady_clock::now();
  auto part = read_at_most(*stalled, 20'000);
  ASSERT_FALSE(part.has_value());
  EXPECT_EQ(part.error().kind(), ErrorKind::TimedOut) << part.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(HttpClientTest, SlowHeadAndSlowWholeRequestTimeOut) {
  std::atomic<bool> let_go{false};
  HttpsServer server;
  server.on(Route::get("/late-head"), [&let_go](const testing::RecordedRequest&) {
    for (int i = 0; i < 500 && !let_go; ++i) std::this_thread::sleep_for(10ms);
    return Reply::ok("late");
  });
  server.on(Route::get("/long-body"), Reply::ok().body_of_size(10'000).slow(1'000, 200ms));

  auto late = get(client_for(server, {.head_timeout = 300ms}), server.url("/late-head"));
  let_go = true;
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind(), ErrorKind::TimedOut);

  // Bytes keep coming, but the whole request has 700 ms of the two seconds.
  auto response = get(client_for(server, {.total_timeout = 700ms}), server.url("/long-body"));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  auto body = read_at_most(*response, 20'000);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().kind(), ErrorKind::TimedOut);
}

TEST(HttpClientTest, ATrickleBelowTheMinimumRateEndsAsTooSlow) {
  HttpsServer server;
  // Ten bytes a second, far below the floor, but never long without a byte.
  server.on(Route::get("/trickle"), Reply::ok().body_of_size(10'000).slow(1, 100ms));
  const auto client = client_for(server, {.read_timeout = 5s, .min_rate_window = 1s});

  auto response = get(client, server.url("/trickle"));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  auto body = read_at_most(*response, 20'000);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().kind(), ErrorKind::TooSlow) << body.error().text();
}

TEST(HttpClientTest, ReadAtMostStopsWithoutWaitingForTheRest) {
  HttpsServer server;
  // The rest never comes: a reader that wanted it would hit the time limit.
  server.on(Route::get("/endless"), Reply::ok().body_of_size(100'000).stall_after(5'000));
  auto response = get(client_for(server, {.read_timeout = 5s}), server.url("/endless"));
  ASSERT_TRUE(response.has_value());

  const auto start = std::chrono::steady_clock::now();
  auto body = read_at_most(*response, 4'097);
  ASSERT_TRUE(body.has_value()) << body.error().text();
  EXPECT_EQ(*body, pattern_bytes(4'097));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST(HttpClientTest, LoopbackHttpPassesOnlyWhenAskedForAndOnlyToLoopback) {
  HttpServer plain;
  plain.on(Route::post("/v1/logs"), Reply::ok("{}"));
  auto client = HttpClient::create({.allow_loopback_http = true});
  ASSERT_TRUE(client.has_value());

  auto response = client->send({.method = "POST", .url = url_of(plain.url("/v1/logs")), .body = "{}"});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status(), 200);
  ASSERT_EQ(plain.requests().size(), 1u);

  // Any other host stays https only, refused before a name is even looked up.
  auto remote = get(*client, "http://collector.tavrin.invalid/v1/logs");
  ASSERT_FALSE(remote.has_value());
  EXPECT_EQ(remote.error().kind(), ErrorKind::Unsupported) << remote.error().text();

  const std::vector<std::pair<std::string, bool>> hosts = {
      {"127.0.0.1", true},
      {"127.5.6.7", true},
      {"[::1]", true},
      {"localhost", true},
      {"128.0.0.1", false},
      {"[::2]", false},
      {"localhost.tavrin.game", false},
      {"10.0.0.1", false},
  };
  for (const auto& [host, loopback] : hosts) {
    EXPECT_EQ(is_loopback_host(*url_of("http://" + host + "/").host()), loopback) << host;
  }
}

TEST(HttpClientTest, CancelEndsAStalledRequestAtOnce) {
  HttpsServer server;
  server.on(Route::post("/v1/traces"), Reply::ok().body_of_size(1'000).stall_after(0));
  const auto client = client_for(server);
  std::stop_source cancel;

  std::jthread canceller([&] {
    EXPECT_TRUE(server.wait_for_stalls(1));
    cancel.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto response = client.send({.method = "POST",
                               .url = url_of(server.url("/v1/traces")),
                               .body = "{}",
                               .cancel = cancel.get_token()});
  // The cancel may land before or after the head is in.
  auto body = response ? read_at_most(*response, 2'000)
                       : std::expected<std::string, platform::OsError>(std::unexpected(response.error()));
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().kind(), ErrorKind::Interrupted) << body.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);

  // Already cancelled: nothing is sent.
  auto late = client.send({.url = url_of(server.url("/other")), .cancel = cancel.get_token()});
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind(), ErrorKind::Interrupted);
}

TEST(HttpClientTest, StreamedBodyGoesOutWithItsLengthAndAFailingSourceEndsTheRequest) {
  HttpsServer server;
  server.on(Route::put("/upload"), Reply::ok());
  const auto client = client_for(server);
  const std::string bytes = pattern_bytes(200'000);
  std::size_t given = 0;
  std::size_t calls = 0;
  const auto source = [&](std::span<char> out) -> std::expected<std::size_t, platform::OsError> {
    ++calls;
    const std::size_t n = std::min(out.size(), bytes.size() - given);
    std::copy_n(bytes.data() + given, n, out.data());
    given += n;
    return n;
  };

  auto sent = client.send({.body_source = HttpRequest::BodySource{bytes.size(), source},
                           .method = "PUT",
                           .url = url_of(server.url("/upload")),
                           .headers = {{"x-amz-meta", "1"}}});
  ASSERT_TRUE(sent.has_value()) << sent.error().text();
  EXPECT_EQ(sent->status(), 200);
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  const auto& request = log[0];
  EXPECT_EQ(request.body, bytes);
  EXPECT_EQ(request.header("content-length"), std::to_string(bytes.size()));
  EXPECT_EQ(request.header("expect"), std::nullopt);
  EXPECT_EQ(request.header("x-amz-meta"), "1");
  EXPECT_GT(calls, 1u);  // read in pieces, not at once

  const auto failing = [](std::span<char>) -> std::expected<std::size_t, platform::OsError> {
    return std::unexpected(platform::OsError(ErrorKind::Interrupted, "the upload was cancelled"));
  };
  auto failed = client.send({.body_source = HttpRequest::BodySource{10, failing},
                             .method = "PUT",
                             .url = url_of(server.url("/upload"))});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Interrupted);
  EXPECT_EQ(failed.error().message(), "the upload was cancelled");
}

}  // namespace
}  // namespace tavrin::core
