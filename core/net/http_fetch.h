// Small service documents over HTTPS: the shared blocking client, the rule
// that decides which service addresses the launcher accepts, the capped
// fetch, and the news feed.
//
// Guarantees:
//   - An address that fails the rule (not https, no host, a user name or
//     password, any fragment, even a lone "#") is refused before anything is
//     sent; the client refuses every other scheme on its own as well.
//   - A fetch never holds more than cap + 1 bytes of body: it stops reading,
//     and ends the transfer, as soon as the body passes its cap.
//   - Only statuses 200 to 299 succeed; redirects are never followed; no
//     response header is consulted.
//   - The feed is all or nothing: one bad article refuses the whole feed.
//
// Every call blocks its thread for up to the client's whole-request limit
// (30 s); run them off the GUI thread. One client serves any number of
// threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/install_errors.h"
#include "core/net/http_client.h"
#include "core/net/url.h"

namespace tavrin::core {

struct BlockingClientOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  // The whole request, body included.
  std::chrono::milliseconds total_timeout{30'000};
  TrustAnchor trust = TrustAnchor::system_store();
};

// The shared client of the small fetches: https only, no redirects, no user
// agent, no header of its own beyond "Accept: */*".
std::expected<HttpClient, platform::OsError> build_blocking_client(BlockingClientOptions options = {});

// The address rule: scheme exactly "https", a host, no user name, no
// password, no fragment (an empty one counts). Ports, paths and queries pass.
std::expected<void, ServiceError> check_service_url(const Url& url);

// True only for text that parses as an absolute URL passing the rule; the
// test for links opened in the browser.
bool is_allowed_https_url(std::string_view text);

// A plain GET: no body, no headers, no time limit beyond the client's.
HttpRequest build_get_request(const Url& url);

// The body of a 2xx answer, at most `cap_bytes` long. UnsafeUrl when the
// address fails the rule (nothing is sent); Network for a transport failure,
// a status outside 200-299 or a failed body read; TooLarge when the body
// passes the cap. A body of exactly `cap_bytes` is accepted. A stop
// requested on `cancel` aborts the request where it stands (Network).
std::expected<std::string, ServiceError> fetch_limited(const HttpClient& client, const Url& url,
                                                       std::uint64_t cap_bytes, std::stop_token cancel = {});

// The news feed: a JSON array of articles.
inline constexpr std::uint64_t news_feed_cap_bytes = 1024 * 1024;
inline constexpr std::size_t max_feed_articles = 100;
inline constexpr std::size_t max_article_title_bytes = 512;
inline constexpr std::size_t max_article_summary_bytes = 4096;
inline constexpr std::size_t max_article_category_bytes = 64;

struct Article {
  std::string title;
  std::string summary;
  Url url;
  std::optional<Url> image_url;
  std::optional<std::string> markdown;
  std::string category;
};

// fetch_limited with the feed's cap, then decode_articles.
std::expected<std::vector<Article>, ServiceError> fetch_articles(const HttpClient& client, const Url& url,
                                                                 std::stop_token cancel = {});

// The articles in feed order. Invalid for anything but a JSON array of
// articles (keys title, summary, url, image_url, markdown, category; unknown,
// repeated or missing keys, wrong types, unparseable URLs, trailing text);
// TooLarge for more than 100 articles (before any is looked at) or an
// over-long title, summary or category; UnsafeUrl for an address failing the
// rule. Articles are checked in order, url, image_url, then the lengths; the
// first failure decides.
std::expected<std::vector<Article>, ServiceError> decode_articles(std::string_view bytes);

}  // namespace tavrin::core
