/*
 * Builds the export pipelines for traces, logs and metrics, and takes them down again. Set-up
 * checks the endpoint, starts one processor per signal around a shared gateway, and installs the
 * process-wide hooks last, so an early error leaves those untouched. The resulting State is shared
 * by the handles and the crash hook's adapter. Ending it flushes first, then stops the processors,
 * then removes the hooks.
 */
#include "launcher/services/telemetry.h"

#include "core/base/uuid.h"
#include "launcher/services/build_info.h"
#include "launcher/services/log.h"
#include "launcher/services/telemetry_layers.h"
#include "launcher/services/telemetry_metrics.h"
#include "launcher/services/telemetry_sampler.h"
#include "platform/environment.h"
#include "platform/system_info.h"
#include "platform/utf8.h"

namespace tavrin::launcher::services {
namespace {

constexpr std::string_view white_space = " \t\n\r\f\v";

std::optional<std::string> process_environment(const char* name) {
  return platform::environment_variable(name);
}

// Drawn once per process, so all three signals of a run carry the same id.
const std::expected<std::string, platform::OsError>& service_instance_id() {
  // Allocated once and never deleted, so it stays readable while the process exits. A failure is
  // kept as well: if no UUID could be drawn, the whole run goes without an id.
  static const auto* id = new std::expected<std::string, platform::OsError>(core::new_uuid());
  return *id;
}

Attributes counter_attributes() {
  return {{"tavrin.client.version", std::string(launcher_version_text())},
          {"os.type", std::string(platform::os_type())}};
}

}  // namespace

bool telemetry_switched_off(std::optional<std::string_view> value) {
  return value && (*value == "true" || *value == "1");
}

EndpointChoice choose_telemetry_endpoint(std::optional<std::string_view> value) {
  // Starts out as the built-in collector, so every early return below already holds a usable
  // choice.
  EndpointChoice choice{std::string(builtin_collector_endpoint), std::nullopt};
  if (!value || !platform::is_valid_utf8(*value)) return choice;
  std::string_view endpoint = *value;
  const auto first = endpoint.find_first_not_of(white_space);
  if (first == std::string_view::npos) return choice;
  // The last position can't be npos here, because a non-blank character was found above. For " ab
  // " first is 1 and last is 2, which gives a length of 2.
  endpoint = endpoint.substr(first, endpoint.find_last_not_of(white_space) - first + 1);
  while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
  if (auto checked = check_collector_address(endpoint); !checked) {
    // Handed back instead of logged, since the log doesn't exist yet when the endpoint is chosen.
    choice.warning = "TAVRIN_OTLP_ENDPOINT ignored: " + checked.error() + "; using the built-in collector";
    return choice;
  }
  choice.endpoint = endpoint;
  return choice;
}

Attributes telemetry_resource() {
  Attributes resource = {
      {"service.name", std::string(telemetry_scope)},
      {"service.version", std::string(launcher_version_text())},
  };
  // Left out when no UUID could be drawn; telemetry works without it.
  if (const auto& id = service_instance_id()) resource.push_back({"service.instance.id", *id});
  resource.push_back({"deployment.environment", std::string("main")});
  resource.push_back({"os.type", std::string(platform::os_type())});
  if (std::string version = platform::read_system_info().os_version; !version.empty()) {
    resource.push_back({"os.version", std::move(version)});
  }
  return resource;
}

// ---- TelemetryHandles

struct TelemetryHandles::State {
  State(ExportTimer& timer, ProductEvents& events, std::shared_ptr<SpanProcessor> spans,
        std::shared_ptr<LogProcessor> logs, std::unique_ptr<PeriodicReader> metrics,
        std::shared_ptr<Counter> crashes, std::shared_ptr<Counter> sessions)
      : timer(timer),
        events(events),
        spans(std::move(spans)),
        logs(std::move(logs)),
        metrics(std::move(metrics)),
        crashes(std::move(crashes)),
        sessions(std::move(sessions)) {}

  // The timer and the events are only referenced, so they must outlive this State, including
  // copies of the pointer held by the crash hook.
  ExportTimer& timer;
  ProductEvents& events;
  std::shared_ptr<SpanProcessor> spans;
  std::shared_ptr<LogProcessor> logs;
  std::unique_ptr<PeriodicReader> metrics;
  std::shared_ptr<Counter> crashes;
  std::shared_ptr<Counter> sessions;
  std::mutex shutdown_mutex;
  bool shut_down = false;

  // Requests all three flushes before waiting for any, so the exports can overlap. The waits share
  // one deadline, which limits the whole call to telemetry_flush_limit instead of three times
  // that.
  void flush() {
    const std::uint64_t span_ticket = spans->request_flush();
    const std::uint64_t log_ticket = logs->request_flush();
    const std::uint64_t metric_ticket = metrics->request_flush();
    const platform::SteadyTime deadline = timer.now() + telemetry_flush_limit;
    spans->wait_for_flush(span_ticket, deadline);
    logs->wait_for_flush(log_ticket, deadline);
    metrics->wait_for_flush(metric_ticket, deadline);
  }

  // Holds the mutex to the end, so a second caller waits until the first has finished and then
  // returns at once. Each processor gets a fresh deadline: with 5 s for the flush and 5 s for each
  // of three processors, the limits add up to 20 s.
  void shutdown() {
    std::lock_guard lock(shutdown_mutex);
    if (shut_down) return;
    shut_down = true;
    flush();
    spans->shutdown(timer.now() + telemetry_shutdown_limit);
    logs->shutdown(timer.now() + telemetry_shutdown_limit);
    metrics->shutdown(timer.now() + telemetry_shutdown_limit);
    // Undoes what init_telemetry() installed process-wide, once the processors have been shut
    // down.
    events.set_logger(nullptr);
    install_trace_propagator(nullptr);
  }
};

namespace {

// Shares ownership of the State, so the crash hook can still count and flush after the
// TelemetryHandles object is gone.
class HandlesCrashTelemetry final : public CrashTelemetry {
 public:
  explicit HandlesCrashTelemetry(std::shared_ptr<TelemetryHandles::State> state) : state_(std::move(state)) {}
  void count_crash() override { state_->crashes->add(1); }
  bool on_export_thread() const override { return on_telemetry_export_thread(); }
  void flush() override { state_->flush(); }

 private:
  std::shared_ptr<TelemetryHandles::State> state_;
};

}  // namespace

// A moved-from object holds a null state, which is why the methods below test state_ before using
// it.
TelemetryHandles::TelemetryHandles(std::shared_ptr<State> state) : state_(std::move(state)) {}
TelemetryHandles::TelemetryHandles(TelemetryHandles&&) noexcept = default;
TelemetryHandles& TelemetryHandles::operator=(TelemetryHandles&& other) noexcept {
  if (this != &other) {
    // The pipelines held so far are shut down before the new ones are taken over, so this
    // assignment can block as long as a shutdown. Without the self-check, assigning an object to
    // itself would end its own telemetry.
    shutdown();
    state_ = std::move(other.state_);
  }
  return *this;
}
TelemetryHandles::~TelemetryHandles() { shutdown(); }

void TelemetryHandles::flush() {
  if (state_) state_->flush();
}

void TelemetryHandles::shutdown() {
  if (state_) state_->shutdown();
}

void TelemetryHandles::count_session() {
  if (state_) state_->sessions->add(1);
}

std::shared_ptr<CrashTelemetry> TelemetryHandles::crash_telemetry() const {
  // Null for a moved-from object, so callers need to test the result.
  if (!state_) return nullptr;
  return std::make_shared<HandlesCrashTelemetry>(state_);
}

// ---- Set-up

std::expected<TelemetrySetup, TelemetryError> init_telemetry(std::string_view endpoint,
                                                             TelemetryOptions options) {
  const auto environment = options.environment ? options.environment : process_environment;
  ExportTimer& timer = options.timer ? *options.timer : real_export_timer();
  const platform::WallClock& clock = options.clock ? *options.clock : platform::real_clock();
  TelemetryAuth& auth = options.auth ? *options.auth : telemetry_auth();
  ProductEvents& events = options.events ? *options.events : product_events();

  // Checked here too, whatever the caller did before, and ahead of starting a processor or
  // changing anything process-wide.
  if (auto checked = check_collector_address(endpoint); !checked) {
    return std::unexpected(TelemetryError::InvalidEndpoint{std::string(endpoint), checked.error()});
  }
  // The signal paths are appended as they are, so the endpoint must come without a trailing "/";
  // otherwise the result would contain "//v1/traces".
  const std::string base(endpoint);
  std::vector<std::string> warnings;

  const auto sampler_name = environment("OTEL_TRACES_SAMPLER");
  const auto sampler_argument = environment("OTEL_TRACES_SAMPLER_ARG");
  // A problem with the sampler variables only adds warnings; it doesn't stop the set-up.
  SamplerChoice sampler = choose_sampler(sampler_name, sampler_argument);
  warnings.insert(warnings.end(), sampler.warnings.begin(), sampler.warnings.end());

  auto gateway = std::make_shared<GatewayHttp>(auth, options.gateway);
  const Attributes resource = telemetry_resource();

  auto trace_exporter = std::make_shared<OtlpExporter>(base + "/v1/traces", gateway, resource);
  // The callback keeps its exporter alive through the captured pointer, so nothing else has to own
  // it.
  auto spans = SpanProcessor::start(span_batch_settings(), timer,
                                    [trace_exporter](std::vector<SpanRecord> batch, std::stop_token cancel) {
                                      trace_exporter->export_spans(batch, std::move(cancel));
                                    });
  if (!spans) return std::unexpected(spans.error());

  auto log_exporter = std::make_shared<OtlpExporter>(base + "/v1/logs", gateway, resource);
  auto logs = LogProcessor::start(log_batch_settings(), timer,
                                  [log_exporter](std::vector<LogRecord> batch, std::stop_token cancel) {
                                    log_exporter->export_logs(batch, std::move(cancel));
                                  });
  // The span processor is already running at this point. Nothing shuts it down explicitly, so
  // ending its thread rests on its destruction when this function returns.
  if (!logs) return std::unexpected(logs.error());

  const Attributes attributes = counter_attributes();
  // Each counter is shared between the reader that exports it and the code that raises it:
  // sessions and crashes through the State, errors through the ErrorCountLayer.
  auto sessions = std::make_shared<Counter>("tavrin.client.sessions", "{session}", attributes);
  auto crashes = std::make_shared<Counter>("tavrin.client.crashes", "{crash}", attributes);
  auto errors = std::make_shared<Counter>("tavrin.client.errors", "{error}", attributes);
  auto metric_exporter = std::make_shared<OtlpExporter>(base + "/v1/metrics", gateway, resource);
  auto metrics = PeriodicReader::start(
      {sessions, crashes, errors}, metric_export_interval(environment("OTEL_METRIC_EXPORT_INTERVAL")), timer,
      clock, [metric_exporter](std::vector<CounterPoint> points, std::stop_token cancel) {
        metric_exporter->export_metrics(points, std::move(cancel));
      });
  if (!metrics) return std::unexpected(metrics.error());

  // Everything is built: only now does anything process-wide change.
  auto trace_layer = std::make_shared<TraceLayer>(sampler.sampler, *spans);
  install_trace_propagator(trace_layer);
  events.set_logger(*logs);

  // The logs pointer is copied, not moved, because the LogBridge below still needs it; a move
  // would leave the bridge with null.
  auto state = std::make_shared<TelemetryHandles::State>(timer, events, std::move(*spans), *logs,
                                                         std::move(*metrics), crashes, sessions);
  std::vector<std::shared_ptr<core::Sink>> layers = {
      trace_layer,
      std::make_shared<LogBridge>(*logs, trace_layer),
      std::make_shared<ErrorCountLayer>(errors),
  };
  return TelemetrySetup{TelemetryHandles(std::move(state)), std::move(layers), std::move(warnings)};
}

void write_telemetry_warnings(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    // The warning is passed as an argument, not as the format string, so braces in text taken from
    // the environment aren't read as placeholders.
    core::log_event(core::Level::Warn, telemetry_target, "{}", warning);
  }
}

}  // namespace tavrin::launcher::services
