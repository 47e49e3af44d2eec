// The three sinks that join the process-wide log to telemetry, beside the
// log file, and the W3C trace context handed to the game.
//
//   TraceLayer      spans and the events inside them, for targets that begin
//                   with "tavrin" (no separator check), become OTLP spans with
//                   span events; the sampler decides per trace.
//   LogBridge       INFO and above become OTLP log records (severity, body,
//                   fields, trace context), except the exporters' own target
//                   and relayed game output: a game that prints a secret must
//                   not send it off the machine.
//   ErrorCountLayer every ERROR event outside the exporters' own target adds 1
//                   to tavrin.client.errors.
//
// Layers only hand records to the export queues; they never wait for the
// network. Events on the export threads themselves are not bridged, so an
// export never feeds itself.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/events/events.h"
#include "launcher/services/otlp.h"
#include "launcher/services/otlp_export.h"
#include "launcher/services/output_relay.h"
#include "launcher/services/telemetry_metrics.h"
#include "launcher/services/telemetry_sampler.h"

namespace tavrin::launcher::services {

// At most this many events are kept per span (the OpenTelemetry default);
// later ones are counted as dropped.
inline constexpr std::size_t span_event_limit = 128;

// OTLP severity numbers of the event levels: TRACE 1, DEBUG 5, INFO 9, WARN 13, ERROR 17.
int severity_number(core::Level level);

class TraceLayer final : public core::Sink {
 public:
  TraceLayer(Sampler sampler, std::shared_ptr<SpanProcessor> processor);

  core::LevelFilter max_level() const override { return core::LevelFilter::Trace; }
  bool enabled(core::Level level, std::string_view target) const override;
  void on_event(const core::Event& event) override;
  void on_span_open(const core::SpanData& span) override;
  void on_span_close(const core::SpanData& span, const core::SpanClose& close) override;

  // The context this layer gave `span`, or its nearest ancestor that it saw;
  // none when there is none.
  std::optional<SpanContext> context_of(const core::SpanData* span) const;

 private:
  struct SpanState;
  std::shared_ptr<SpanState> state_of(const core::SpanData* span) const;

  const Sampler sampler_;
  const std::shared_ptr<SpanProcessor> processor_;
};

// Targets whose events never leave the machine through the log bridge: the
// exporters' own diagnostics and relayed game output. (libcurl and OpenSSL,
// which carry HTTP and TLS, write no events of their own.)
inline constexpr std::array<std::string_view, 2> log_bridge_excluded_targets = {
    otlp_target.view(),
    output_relay_target.view(),
};

class LogBridge final : public core::Sink {
 public:
  // `traces` gives the trace context of bridged records; may be null.
  LogBridge(std::shared_ptr<LogProcessor> processor, std::shared_ptr<const TraceLayer> traces);

  core::LevelFilter max_level() const override { return core::LevelFilter::Info; }
  bool enabled(core::Level level, std::string_view target) const override;
  void on_event(const core::Event& event) override;

 private:
  const std::shared_ptr<LogProcessor> processor_;
  const std::shared_ptr<const TraceLayer> traces_;
};

class ErrorCountLayer final : public core::Sink {
 public:
  explicit ErrorCountLayer(std::shared_ptr<Counter> errors);

  core::LevelFilter max_level() const override { return core::LevelFilter::Error; }
  bool enabled(core::Level level, std::string_view target) const override;
  void on_event(const core::Event& event) override;

 private:
  const std::shared_ptr<Counter> errors_;
};

// "00-<trace id>-<span id>-<flags>", the W3C traceparent form.
std::string format_traceparent(const SpanContext& context);

// Makes `layer` the process-wide source of trace context (replacing any
// earlier one); null removes it.
void install_trace_propagator(std::shared_ptr<const TraceLayer> layer);

// The traceparent of the span current on this thread, when the installed
// trace layer gave it a valid context; none without telemetry.
std::optional<std::string> current_traceparent();
// The same for a given span (none for a null one).
std::optional<std::string> traceparent_of(const core::SpanData* span);

}  // namespace tavrin::launcher::services
