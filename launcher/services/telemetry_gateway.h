// The telemetry collector accepts data only with a signed-in player's access
// token. This module holds that credential and the one transport through
// which every OTLP request leaves the launcher.
//
// TelemetryAuth: a running game's token provider (asked first) and the
// signed-in account's cached token with its expiry, each kept with the
// account it belongs to. When that account signs out or stops being the
// active one, the views call forget_account() and its credentials are gone.
//
// GatewayHttp: sends one OTLP request with "Authorization: Bearer <token>".
// It refuses, before any connection, a body over 262,144 bytes, a request
// without a token, a token that is not a valid header value, and any address
// that is not https (plain http only to a loopback host). The token is sent
// over https only: a plain http loopback collector gets the request without
// any Authorization header, so the token never travels in clear, not even to
// a local port that another user's program may hold. One HTTP client with a
// 10 s limit per request is created on first use and reused.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/services/telemetry_error.h"
#include "platform/clock.h"

namespace tavrin::launcher::services {

inline constexpr std::uint64_t gateway_body_limit_bytes = 262'144;
inline constexpr std::chrono::seconds gateway_request_timeout{10};

// Gives a running game's current access token, or none once it expired.
// Called with the TelemetryAuth lock held: it must not call back into it.
using TokenProvider = std::function<std::optional<std::string>()>;

class TelemetryAuth {
 public:
  explicit TelemetryAuth(const platform::MonotonicClock& clock = platform::real_clock());

  // The token source of a running game of `account`; replaces any earlier one.
  void set_provider(std::string account, TokenProvider provider);
  // The signed-in account's access token, usable until `expires_at`.
  void set_cached_token(std::string account, std::string token, platform::SteadyTime expires_at);
  // Drops the provider and the cached token that belong to `account`.
  void forget_account(std::string_view account);

  // The provider's token when it gives one, else the cached token while it is
  // unexpired, else none.
  std::optional<std::string> access_token() const;

 private:
  const platform::MonotonicClock& clock_;
  mutable std::mutex mutex_;
  std::string provider_account_;
  TokenProvider provider_;
  std::string cached_account_;
  std::optional<std::string> cached_token_;
  platform::SteadyTime cached_expiry_{};
};

// The process-wide credentials.
TelemetryAuth& telemetry_auth();

// Whether the token can be sent as "Bearer <token>": visible ASCII, spaces
// and tabs only, so it can never split or add a header.
bool is_valid_header_value(std::string_view value);

// Whether telemetry may go to this address: https without credentials or
// fragment, or plain http to a loopback host (127.0.0.0/8, ::1, localhost).
// Gives the reason when it may not.
std::expected<void, std::string> check_collector_address(std::string_view url);

struct GatewayRequest {
  std::string url;  // sent with POST
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct GatewayResponse {
  int status = 0;
  std::string body;  // at most 64 KiB of it
};

class GatewayHttp {
 public:
  struct Options {
    // An extra authority to trust (tests); the system's store otherwise.
    std::optional<std::filesystem::path> ca_file;
  };

  explicit GatewayHttp(TelemetryAuth& auth, Options options = {});
  ~GatewayHttp();
  GatewayHttp(const GatewayHttp&) = delete;
  GatewayHttp& operator=(const GatewayHttp&) = delete;

  // Sends the request with the player's token and gives the collector's
  // answer, whatever its status (judging it is the exporter's business).
  // A cancelled token ends a request in flight.
  std::expected<GatewayResponse, TelemetryError> export_to_gateway(GatewayRequest request,
                                                                   std::stop_token cancel = {});

 private:
  struct Client;
  Client& client();

  TelemetryAuth& auth_;
  const Options options_;
  std::once_flag client_once_;
  std::unique_ptr<Client> client_;
};

}  // namespace tavrin::launcher::services
