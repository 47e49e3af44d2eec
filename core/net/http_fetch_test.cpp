#include "core/net/http_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/https_server.h"
#include "testing/test_ca.h"

namespace tavrin::core {
namespace {

using namespace std::chrono_literals;
using testing::HttpServer;
using testing::HttpsServer;
using testing::pattern_bytes;
using testing::Reply;
using testing::Route;

enum class Outcome { Ok, UnsafeUrl, Network, TooLarge, Invalid };

Outcome outcome_of(const ServiceError& error) {
  if (error.is<ServiceError::UnsafeUrl>()) return Outcome::UnsafeUrl;
  if (error.is<ServiceError::Network>()) return Outcome::Network;
  if (error.is<ServiceError::TooLarge>()) return Outcome::TooLarge;
  return Outcome::Invalid;
}

template <typename T>
Outcome outcome_of(const std::expected<T, ServiceError>& result) {
  return result ? Outcome::Ok : outcome_of(result.error());
}

Url url_of(const std::string& text) {
  auto url = parse_url(text);
  EXPECT_TRUE(url.has_value()) << text;
  return *url;
}

HttpClient client_for(const HttpsServer& server, BlockingClientOptions options = {}) {
  options.trust = TrustAnchor::pem(server.ca().ca_pem());
  auto client = build_blocking_client(std::move(options));
  EXPECT_TRUE(client.has_value());
  return *client;
}

TEST(ServiceAddressTest, OnlyCleanHttpsAddressesPass) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://news.example/feed.json", true},
      {"https://news.example:8443/a/b?lang=en&x=1", true},
      {"HTTPS://News.Example/", true},
      {"https://127.0.0.1/", true},
      {"http://news.example/feed.json", false},
      {"ftp://news.example/feed.json", false},
      {"wss://news.example/", false},
      {"https://user@news.example/", false},
      {"https://user:secret@news.example/", false},
      {"https://:secret@news.example/", false},
      {"https://news.example/#", false},
      {"https://news.example/#top", false},
      {"mailto:someone@news.example", false},
      {"file:///etc/passwd", false},
      {"/relative/path", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [text, allowed] : cases) {
    EXPECT_EQ(is_allowed_https_url(text), allowed) << text;
    if (auto url = parse_url(text)) {
      EXPECT_EQ(check_service_url(*url).has_value(), allowed) << text;
    }
  }
}

TEST(FetchLimitedTest, UnsafeAddressesAreRefusedBeforeAnyRequest) {
  HttpServer plain;
  HttpsServer server;
  plain.on(Route::get("/doc"), Reply::ok("doc"));
  server.on(Route::get("/doc"), Reply::ok("doc"));
  const auto client = client_for(server);
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  for (const std::string& text :
       {plain.url("/doc"), "https://reader@" + authority + "/doc",
        "https://reader:secret@" + authority + "/doc", server.url("/doc#"), server.url("/doc#part")}) {
    EXPECT_EQ(outcome_of(fetch_limited(client, url_of(text), 1'000)), Outcome::UnsafeUrl) << text;
  }
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST(FetchLimitedTest, OnlySuccessStatusesGiveTheBody) {
  struct Case {
    std::string name;
    Reply reply;
    Outcome outcome;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"200", Reply::ok("hello"), Outcome::Ok, "hello"},
      {"204 without body", Reply::with_status(204), Outcome::Ok, ""},
      {"301 with a location", Reply::redirect(301, "/0"), Outcome::Network, ""},
      {"304", Reply::with_status(304), Outcome::Network, ""},
      {"404", Reply::with_status(404, "missing"), Outcome::Network, ""},
      {"503", Reply::with_status(503, "busy"), Outcome::Network, ""},
  };
  HttpsServer server;
  const auto client = client_for(server);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string path = "/" + std::to_string(i);
    server.on(Route::get(path), cases[i].reply);
    auto body = fetch_limited(client, url_of(server.url(path)), 1'000);
    EXPECT_EQ(outcome_of(body), cases[i].outcome);
    if (body) {
      EXPECT_EQ(*body, cases[i].body);
    }
  }
  // The redirect was not followed: one request per case.
  EXPECT_EQ(server.requests().size(), cases.size());
}

TEST(FetchLimitedTest, BodyOfExactlyTheCapPassesAndOneByteMoreDoesNot) {
  HttpsServer server;
  server.on(Route::get("/exact"), Reply::ok().body_of_size(4'096));
  server.on(Route::get("/over"), Reply::ok().body_of_size(4'097));
  server.on(Route::get("/empty"), Reply::ok());
  const auto client = client_for(server);

  auto exact = fetch_limited(client, url_of(server.url("/exact")), 4'096);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(*exact, pattern_bytes(4'096));
  EXPECT_EQ(outcome_of(fetch_limited(client, url_of(server.url("/over")), 4'096)), Outcome::TooLarge);
  EXPECT_EQ(fetch_limited(client, url_of(server.url("/empty")), 0).value(), "");
  EXPECT_EQ(outcome_of(fetch_limited(client, url_of(server.url("/exact")), 0)), Outcome::TooLarge);
}

TEST(FetchLimitedTest, OversizedBodyIsCutOffWithoutReadingTheRest) {
  HttpsServer server;
  // 8 MiB announced; the server holds everything past 4,200 bytes until it
  // ends. A client that read on would wait for the whole-request limit.
  server.on(Route::get("/huge"), Reply::ok().body_of_size(8 << 20).stall_after(4'200));
  const auto client = client_for(server, {.total_timeout = 20s});

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome_of(fetch_limited(client, url_of(server.url("/huge")), 4'096)), Outcome::TooLarge);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(FetchLimitedTest, ACancelEndsAStalledFetchAndAFeedFetch) {
  HttpsServer server;
  server.on(Route::get("/news"), Reply::ok().body_of_size(10'000).stall_after(100));
  // Only the cancel can end a stall before this limit.
  const auto client = client_for(server, {.total_timeout = 600s});
  std::stop_source cancel;
  std::jthread view([&] {
    EXPECT_TRUE(server.wait_for_stalls(1));
    cancel.request_stop();
  });
  EXPECT_EQ(outcome_of(fetch_limited(client, url_of(server.url("/news")), 20'000, cancel.get_token())),
            Outcome::Network);
  view.join();
  // Already cancelled: nothing is asked for.
  const std::size_t asked = server.requests().size();
  EXPECT_FALSE(fetch_articles(client, url_of(server.url("/news")), cancel.get_token()).has_value());
  EXPECT_EQ(server.requests().size(), asked);
}

TEST(FetchLimitedTest, TransportFailuresAreNetwork) {
  HttpsServer server;
  server.on(Route::get("/doc"), Reply::ok("doc"));
  server.on(Route::get("/cut"), Reply::ok().body_of_size(1'000).cut_after(10));
  const testing::TestCa stranger;
  auto untrusting = build_blocking_client({.trust = TrustAnchor::pem(stranger.ca_pem())});
  ASSERT_TRUE(untrusting.has_value());

  EXPECT_EQ(outcome_of(fetch_limited(*untrusting, url_of(server.url("/doc")), 1'000)), Outcome::Network);
  EXPECT_EQ(outcome_of(fetch_limited(client_for(server), url_of(server.url("/cut")), 1'000)),
            Outcome::Network);
}

// Articles for the feed table: `article()` is valid, the builders break it.
struct ArticleJson {
  std::string title = "Patch notes";
  std::string summary = "What changed";
  std::string url = "\"https://news.example/a\"";  // raw JSON value
  std::optional<std::string> image_url;            // raw JSON value
  std::optional<std::string> extra;                // raw JSON member text

  std::string text() const {
    std::string out = R"({"title":")" + title + R"(","summary":")" + summary + R"(","url":)" + url;
    if (image_url) out += R"(,"image_url":)" + *image_url;
    if (extra) out += "," + *extra;
    return out + R"(,"category":"news"})";
  }
};

std::string feed_of(const std::vector<ArticleJson>& articles) {
  std::string out = "[";
  for (std::size_t i = 0; i < articles.size(); ++i) out += (i ? "," : "") + articles[i].text();
  return out + "]";
}

TEST(DecodeArticlesTest, FeedLimitsAndKeyRules) {
  const ArticleJson ok;
  const auto with = [&](auto change) {
    ArticleJson a = ok;
    change(a);
    return a;
  };
  std::string e_acute_256, e_acute_257;
  for (int i = 0; i < 256; ++i) e_acute_256 += "\xC3\xA9";
  e_acute_257 = e_acute_256 + "\xC3\xA9";

  struct Case {
    std::string name;
    std::string body;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"empty array", "[]", Outcome::Ok},
      {"100 articles", feed_of(std::vector<ArticleJson>(100, ok)), Outcome::Ok},
      {"101 articles", feed_of(std::vector<ArticleJson>(101, ok)), Outcome::TooLarge},
      {"image_url null", feed_of({with([](auto& a) { a.image_url = "null"; })}), Outcome::Ok},
      {"markdown null", feed_of({with([](auto& a) { a.extra = R"("markdown":null)"; })}), Outcome::Ok},
      {"in array form", R"([["t","s","https://n.example/",null,null,"c"]])", Outcome::Ok},
      {"title of 512 bytes", feed_of({with([](auto& a) { a.title = std::string(512, 't'); })}), Outcome::Ok},
      {"title of 513 bytes", feed_of({with([](auto& a) { a.title = std::string(513, 't'); })}),
       Outcome::TooLarge},
      {"title of 256 two-byte letters", feed_of({with([&](auto& a) { a.title = e_acute_256; })}),
       Outcome::Ok},
      {"title of 257 two-byte letters", feed_of({with([&](auto& a) { a.title = e_acute_257; })}),
       Outcome::TooLarge},
      {"summary of 4096 bytes", feed_of({with([](auto& a) { a.summary = std::string(4'096, 's'); })}),
       Outcome::Ok},
      {"summary of 4097 bytes", feed_of({with([](auto& a) { a.summary = std::string(4'097, 's'); })}),
       Outcome::TooLarge},
      {"category of 64 bytes",
       R"([{"title":"t","summary":"s","url":"https://n.example/","category":")" + std::string(64, 'c') +
           "\"}]",
       Outcome::Ok},
      {"category of 65 bytes",
       R"([{"title":"t","summary":"s","url":"https://n.example/","category":")" + std::string(65, 'c') +
           "\"}]",
       Outcome::TooLarge},
      {"unknown key", feed_of({with([](auto& a) { a.extra = R"("author":"x")"; })}), Outcome::Invalid},
      {"duplicate key", feed_of({with([](auto& a) { a.extra = R"("title":"again")"; })}), Outcome::Invalid},
      {"missing summary", R"([{"title":"t","url":"https://n.example/","category":"c"}])", Outcome::Invalid},
      {"url not a string", feed_of({with([](auto& a) { a.url = "5"; })}), Outcome::Invalid},
      {"url not parseable", feed_of({with([](auto& a) { a.url = "\"not a url\""; })}), Outcome::Invalid},
      {"bad url among 101", feed_of([&] {
         std::vector<ArticleJson> many(101, ok);
         many.back().url = "\"https://[broken/\"";
         return many;
       }()),
       Outcome::Invalid},
      {"trailing text", "[]x", Outcome::Invalid},
      {"an object, not an array", ok.text(), Outcome::Invalid},
      {"http url", feed_of({with([](auto& a) { a.url = "\"http://news.example/a\""; })}), Outcome::UnsafeUrl},
      {"http url before a too large article",
       feed_of({with([](auto& a) { a.url = "\"http://news.example/a\""; }),
                with([](auto& a) { a.title = std::string(600, 't'); })}),
       Outcome::UnsafeUrl},
      {"too large article before an http url",
       feed_of({with([](auto& a) { a.title = std::string(600, 't'); }),
                with([](auto& a) { a.url = "\"http://news.example/a\""; })}),
       Outcome::TooLarge},
      {"url checked before the lengths", feed_of({with([](auto& a) {
         a.url = "\"https://news.example/a#x\"";
         a.title = std::string(600, 't');
       })}),
       Outcome::UnsafeUrl},
      {"image_url with credentials",
       feed_of({with([](auto& a) { a.image_url = "\"https://u:p@img.example/a.png\""; })}),
       Outcome::UnsafeUrl},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_of(decode_articles(c.body)), c.outcome) << c.name;
  }
}

TEST(DecodeArticlesTest, ArticlesKeepTheirFieldsAndOrder) {
  const std::string body = R"([
    {"category":"event","title":"Moonlit festival","summary":"Lanterns","url":"https://news.example/1",
     "image_url":"https://img.example/1.png","markdown":"# Lanterns"},
    {"title":"Patch","summary":"Fixes","url":"https://news.example/2","category":"patch"}
  ])";
  auto articles = decode_articles(body);
  ASSERT_TRUE(articles.has_value());
  ASSERT_EQ(articles->size(), 2u);
  const Article& first = (*articles)[0];
  EXPECT_EQ(first.title, "Moonlit festival");
  EXPECT_EQ(first.summary, "Lanterns");
  EXPECT_EQ(first.url.serialize(), "https://news.example/1");
  ASSERT_TRUE(first.image_url.has_value());
  EXPECT_EQ(first.image_url->serialize(), "https://img.example/1.png");
  EXPECT_EQ(first.markdown, "# Lanterns");
  EXPECT_EQ(first.category, "event");
  EXPECT_EQ((*articles)[1].title, "Patch");
  EXPECT_EQ((*articles)[1].image_url, std::nullopt);
  EXPECT_EQ((*articles)[1].markdown, std::nullopt);
}

TEST(FetchArticlesTest, FeedIsFetchedThenDecoded) {
  HttpsServer server;
  server.on(Route::get("/feed"),
            Reply::ok(R"([{"title":"t","summary":"s","url":"https://n.example/","category":"c"}])"));
  server.on(Route::get("/bad"), Reply::ok("[1]"));
  server.on(Route::get("/huge"), Reply::ok().body_of_size(news_feed_cap_bytes + 1));
  const auto client = client_for(server);

  auto feed = fetch_articles(client, url_of(server.url("/feed")));
  ASSERT_TRUE(feed.has_value());
  EXPECT_EQ(feed->size(), 1u);
  EXPECT_EQ(outcome_of(fetch_articles(client, url_of(server.url("/bad")))), Outcome::Invalid);
  EXPECT_EQ(outcome_of(fetch_articles(client, url_of(server.url("/huge")))), Outcome::TooLarge);
}

}  // namespace
}  // namespace tavrin::core
