#include "launcher/services/telemetry_gateway.h"

#include <algorithm>

#include "core/net/http_client.h"
#include "core/net/url.h"
#include "platform/ascii.h"

namespace tavrin::launcher::services {

// ---- TelemetryAuth

TelemetryAuth::TelemetryAuth(const platform::MonotonicClock& clock) : clock_(clock) {}

void TelemetryAuth::set_provider(std::string account, TokenProvider provider) {
  std::lock_guard lock(mutex_);
  provider_account_ = std::move(account);
  provider_ = std::move(provider);
}

void TelemetryAuth::set_cached_token(std::string account, std::string token,
                                     platform::SteadyTime expires_at) {
  std::lock_guard lock(mutex_);
  cached_account_ = std::move(account);
  cached_token_ = std::move(token);
  cached_expiry_ = expires_at;
}

void TelemetryAuth::forget_account(std::string_view account) {
  std::lock_guard lock(mutex_);
  if (provider_ && provider_account_ == account) {
    provider_ = nullptr;
    provider_account_.clear();
  }
  if (cached_token_ && cached_account_ == account) {
    cached_token_.reset();
    cached_account_.clear();
  }
}

std::optional<std::string> TelemetryAuth::access_token() const {
  std::lock_guard lock(mutex_);
  if (provider_) {
    if (auto token = provider_()) return token;
  }
  if (cached_token_ && clock_.steady_now() < cached_expiry_) return cached_token_;
  return std::nullopt;
}

TelemetryAuth& telemetry_auth() {
  static auto* auth = new TelemetryAuth;  // export threads may outlive main's statics
  return *auth;
}

// ---- Address and header rules

bool is_valid_header_value(std::string_view value) {
  return std::ranges::all_of(
      value, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f && c < 0x80); });
}

namespace {

// The parsed address when telemetry may go there, else the reason.
std::expected<core::Url, std::string> parse_collector_address(std::string_view url) {
  auto parsed = core::parse_url(url);
  if (!parsed) return std::unexpected("not a valid address (" + parsed.error().text() + ")");
  if (!parsed->username().empty() || !parsed->password().empty()) {
    return std::unexpected(std::string("an address with credentials"));
  }
  if (parsed->fragment()) return std::unexpected(std::string("an address with a fragment"));
  if (parsed->scheme() == "https") return std::move(*parsed);
  if (parsed->scheme() == "http" && parsed->host() && core::is_loopback_host(*parsed->host())) {
    return std::move(*parsed);
  }
  return std::unexpected(std::string("not https (plain http is allowed only for a loopback host)"));
}

}  // namespace

std::expected<void, std::string> check_collector_address(std::string_view url) {
  if (auto parsed = parse_collector_address(url); !parsed) return std::unexpected(parsed.error());
  return {};
}

// ---- GatewayHttp

namespace {

// The collector's answer is never used beyond its status: a little of it is
// kept, and a hostile peer cannot make the launcher hold more.
constexpr std::uint64_t response_body_cap_bytes = 64 * 1024;

bool is_authorization(std::string_view name) { return platform::iequals_ascii(name, "authorization"); }

}  // namespace

struct GatewayHttp::Client {
  std::expected<core::HttpClient, platform::OsError> http;
};

GatewayHttp::GatewayHttp(TelemetryAuth& auth, Options options) : auth_(auth), options_(std::move(options)) {}
GatewayHttp::~GatewayHttp() = default;

GatewayHttp::Client& GatewayHttp::client() {
  std::call_once(client_once_, [this] {
    core::HttpClientSettings settings{
        .total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(gateway_request_timeout),
        // Only addresses that passed check_collector_address() are sent to.
        .allow_loopback_http = true,
    };
    if (options_.ca_file) settings.trust = core::TrustAnchor::file(*options_.ca_file);
    auto http = core::HttpClient::create(std::move(settings));
    // A configured client that cannot be built (an unreadable CA file) must not
    // end every export of the run: fall back to one with default settings.
    if (!http) http = core::HttpClient::create({});
    client_ = std::make_unique<Client>(Client{std::move(http)});
  });
  return *client_;
}

std::expected<GatewayResponse, TelemetryError> GatewayHttp::export_to_gateway(GatewayRequest request,
                                                                              std::stop_token cancel) {
  if (request.body.size() > gateway_body_limit_bytes) {
    return std::unexpected(TelemetryError::OverLimit{request.body.size()});
  }
  const std::optional<std::string> token = auth_.access_token();
  if (!token) return std::unexpected(TelemetryError::NoToken{});
  std::string authorization = "Bearer " + *token;
  if (!is_valid_header_value(authorization)) {
    return std::unexpected(TelemetryError::InvalidHeaderValue{});
  }
  auto url = parse_collector_address(request.url);
  if (!url) return std::unexpected(TelemetryError::InvalidEndpoint{request.url, url.error()});

  std::erase_if(request.headers, [](const auto& header) { return is_authorization(header.first); });
  // The token travels only under TLS: on a shared machine a loopback port
  // may be another user's program. A loopback collector in clear text (a
  // developer's) gets the exports without it.
  if (url->scheme() == "https") request.headers.emplace_back("Authorization", std::move(authorization));

  const Client& transport = client();
  if (!transport.http) {
    return std::unexpected(TelemetryError::Transport{transport.http.error().text()});
  }
  auto response = transport.http->send({.method = "POST",
                                        .url = std::move(*url),
                                        .headers = std::move(request.headers),
                                        .body = std::move(request.body),
                                        .cancel = std::move(cancel)});
  if (!response) return std::unexpected(TelemetryError::Transport{response.error().text()});
  auto body = core::read_at_most(*response, response_body_cap_bytes);
  if (!body) return std::unexpected(TelemetryError::Transport{body.error().text()});
  return GatewayResponse{response->status(), std::move(*body)};
}

}  // namespace tavrin::launcher::services
