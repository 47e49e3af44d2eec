#include "launcher/services/telemetry_gateway.h"

#include <algorithm>

#include "core/url.h"

namespace tavrin::launcher::services {

// ---- TelemetryAuth

TelemetryAuth::TelemetryAuth(const platform::MonotonicClock& clock) : clock_(clock) {}

void TelemetryAuth::set_provider(std::string account, TokenProvider provider) {
  std::lock_guard lock(mutex_);
  provider_account_ = std::move(account);
  provider_ = std::move(provider);
}

void TelemetryAuth::set_cached_token(std::string account, std::string token, platform::SteadyTime expires_at) {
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

std::optional<std::string> telemetry_access_token() { return telemetry_auth().access_token(); }

// ---- Address and header rules

bool is_valid_header_value(std::string_view value) {
  return std::ranges::all_of(value, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f && c < 0x80); });
}

namespace {

bool is_loopback(const core::Host& host) {
  if (const auto* v4 = std::get_if<core::Ipv4Host>(&host)) return (v4->address >> 24) == 127;
  if (const auto* v6 = std::get_if<core::Ipv6Host>(&host)) {
    return v6->pieces == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
  }
  if (const auto* domain = std::get_if<core::DomainHost>(&host)) return domain->name == "localhost";
  return false;
}

}  // namespace

std::expected<void, std::string> check_collector_address(std::string_view url) {
  auto parsed = core::parse_url(url);
  if (!parsed) return std::unexpected("not a valid address (" + parsed.error().text() + ")");
  if (!parsed->username().empty() || !parsed->password().empty()) {
    return std::unexpected(std::string("an address with credentials"));
  }
  if (parsed->fragment()) return std::unexpected(std::string("an address with a fragment"));
  if (parsed->scheme() == "https") return {};
  if (parsed->scheme() == "http" && parsed->host() && is_loopback(*parsed->host())) return {};
  return std::unexpected(std::string("not https (plain http is allowed only for a loopback host)"));
}

}  // namespace tavrin::launcher::services

namespace tavrin::launcher::services {

// ---- GatewayHttp

struct GatewayHttp::Client {};

GatewayHttp::GatewayHttp(TelemetryAuth& auth, Options options) : auth_(auth), options_(std::move(options)) {}
GatewayHttp::~GatewayHttp() = default;

GatewayHttp::Client& GatewayHttp::client() {
  std::call_once(client_once_, [this] { client_ = std::make_unique<Client>(); });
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
  if (!is_valid_header_value(authorization)) return std::unexpected(TelemetryError::InvalidHeaderValue{});
  std::erase_if(request.headers, [](const auto& header) {
    return header.first.size() == 13 && std::ranges::equal(header.first, std::string_view("authorization"),
                                                           [](char a, char b) { return std::tolower(a) == b; });
  });
  request.headers.emplace_back("Authorization", std::move(authorization));
  (void)client();
  (void)cancel;
  return std::unexpected(TelemetryError::Transport{"not built yet"});
}

}  // namespace tavrin::launcher::services
