// Telemetry of one launcher run: traces, logs and metrics exported as
// OTLP/HTTP JSON to the collector, through the gateway that adds the player's
// access token (telemetry_gateway.h).
//
// init_telemetry() sets everything up at start-up, or nothing: on an error no
// thread runs, no layer exists and nothing process-wide changed. On success it
// gives the three layers for the process-wide subscriber (telemetry_layers.h),
// the handles that run_launcher keeps until the end of the run, and warnings
// for the log (written once the subscriber exists). From then on product
// events are queued (product_events.h), the game gets a TRACEPARENT
// (current_traceparent()). tavrin.client.sessions counts a run only when
// run_launcher calls count_session(), once it holds the single-instance lock.
//
// Shutdown flushes all three signals (at most telemetry_flush_limit), then
// shuts down traces, logs and metrics in that order, each within
// telemetry_shutdown_limit; an export that stalls past its limit is cancelled.
// Every telemetry thread has ended when it returns.
//
// Honoured variables: OTEL_TRACES_SAMPLER, OTEL_TRACES_SAMPLER_ARG and
// OTEL_METRIC_EXPORT_INTERVAL. Other OTEL_* variables are ignored.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events/events.h"
#include "launcher/services/otlp.h"
#include "launcher/services/otlp_export.h"
#include "launcher/services/panic_hooks.h"
#include "launcher/services/product_events.h"
#include "launcher/services/telemetry_error.h"
#include "launcher/services/telemetry_gateway.h"
#include "platform/clock.h"

namespace tavrin::launcher::services {

inline constexpr std::string_view builtin_collector_endpoint = "https://otel.tavrin.game";
inline constexpr std::chrono::seconds telemetry_flush_limit{5};
inline constexpr std::chrono::seconds telemetry_shutdown_limit{5};

// TAVRIN_OTLP_DISABLED switches telemetry off with exactly "true" or "1".
bool telemetry_switched_off(std::optional<std::string_view> value);

struct EndpointChoice {
  std::string endpoint;  // without trailing "/"
  // Why TAVRIN_OTLP_ENDPOINT was ignored, for a WARN once the log exists.
  std::optional<std::string> warning;
};

// The endpoint from TAVRIN_OTLP_ENDPOINT: trimmed, trailing "/" removed; the
// built-in address when it is unset, blank or not UTF-8, and also (with a
// warning) when the address fails check_collector_address(): the player's
// token must never travel in clear or to an unchecked address.
EndpointChoice choose_telemetry_endpoint(std::optional<std::string_view> value);

// The resource on every signal: service.name "tavrin-start", service.version,
// service.instance.id (one random UUID per process), deployment.environment
// "main", os.type, and os.version when the system gives one.
Attributes telemetry_resource();

class TelemetryHandles {
 public:
  struct State;
  explicit TelemetryHandles(std::shared_ptr<State> state);
  TelemetryHandles(TelemetryHandles&&) noexcept;
  TelemetryHandles& operator=(TelemetryHandles&&) noexcept;
  ~TelemetryHandles();  // shuts down

  // Asks traces, logs and metrics to export what they hold now; waits at
  // most telemetry_flush_limit. Results are ignored.
  void flush();
  // See the top of this header. Idempotent.
  void shutdown();
  // Counts this run in tavrin.client.sessions. Once per run, after the
  // single-instance lock was taken: a second launcher that gives up is no session.
  void count_session();
  // What the crash hook needs: the crash counter, the flush, and whether it
  // runs on an export thread.
  std::shared_ptr<CrashTelemetry> crash_telemetry() const;

 private:
  std::shared_ptr<State> state_;
};

struct TelemetrySetup {
  TelemetryHandles handles;
  // Trace layer, log bridge, error-count layer: in this order after the file layer.
  std::vector<std::shared_ptr<core::Sink>> layers;
  std::vector<std::string> warnings;
};

struct TelemetryOptions {
  // Reads an environment variable; the process environment when empty.
  std::function<std::optional<std::string>(const char* name)> environment;
  // Process-wide or real ones when null.
  ExportTimer* timer = nullptr;
  const platform::WallClock* clock = nullptr;
  TelemetryAuth* auth = nullptr;
  ProductEvents* events = nullptr;
  GatewayHttp::Options gateway;
};

std::expected<TelemetrySetup, TelemetryError> init_telemetry(std::string_view endpoint,
                                                             TelemetryOptions options = {});

// Writes each set-up warning as a WARN event under the telemetry target.
void write_telemetry_warnings(const std::vector<std::string>& warnings);

}  // namespace tavrin::launcher::services
