/*
 * Tests the release requests against HTTPS test servers, and the user agent, status and address
 * rules as plain functions. A request test sets replies on its own server, builds a transport that
 * trusts that server's certificate authority, sends through send_release_request and checks the
 * response, the error or the server's log of requests. Most rules are tables of cases run in a
 * loop, with the case named in the failure message where the values alone would not tell. Time
 * limits are shortened per test through the client options. One test changes the program-wide
 * version and has to put it back.
 */
#include "core/net/release_http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/https_server.h"

namespace tavrin::core {
namespace {

using namespace std::chrono_literals;
using testing::HttpServer;
using testing::HttpsServer;
using testing::pattern_bytes;
using testing::RecordedRequest;
using testing::Reply;
using testing::Route;

constexpr std::string_view launcher_version = "2026.11.11-1+cbd5ab69";
constexpr std::string_view target = "x86_64-pc-windows-msvc";

// For addresses known to parse; a failure prints the text, since whole tables of addresses go
// through here.
Url url_of(std::string_view text) {
  auto url = parse_url(text);
  EXPECT_TRUE(url.has_value()) << text;
  return *url;
}

// The version and trust anchor passed in are overwritten, so a test sets just the limits it is
// about. The server's certificate is issued by its own authority, which the default system store
// would not be expected to know.
ReleaseTransport transport_for(const HttpsServer& server, ReleaseClientOptions options = {}) {
  options.launcher_version = launcher_version;
  options.trust = TrustAnchor::pem(server.ca().ca_pem());
  auto clients = new_release_clients(options);
  EXPECT_TRUE(clients.has_value());
  return ReleaseTransport(std::move(*clients));
}

TEST(ReleaseUserAgentTest, BuildSuffixIsDropped) {
  EXPECT_EQ(release_user_agent("2026.11.11-1+cbd5ab69"), "tavrin-release/2026.11.11-1");
  EXPECT_EQ(release_user_agent("2026.11.11-1"), "tavrin-release/2026.11.11-1");
  // The cut is at the first '+', not the last.
  EXPECT_EQ(release_user_agent("1.0+a+b"), "tavrin-release/1.0");
}

TEST(ReleaseUserAgentTest, ClientsWithoutAVersionCarryTheProgramsOwn) {
  set_program_launcher_version("0.1.0+cbd5ab69");
  EXPECT_EQ(release_user_agent_for({}), "tavrin-release/0.1.0");
  // The program's version is still set at this point, which shows that a version in the options
  // wins over it.
  EXPECT_EQ(release_user_agent_for({.launcher_version = "2026.1.1"}), "tavrin-release/2026.1.1");
  // The version outlives the test, so it goes back to empty for whatever runs next in this
  // process.
  set_program_launcher_version("");
}

TEST(SendReleaseRequestTest, RequestsCarryTheReleaseHeaders) {
  HttpsServer server;
  // Matches any object name under the prefix, and answers a Range header with 206 in place of 200.
  server.on(Route::starting_with("GET", "/objects/"), Reply::ok().body_of_size(1'000).honour_ranges());
  const auto transport = transport_for(server);
  const std::string object = release_object_url(server.url("/objects/"), "ab12");

  struct Case {
    ReleaseRequest request;
    std::optional<std::string> range;
    std::optional<std::string> if_none_match;
    std::uint16_t status;
  };
  // The third case sends an entity tag yet expects 200, because the reply was given no tag to
  // match. It also goes through the root client, so both clients are shown to send the same fixed
  // headers.
  const std::vector<Case> cases = {
      {{.url = object}, std::nullopt, std::nullopt, 200},
      {{.url = object, .range_start = 300}, "bytes=300-", std::nullopt, 206},
      {{.url = object, .if_none_match = "\"sha256-00\"", .client = ReleaseClientKind::Root},
       std::nullopt,
       "\"sha256-00\"",
       200},
  };
  for (const Case& c : cases) {
    auto response = send_release_request(transport, c.request);
    ASSERT_TRUE(response.has_value()) << response.error().debug();
    EXPECT_EQ(response->status, c.status);
  }
  const auto log = server.requests();
  // Has to stop the test on a mismatch, since the loop below indexes the log by case. Requests go
  // out one after another, so entry i belongs to case i.
  ASSERT_EQ(log.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].path, "/objects/ab12");
    EXPECT_EQ(log[i].header("user-agent"), "tavrin-release/2026.11.11-1");
    EXPECT_EQ(log[i].header("accept-encoding"), "identity");
    // Compares optionals, so a case without a range also proves that no Range header was sent at
    // all.
    EXPECT_EQ(log[i].header("range"), cases[i].range);
    EXPECT_EQ(log[i].header("if-none-match"), cases[i].if_none_match);
  }
}

TEST(SendReleaseRequestTest, ResumedRangeAndEntityTagComeBack) {
  HttpsServer server;
  const std::string whole = pattern_bytes(1'000);
  const std::string tag = "\"sha256-" + std::string(64, 'a') + "\"";
  server.on(Route::get("/objects/x"), Reply::ok(whole).honour_ranges());
  server.on(Route::get("/manifest.json"), Reply::ok("root").header("x-tavrin-signature", "sig").etag(tag));
  const auto transport = transport_for(server);

  // Of 1,000 bytes, a start of 600 leaves the last 400. Content-Range counts from zero and
  // includes its end, hence 600-999/1000.
  auto resumed = send_release_request(transport, {.url = server.url("/objects/x"), .range_start = 600});
  ASSERT_TRUE(resumed.has_value());
  EXPECT_EQ(resumed->status, 206);
  EXPECT_EQ(resumed->content_range, "bytes 600-999/1000");
  // The cap of 2,000 lies above both the 400 bytes expected and the whole object, so a server that
  // ignored the range would show up as a mismatch and not as a cut-off read.
  EXPECT_EQ(read_at_most(resumed->body, 2'000).value(), whole.substr(600));

  // The tag sent equals the one the route carries, so the answer is 304. The signature and tag
  // must still be readable then, as there is no new body to go with them.
  auto unchanged = send_release_request(
      transport,
      {.url = server.url("/manifest.json"), .if_none_match = tag, .client = ReleaseClientKind::Root});
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_EQ(unchanged->status, 304);
  EXPECT_EQ(unchanged->etag, tag);
  EXPECT_EQ(unchanged->signature, "sig");
}

TEST(SendReleaseRequestTest, HeadersReadOnlyWhenPresentOnceAndPlain) {
  struct Case {
    std::string name;
    std::vector<std::string> values;  // sent as that many headers
    std::optional<std::string> text;
  };
  // The DEL and control-byte strings are split in two because a hex escape takes in every hex
  // digit after it, and 'b' is one: "\x7fb" would be a single, too large escape. The edge case "!
  // ~" covers 0x20, 0x21 and 0x7E, the last byte allowed.
  const std::vector<Case> cases = {
      {"once", {"120"}, "120"},
      {"absent", {}, std::nullopt},
      {"twice", {"120", "120"}, std::nullopt},
      {"with a tab", {"a\tb"}, "a\tb"},
      {"with DEL",
       {"a\x7f"
        "b"},
       std::nullopt},
      {"with a byte above 0x7E", {"caf\xc3\xa9"}, std::nullopt},
      {"with a control byte",
       {"a\x01"
        "b"},
       std::nullopt},
      {"visible ASCII edges", {"! ~"}, "! ~"},
      {"empty", {""}, ""},
  };
  HttpsServer server;
  const auto transport = transport_for(server);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Reply reply = Reply::ok("body");
    // Each value is added as a header of its own, so two values make a repeated header and none
    // leaves it absent. All five headers get the same values, which lets one expected text serve
    // for every field.
    for (const std::string& v : cases[i].values) {
      reply.header("retry-after", v).header("etag", v).header("x-tavrin-signature", v);
      reply.header("content-range", v).header("cf-ray", v);
    }
    const std::string path = "/" + std::to_string(i);
    server.on(Route::get(path), reply);
    auto response = send_release_request(transport, {.url = server.url(path)});
    ASSERT_TRUE(response.has_value());
    for (const auto* field : {&response->retry_after, &response->etag, &response->signature,
                              &response->content_range, &response->cf_ray}) {
      EXPECT_EQ(*field, cases[i].text);
    }
    // Asks the stream itself, under another letter case, after it has moved into the response:
    // header names match without regard to case, and the headers stay readable there.
    EXPECT_EQ(header_text(response->body, "Retry-After"), cases[i].text);
  }
}

TEST(SendReleaseRequestTest, OnlyIdentityContentCodingIsAccepted) {
  struct Case {
    std::vector<std::string> codings;
    bool accepted;
  };
  // "identity" followed by "gzip" is the case header_text could not catch, since it reads a
  // repeated header as absent. "Identity" fails because the value is compared exactly.
  const std::vector<Case> cases = {
      {{}, true},
      {{"identity"}, true},
      {{"gzip"}, false},
      {{"Identity"}, false},
      {{"identity", "gzip"}, false},
      {{"br"}, false},
  };
  HttpsServer server;
  const auto transport = transport_for(server);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Reply reply = Reply::ok("stored bytes");
    for (const std::string& coding : cases[i].codings) reply.header("Content-Encoding", coding);
    const std::string path = "/" + std::to_string(i);
    server.on(Route::get(path), reply);
    auto response = send_release_request(transport, {.url = server.url(path)});
    if (cases[i].accepted) {
      ASSERT_TRUE(response.has_value());
      // Passed on as stored, never decoded.
      EXPECT_EQ(read_at_most(response->body, 100).value(), "stored bytes");
    } else {
      ASSERT_FALSE(response.has_value());
      // Refused as InvalidRange and not as Network: the transfer itself worked, but its bytes
      // cannot be counted as stored ones.
      EXPECT_TRUE(response.error().is<PatchError::InvalidRange>()) << response.error().debug();
    }
  }
}

TEST(SendReleaseRequestTest, RedirectsAndErrorStatusesAreResponses) {
  HttpsServer server;
  server.on(Route::get("/moved"), Reply::redirect(302, "/objects/x"));
  server.on(Route::get("/busy"), Reply::with_status(503).header("Retry-After", "120"));
  const auto transport = transport_for(server);

  auto moved = send_release_request(transport, {.url = server.url("/moved")});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->status, 302);
  auto busy = send_release_request(transport, {.url = server.url("/busy")});
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->retry_after, "120");
  // Two calls, two requests: the redirect was not followed and the 503 was not tried again.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(SendReleaseRequestTest, TransportFailuresAreNetworkErrors) {
  // Declared before the servers so that it is destroyed after them; the route handler holds a
  // reference to it.
  std::atomic<bool> let_go{false};
  HttpServer plain;
  HttpsServer server;
  server.on(Route::get("/late"), [&let_go](const RecordedRequest&) {
    // Waits up to 500 times 10 ms, 5 s in all, far beyond the 300 ms the root client allows, so
    // the time-out comes before the response head.
    for (int i = 0; i < 500 && !let_go; ++i) std::this_thread::sleep_for(10ms);
    return Reply::ok("late");
  });
  const auto transport = transport_for(server, {.root_timeout = 300ms});

  // Three ways to fail: an address without TLS, text that does not parse, and a head that comes
  // too late. The last one names the root client because root_timeout is the limit shortened
  // above.
  for (const ReleaseRequest& request :
       {ReleaseRequest{.url = plain.url("/objects/x")}, ReleaseRequest{.url = "not an address"},
        ReleaseRequest{.url = server.url("/late"), .client = ReleaseClientKind::Root}}) {
    auto response = send_release_request(transport, request);
    ASSERT_FALSE(response.has_value()) << request.url;
    EXPECT_TRUE(response.error().is<PatchError::Network>()) << response.error().debug();
  }
  // Lets the waiting handler finish now and not after its full 5 s.
  let_go = true;
  // The unencrypted address was refused before any request reached that server.
  EXPECT_TRUE(plain.requests().empty());
}

TEST(SendReleaseRequestTest, BodyStreamsInPiecesAndEachReadHasItsOwnLimit) {
  HttpsServer server;
  // 200 KB in 20 KB pieces 100 ms apart: a second, never 500 ms idle.
  server.on(Route::get("/objects/flowing"), Reply::ok().body_of_size(200'000).slow(20'000, 100ms));
  // The first 70,000 bytes arrive and then nothing more, so the head succeeds and a later body
  // read is what runs into the limit.
  server.on(Route::get("/objects/stalled"), Reply::ok().body_of_size(200'000).stall_after(70'000));
  const auto transport = transport_for(server, {.object_timeout = 500ms});

  auto flowing = send_release_request(transport, {.url = server.url("/objects/flowing")});
  ASSERT_TRUE(flowing.has_value());
  std::string received;
  std::vector<char> piece(64 * 1024);
  std::size_t reads = 0;
  for (;;) {
    auto n = flowing->body.read(piece);
    ASSERT_TRUE(n.has_value()) << n.error().text();
    // A read of zero bytes marks the end of the body, not a pause; a pause keeps the read waiting.
    if (*n == 0) break;
    received.append(piece.data(), *n);
    ++reads;
  }
  // Compared inside EXPECT_TRUE so that a mismatch does not print 200,000 bytes.
  EXPECT_TRUE(received == pattern_bytes(200'000));
  // The buffer holds 65,536 bytes and three full ones make 196,608, so 200,000 bytes need at least
  // four reads however they arrive.
  EXPECT_GE(reads, 4u);

  auto stalled = send_release_request(transport, {.url = server.url("/objects/stalled")});
  ASSERT_TRUE(stalled.has_value());
  // The cap is larger than the body, so the read can end by the stall but not by reaching the cap.
  auto body = read_at_most(stalled->body, 300'000);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().kind(), platform::ErrorKind::TimedOut);
}

TEST(ReleaseHttpClientTest, SharedTransportIsReusedElseNewClientsAreBuilt) {
  const ReleaseClientOptions options{.launcher_version = std::string(launcher_version)};
  auto first = release_http_client(nullptr, options);
  ASSERT_TRUE(first.has_value());
  auto shared = release_http_client(&*first, options);
  ASSERT_TRUE(shared.has_value());
  auto other = release_http_client(nullptr, options);
  ASSERT_TRUE(other.has_value());

  EXPECT_TRUE(shared->shares_clients_with(*first));
  // Equal options still give separate clients; sharing goes by the handle, not by the settings.
  EXPECT_FALSE(other->shares_clients_with(*first));
  EXPECT_EQ(first->clients().root.settings().user_agent, "tavrin-release/2026.11.11-1");
  // The defaults of root_timeout and object_timeout, carried into the settings of each client. No
  // request is sent in this test.
  EXPECT_EQ(first->clients().root.settings().read_timeout, 30s);
  EXPECT_EQ(first->clients().object.settings().read_timeout, 15s);
  EXPECT_EQ(first->clients().object.settings().connect_timeout, 15s);
  // No limit on the whole transfer, so a large object may take as long as it keeps flowing.
  EXPECT_EQ(first->clients().object.settings().total_timeout, std::nullopt);
}

TEST(ReleaseStatusRuleTest, OnlyOkPasses) {
  EXPECT_TRUE(release_status_rule(200).has_value());
  for (std::uint16_t status : {404, 410}) {
    EXPECT_TRUE(release_status_rule(status).error().is<PatchError::Unavailable>()) << status;
  }
  // 206 is a success in HTTP but not under this rule, which is for whole bodies.
  for (std::uint16_t status : {206, 301, 416, 500}) {
    const auto error = release_status_rule(status).error();
    ASSERT_TRUE(error.is<PatchError::Network>()) << status;
    EXPECT_EQ(error.get<PatchError::Network>()->error.message(),
              "release server returned HTTP " + std::to_string(status));
  }
}

TEST(ReleaseFeedUrlTest, TargetFillsEveryPlaceholderInThePath) {
  struct Case {
    std::string manifest;
    std::string filled;
  };
  // The third address has the placeholder in path, query and fragment, and just the one in the
  // path is filled. The fourth has none and must come back unchanged.
  const std::vector<Case> cases = {
      {"https://rel.example/game/{target}/manifest.json",
       "https://rel.example/game/x86_64-pc-windows-msvc/manifest.json"},
      {"https://rel.example/{target}/{target}.json",
       "https://rel.example/x86_64-pc-windows-msvc/x86_64-pc-windows-msvc.json"},
      {"https://rel.example:8443/a/manifest-{target}.json?t={target}#{target}",
       "https://rel.example:8443/a/manifest-x86_64-pc-windows-msvc.json?t={target}#{target}"},
      {"https://rel.example/game/manifest.json", "https://rel.example/game/manifest.json"},
  };
  for (const Case& c : cases) {
    const ReleaseFeed feed{.manifest_url = url_of(c.manifest), .public_key_hex = "ab"};
    const ReleaseFeed filled = release_feed_url(feed, target);
    // Both sides go through the parser, so the comparison is not upset by how it spells the braces
    // left in the query and fragment.
    EXPECT_EQ(filled.manifest_url.serialize(), url_of(c.filled).serialize()) << c.manifest;
    EXPECT_EQ(filled.public_key_hex, "ab");
  }
  // A target is path text: it cannot start a query or a fragment.
  const ReleaseFeed odd =
      release_feed_url({.manifest_url = url_of("https://rel.example/{target}/m.json")}, "a?b#c");
  // '?' and '#' from the target come out as %3F and %23, so "b" and "c" stay in the path.
  EXPECT_EQ(odd.manifest_url.serialize(), "https://rel.example/a%3Fb%23c/m.json");
}

TEST(ReleaseNotesUrlTest, NotesSitBesideTheTargetFolders) {
  struct Case {
    std::string manifest;
    std::string version;
    std::optional<std::string> notes;
  };
  // "/manifest.json" and "/" have fewer than two segments to remove and both end up at the root.
  // In "1/2 ?#%" each special character is escaped, giving "1%2F2%20%3F%23%25" as one segment. The
  // mailto address has an opaque path, which cannot take segments, so it gives nothing.
  const std::vector<Case> cases = {
      {"https://rel.example/game/x86_64-pc-windows-msvc/manifest.json", "2026.11.11-1",
       "https://rel.example/game/releases/2026.11.11-1/notes.md"},
      {"https://rel.example/manifest.json", "1.0", "https://rel.example/releases/1.0/notes.md"},
      {"https://rel.example/", "1.0", "https://rel.example/releases/1.0/notes.md"},
      {"https://rel.example/a/b/c/manifest.json?k=1", "1.0",
       "https://rel.example/a/b/releases/1.0/notes.md?k=1"},
      {"https://rel.example/a/b/m.json", "1/2 ?#%",
       "https://rel.example/a/releases/1%2F2%20%3F%23%25/notes.md"},
      {"https://rel.example/a/b/m.json", "..", std::nullopt},
      {"https://rel.example/a/b/m.json", ".", std::nullopt},
      {"mailto:releases@rel.example", "1.0", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto notes = release_notes_url(url_of(c.manifest), c.version);
    // Stops the test when just one side has a value, so *c.notes below is read only when it is
    // there.
    ASSERT_EQ(notes.has_value(), c.notes.has_value()) << c.manifest << " " << c.version;
    if (notes) {
      EXPECT_EQ(notes->serialize(), *c.notes);
    }
  }
}

}  // namespace
}  // namespace tavrin::core
