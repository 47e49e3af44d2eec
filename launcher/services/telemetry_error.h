// Errors of the telemetry set-up and of sending telemetry to the collector.
// Same pattern as core/base/install_errors.h.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/error.h"
#include "platform/os_error.h"

namespace tavrin::launcher::services {

class TelemetryError final : public platform::VariantError<TelemetryError> {
 public:
  // The collector address cannot carry telemetry (set-up).
  struct InvalidEndpoint {
    std::string endpoint;
    std::string reason;
  };
  // An export thread could not be started (set-up).
  struct StartThread {
    platform::OsError error;
  };
  // A request body over the gateway's limit; nothing was sent.
  struct OverLimit {
    std::uint64_t bytes = 0;
  };
  // No signed-in player's token exists yet; nothing was sent.
  struct NoToken {};
  // The token cannot travel in an HTTP header; nothing was sent.
  struct InvalidHeaderValue {};
  // The request did not complete (connection, TLS, time-out, cancelled).
  struct Transport {
    std::string reason;
  };
  // The collector answered with a status other than 2xx.
  struct Status {
    int status = 0;
  };
  using Variant =
      std::variant<InvalidEndpoint, StartThread, OverLimit, NoToken, InvalidHeaderValue, Transport, Status>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> TelemetryError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  const Error* source() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

}  // namespace tavrin::launcher::services
