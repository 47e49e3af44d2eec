/*
 * Drives a scripted local HTTPS server with libcurl and checks both ends of the exchange. A test
 * binds replies or handlers to routes with on(), fetches over a real connection, then compares the
 * status, headers and body the client got with the script, or the server's request log with what
 * was sent. The later tests cover failing, slow and stalled transfers, where threads and object
 * lifetimes decide the outcome. A last test runs the same kind of script over plain HTTP. Each
 * test builds its own server, so routes and logs don't carry over.
 */
#include "testing/https_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/curl_fetch_test.h"

namespace tavrin::testing {
namespace {

using ::testing::IsEmpty;

// Overwrites any ca_file in the options with the server's own, so a test that needs another
// authority has to call fetch() directly.
Fetched fetch_from(const HttpsServer& server, std::string_view path, Fetch options = {}) {
  options.ca_file = server.ca_file();
  return fetch(server.url(path), options);
}

TEST(HttpsServerTest, ScriptedRepliesArriveAsWritten) {
  struct Case {
    std::string name;
    Reply reply;
    long status;
    std::vector<std::pair<std::string, std::vector<std::string>>> headers;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"body and repeated headers",
       Reply::ok("hello").header("x-dup", "one").header("x-other", "x").header("x-dup", "two"),
       200,
       {{"x-dup", {"one", "two"}}, {"x-other", {"x"}}, {"content-length", {"5"}}},
       "hello"},
      {"empty", Reply::with_status(204), 204, {{"x-dup", {}}}, ""},
      {"redirect not followed",
       Reply::redirect(301, "https://elsewhere.invalid/next"),
       301,
       {{"location", {"https://elsewhere.invalid/next"}}},
       ""},
      {"server error with retry-after",
       Reply::with_status(503, "busy").header("Retry-After", "120"),
       503,
       {{"retry-after", {"120"}}},
       "busy"},
      {"body of a given size", Reply::ok().body_of_size(70'000), 200, {}, pattern_bytes(70'000)},
  };
  HttpsServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is the case's index, "/0" for the first and "/4" for the last. It works only
    // because c is a reference into cases. Separate paths matter because a second reply on one
    // route becomes a later step of that route's script.
    const std::string path = "/" + std::to_string(&c - cases.data());
    server.on(Route::get(path), c.reply);
    const Fetched fetched = fetch_from(server, path);
    EXPECT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
    EXPECT_EQ(fetched.status, c.status);
    // An empty list of values means the header must be absent, as with x-dup in the 204 case.
    // Repeated headers must keep their order even with another header between them.
    for (const auto& [name, values] : c.headers) EXPECT_EQ(fetched.values(name), values) << name;
    EXPECT_EQ(fetched.body, c.body);
  }
}

TEST(HttpsServerTest, RangesAreHonouredOnlyWhenScripted) {
  struct Case {
    std::string name;
    bool honour;
    std::optional<std::string> range;
    long status;
    std::vector<std::string> content_range;
    std::string body;
  };
  const std::string whole = pattern_bytes(1'000);
  // With 1000 bytes the last valid offset is 999: "bytes=300-" leaves 700 bytes, "bytes=999-"
  // leaves one, and "bytes=1000-" starts past the end and gets 416. A range with an end, such as
  // "bytes=0-9", is answered with the whole body and 200.
  const std::vector<Case> cases = {
      {"honoured open range", true, "bytes=300-", 206, {"bytes 300-999/1000"}, whole.substr(300)},
      {"last byte", true, "bytes=999-", 206, {"bytes 999-999/1000"}, whole.substr(999)},
      {"past the end", true, "bytes=1000-", 416, {"bytes */1000"}, ""},
      {"no range asked", true, std::nullopt, 200, {}, whole},
      {"closed range is not ours", true, "bytes=0-9", 200, {}, whole},
      {"ignored", false, "bytes=300-", 200, {}, whole},
  };
  HttpsServer server;
  server.on(Route::get("/honoured"), Reply::ok(whole).honour_ranges());
  server.on(Route::get("/ignored"), Reply::ok(whole));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fetch options;
    if (c.range) options.headers.push_back("Range: " + *c.range);
    const Fetched fetched = fetch_from(server, c.honour ? "/honoured" : "/ignored", options);
    EXPECT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
    EXPECT_EQ(fetched.status, c.status);
    EXPECT_EQ(fetched.values("content-range"), c.content_range);
    EXPECT_EQ(fetched.body, c.body);
  }
}

TEST(HttpsServerTest, MatchingIfNoneMatchGets304WithoutBody) {
  const std::string tag = "\"sha256-abc\"";
  struct Case {
    std::optional<std::string> if_none_match;
    long status;
    std::string body;
  };
  // Only the identical tag yields 304. The weak form, with W/ in front of the same tag, counts as
  // different and gets the full body.
  const std::vector<Case> cases = {
      {tag, 304, ""},
      {"W/" + tag, 200, "root"},
      {"\"sha256-other\"", 200, "root"},
      {std::nullopt, 200, "root"},
  };
  HttpsServer server;
  server.on(Route::get("/root"), Reply::ok("root").header("x-tavrin-signature", "sig").etag(tag));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.if_none_match.value_or("(none)"));
    Fetch options;
    if (c.if_none_match) options.headers.push_back("If-None-Match: " + *c.if_none_match);
    const Fetched fetched = fetch_from(server, "/root", options);
    EXPECT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
    EXPECT_EQ(fetched.status, c.status);
    EXPECT_EQ(fetched.body, c.body);
    // Checked for every case, so the 304 must carry the tag and the other scripted header although
    // it has no body.
    EXPECT_EQ(fetched.values("etag"), std::vector{tag});
    EXPECT_EQ(fetched.values("x-tavrin-signature"), std::vector<std::string>{"sig"});
  }
}

TEST(HttpsServerTest, RequestLogKeepsWhatTheClientSent) {
  HttpsServer server;
  server.on(Route::put("/upload"), Reply::ok());
  // Large enough for libcurl to ask "Expect: 100-continue" first.
  const std::string upload = pattern_bytes(2 * 1024 * 1024);

  fetch_from(server, "/v1/limits?a=1&b=%2F",
             {.headers = {"Authorization: Bearer t0ken", "X-Two: 1", "X-Two: 2"}});
  fetch_from(server, "/upload", {.method = "PUT", .body = upload});
  fetch_from(server, "/form", {.method = "POST", .body = "token=x&client_id=tavrin-launcher"});

  const auto log = server.requests();
  // The fetches ran one after another, so log positions follow call order. Stopping here on a
  // wrong count keeps the indexing below in bounds.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/v1/limits");
  // The query is logged without its question mark and still percent-encoded: %2F must not turn
  // into a slash.
  EXPECT_EQ(log[0].query, "a=1&b=%2F");
  EXPECT_EQ(log[0].header("authorization"), "Bearer t0ken");
  EXPECT_EQ(log[0].header_count("x-two"), 2u);
  // The client sent no such header, so the log must not show one.
  EXPECT_EQ(log[0].header("remote_addr"), std::nullopt);
  EXPECT_THAT(log[0].body, IsEmpty());

  EXPECT_EQ(log[1].method, "PUT");
  EXPECT_EQ(log[1].header("content-length"), std::to_string(upload.size()));
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing two 2 MiB strings.
  EXPECT_TRUE(log[1].body == upload);

  EXPECT_EQ(log[2].method, "POST");
  EXPECT_EQ(log[2].path, "/form");
  // No content type was given above; this is libcurl's default for a POST body.
  EXPECT_EQ(log[2].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(log[2].body, "token=x&client_id=tavrin-launcher");
}

TEST(HttpsServerTest, ScriptsRunInOrderAndHandlersAnswerTheRest) {
  HttpsServer server;
  server.on(Route::get("/object"), Reply::with_status(503));
  // A second reply on the same route adds a step instead of replacing the first.
  server.on(Route::get("/object"), Reply::ok("second"));
  server.on(Route::starting_with("GET", "/objects/"), Reply::ok("by prefix"));
  server.on(Route::post("/echo"),
            [](const RecordedRequest& request) { return Reply::ok("echo:" + request.body); });

  EXPECT_EQ(fetch_from(server, "/object").status, 503);
  EXPECT_EQ(fetch_from(server, "/object").body, "second");
  EXPECT_EQ(fetch_from(server, "/object").body, "second");  // the last step repeats
  EXPECT_EQ(fetch_from(server, "/objects/ab12").body, "by prefix");
  EXPECT_EQ(fetch_from(server, "/echo", {.method = "POST", .body = "x=1"}).body, "echo:x=1");
  // The path is scripted for GET only, so a POST finds no route. This has to run before
  // otherwise() is set, which would answer in place of the 404.
  EXPECT_EQ(fetch_from(server, "/object", {.method = "POST"}).status, 404);

  server.otherwise([](const RecordedRequest& request) {
    return Reply::with_status(418, request.method + " " + request.path);
  });
  const Fetched other = fetch_from(server, "/unknown", {.method = "DELETE"});
  EXPECT_EQ(other.status, 418);
  EXPECT_EQ(other.body, "DELETE /unknown");
  // Six fetches before the fallback and one after it; the unmatched POST is logged too.
  EXPECT_EQ(server.requests().size(), 7u);
}

TEST(HttpsServerTest, UntrustedAuthorityIsRefusedBeforeAnyRequest) {
  HttpsServer server;
  server.on(Route::get("/"), Reply::ok("secret"));
  const TestCa stranger;

  // Calls fetch() directly, since fetch_from() would replace the stranger's file with the
  // server's.
  const Fetched fetched = fetch(server.url("/"), {.ca_file = stranger.ca_file()});

  EXPECT_EQ(fetched.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(fetched.code);
  EXPECT_THAT(fetched.body, IsEmpty());
  // The client gives up during the TLS handshake, so no HTTP request is ever sent.
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST(HttpsServerTest, CutBodyIsATransferError) {
  HttpsServer server;
  server.on(Route::get("/cut"), Reply::ok().body_of_size(50'000).cut_after(20'000));

  const Fetched fetched = fetch_from(server, "/cut");

  EXPECT_NE(fetched.code, CURLE_OK);
  EXPECT_EQ(fetched.status, 200);
  // The header still announces 50000 bytes while 20000 arrive, and that shortfall is what makes
  // libcurl report an error despite status 200.
  EXPECT_EQ(fetched.values("content-length"), std::vector<std::string>{"50000"});
  EXPECT_TRUE(fetched.body == pattern_bytes(20'000)) << fetched.body.size() << " bytes arrived";
}

TEST(HttpsServerTest, SlowBodyArrivesWholeInPacedChunks) {
  HttpsServer server;
  constexpr std::chrono::milliseconds pause{20};
  server.on(Route::get("/slow"), Reply::ok().body_of_size(3'000).slow(1'000, pause));

  const auto start = std::chrono::steady_clock::now();
  const Fetched fetched = fetch_from(server, "/slow");

  EXPECT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
  EXPECT_TRUE(fetched.body == pattern_bytes(3'000));
  // 3000 bytes in chunks of 1000 make three chunks with two pauses between them, so at least 40
  // ms. There is no upper bound, as a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * pause);
}

TEST(HttpsServerTest, StalledBodiesGoOnWhenReleased) {
  HttpsServer server;
  server.on(Route::get("/stall"), Reply::ok().body_of_size(10'000).stall_after(4'000));
  // More than a small worker pool would take: stalls must not queue others.
  constexpr std::size_t clients = 12;
  // Sized before the threads start, so the references they hold stay valid and each thread writes
  // only its own slot, without a lock.
  std::vector<std::optional<Fetched>> fetched(clients);
  {
    // The inner block's end joins these threads, which makes the results safe to read afterwards.
    // The stalls must be released before that, or the joins would wait on bodies that are still
    // held back.
    std::vector<std::jthread> threads;
    for (auto& result : fetched) {
      threads.emplace_back([&server, &result] { result = fetch_from(server, "/stall"); });
    }
    // EXPECT rather than ASSERT: returning here would join the clients without reaching
    // release_stalls().
    EXPECT_TRUE(server.wait_for_stalls(clients));
    EXPECT_EQ(server.requests().size(), clients);
    server.release_stalls();
  }
  for (const auto& result : fetched) {
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, CURLE_OK) << curl_easy_strerror(result->code);
    EXPECT_TRUE(result->body == pattern_bytes(10'000));
  }
}

TEST(HttpsServerTest, StalledBodyEndsWithTheServer) {
  const auto ca = std::make_shared<const TestCa>();
  std::optional<Fetched> fetched;
  // Declared outside the block so the client outlives the server, and after ca and fetched so that
  // it is joined before either is destroyed.
  std::jthread client;
  {
    HttpsServer server(ca);
    server.on(Route::get("/stall"), Reply::ok().body_of_size(10'000).stall_after(4'000));
    // The URL is computed here, on the test's thread, so the client never touches the server
    // object that is about to be destroyed.
    client = std::jthread(
        [&fetched, &ca, url = server.url("/stall")] { fetched = fetch(url, {.ca_file = ca->ca_file()}); });
    // Ensures the body has reached its stall before the block's end destroys the server.
    EXPECT_TRUE(server.wait_for_stalls(1));
  }
  client.join();
  ASSERT_TRUE(fetched);
  EXPECT_NE(fetched->code, CURLE_OK);
  EXPECT_TRUE(fetched->body == pattern_bytes(4'000)) << fetched->body.size() << " bytes arrived";
}

TEST(HttpServerTest, PlainTwinServesTheSameScripts) {
  HttpServer server;
  server.on(Route::get("/news"), Reply::ok("[]").header("Content-Type", "application/json"));

  const Fetched fetched = fetch(server.url("/news"));

  EXPECT_THAT(server.base_url(), ::testing::StartsWith("http://127.0.0.1:"));
  EXPECT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
  EXPECT_EQ(fetched.body, "[]");
  EXPECT_EQ(fetched.values("content-type"), std::vector<std::string>{"application/json"});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/news");
}

}  // namespace
}  // namespace tavrin::testing
