#include "core/net/http_fetch.h"

#include <limits>
#include <utility>

#include "core/json/record.h"

namespace tavrin::core {
namespace {

// An article as the feed spells it; its addresses are parsed afterwards,
// since a parsed Url has no empty state to read into.
struct FeedArticle {
  std::string title;
  std::string summary;
  std::string url;
  std::optional<std::string> image_url;
  std::optional<std::string> markdown;
  std::string category;
};

const json::Record<FeedArticle>& json_record(json::Tag<FeedArticle>) {
  static const json::Record<FeedArticle> record{
      .name = "Article",
      .fields = {json::required<&FeedArticle::title>("title"),
                 json::required<&FeedArticle::summary>("summary"), json::required<&FeedArticle::url>("url"),
                 json::optional<&FeedArticle::image_url>("image_url"),
                 json::optional<&FeedArticle::markdown>("markdown"),
                 json::required<&FeedArticle::category>("category")},
      .unknown_keys = json::UnknownKeys::Refuse,
  };
  return record;
}

}  // namespace

std::expected<HttpClient, platform::OsError> build_blocking_client(BlockingClientOptions options) {
  return HttpClient::create({
      .connect_timeout = options.connect_timeout,
      .total_timeout = options.total_timeout,
      .trust = std::move(options.trust),
  });
}

std::expected<void, ServiceError> check_service_url(const Url& url) {
  const bool has_host = url.host().has_value() && !serialize_host(*url.host()).empty();
  if (url.scheme() != "https" || !has_host || !url.username().empty() || !url.password().empty() ||
      url.fragment().has_value()) {
    return std::unexpected(ServiceError::UnsafeUrl{});
  }
  return {};
}

bool is_allowed_https_url(std::string_view text) {
  const auto url = parse_url(text);
  return url.has_value() && check_service_url(*url).has_value();
}

HttpRequest build_get_request(const Url& url) { return HttpRequest{.method = "GET", .url = url}; }

std::expected<std::string, ServiceError> fetch_limited(const HttpClient& client, const Url& url,
                                                       std::uint64_t cap_bytes, std::stop_token cancel) {
  if (auto safe = check_service_url(url); !safe) return std::unexpected(safe.error());
  HttpRequest request = build_get_request(url);
  request.cancel = std::move(cancel);
  auto response = client.send(request);
  if (!response) return std::unexpected(ServiceError::Network{});
  // Only 200-299; a redirect is a failure like any other status.
  if (response->status() < 200 || response->status() >= 300) {
    return std::unexpected(ServiceError::Network{});
  }
  const std::uint64_t limit =
      cap_bytes == std::numeric_limits<std::uint64_t>::max() ? cap_bytes : cap_bytes + 1;
  auto body = read_at_most(*response, limit);
  if (!body) return std::unexpected(ServiceError::Network{});
  if (body->size() > cap_bytes) return std::unexpected(ServiceError::TooLarge{});
  return std::move(*body);
}

std::expected<std::vector<Article>, ServiceError> fetch_articles(const HttpClient& client, const Url& url,
                                                                 std::stop_token cancel) {
  auto body = fetch_limited(client, url, news_feed_cap_bytes, std::move(cancel));
  if (!body) return std::unexpected(body.error());
  return decode_articles(*body);
}

std::expected<std::vector<Article>, ServiceError> decode_articles(std::string_view bytes) {
  auto feed = json::from_json<std::vector<FeedArticle>>(bytes);
  if (!feed) return std::unexpected(ServiceError::Invalid{});

  // Parsing the addresses belongs to parsing the feed: a bad one makes the
  // feed Invalid whatever its length.
  std::vector<Article> articles;
  articles.reserve(feed->size());
  for (FeedArticle& raw : *feed) {
    auto url = parse_url(raw.url);
    if (!url) return std::unexpected(ServiceError::Invalid{});
    std::optional<Url> image_url;
    if (raw.image_url) {
      auto parsed = parse_url(*raw.image_url);
      if (!parsed) return std::unexpected(ServiceError::Invalid{});
      image_url = std::move(*parsed);
    }
    articles.push_back(Article{
        .title = std::move(raw.title),
        .summary = std::move(raw.summary),
        .url = std::move(*url),
        .image_url = std::move(image_url),
        .markdown = std::move(raw.markdown),
        .category = std::move(raw.category),
    });
  }

  if (articles.size() > max_feed_articles) return std::unexpected(ServiceError::TooLarge{});
  for (const Article& article : articles) {
    if (auto safe = check_service_url(article.url); !safe) return std::unexpected(safe.error());
    if (article.image_url) {
      if (auto safe = check_service_url(*article.image_url); !safe) {
        return std::unexpected(safe.error());
      }
    }
    if (article.title.size() > max_article_title_bytes ||
        article.summary.size() > max_article_summary_bytes ||
        article.category.size() > max_article_category_bytes) {
      return std::unexpected(ServiceError::TooLarge{});
    }
  }
  return articles;
}

}  // namespace tavrin::core
