/*
 * Turns spans and events into telemetry records and hands them to the processors. When a span
 * opens, the trace layer attaches a state object to it, keyed by the layer's own address; events
 * collect in that state and closing the span moves them into one record. The log sink keeps
 * nothing between events and asks the trace layer for the ids that tie a log record to its span.
 * Trace context for other code comes from a process-wide, mutex-guarded pointer to the installed
 * layer, and there is none until one is installed.
 */
#include "launcher/services/telemetry_layers.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "launcher/services/output_relay.h"
#include "platform/random.h"

namespace tavrin::launcher::services {
namespace {

constexpr std::string_view traced_target_prefix = "tavrin";

// Fresh random id bytes, never all zeros; none when the system gives none.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> random_id() {
  std::array<std::uint8_t, N> id{};
  if (!platform::fill_random(std::as_writable_bytes(std::span(id)))) return std::nullopt;
  // W3C trace context treats an all-zero id as invalid, so the last byte becomes 1 in that case.
  if (std::ranges::all_of(id, [](std::uint8_t b) { return b == 0; })) id.back() = 1;
  return id;
}

// A span event has no severity of its own, so level and target travel as attributes after the
// event's fields. Log records carry the level as severity instead.
Attributes event_attributes(const core::Event& event) {
  Attributes attributes = attributes_of(event.fields);
  attributes.push_back({"level", std::string(core::level_name(event.level))});
  attributes.push_back({"target", std::string(event.target)});
  return attributes;
}

}  // namespace

int severity_number(core::Level level) {
  switch (level) {
    case core::Level::Trace:
      return 1;
    case core::Level::Debug:
      return 5;
    case core::Level::Info:
      return 9;
    case core::Level::Warn:
      return 13;
    case core::Level::Error:
      return 17;
  }
  // Reached only by a value outside the enumerators, which then ranks as an error.
  return 17;
}

// ---- TraceLayer

struct TraceLayer::SpanState {
  // The context and parent id are final before the state is attached, so they are read without the
  // lock.
  SpanContext context;
  std::optional<SpanId> parent_span_id;
  // Guards events and dropped_events, since threads sharing a span may log at the same time.
  std::mutex mutex;
  std::vector<SpanEventRecord> events;
  std::uint32_t dropped_events = 0;
};

TraceLayer::TraceLayer(Sampler sampler, std::shared_ptr<SpanProcessor> processor)
    : sampler_(sampler), processor_(std::move(processor)) {}

// The level plays no part here. The second test takes relayed game output out even when its target
// has the traced prefix.
bool TraceLayer::enabled(core::Level, std::string_view target) const {
  return target.starts_with(traced_target_prefix) && !target.starts_with(output_relay_target.view());
}

// Climbs past spans without a state. If A has one, its child B has none and C opens inside B, then
// C becomes a child of A in the trace. Only on_span_open() attaches under this key, so the cast
// matches the stored type.
std::shared_ptr<TraceLayer::SpanState> TraceLayer::state_of(const core::SpanData* span) const {
  for (; span != nullptr; span = span->parent()) {
    if (auto data = span->attachment(this)) return std::static_pointer_cast<SpanState>(data);
  }
  return nullptr;
}

// Unsampled spans give their context too, so log records and the traceparent keep the trace id
// although the span itself is not exported.
std::optional<SpanContext> TraceLayer::context_of(const core::SpanData* span) const {
  if (auto state = state_of(span)) return state->context;
  return std::nullopt;
}

// A child takes its parent's trace id; only a root draws a new one. If the system gives no random
// bytes, the span stays without a state, is not exported, and its events go to the nearest
// ancestor that has one.
void TraceLayer::on_span_open(const core::SpanData& span) {
  const std::shared_ptr<SpanState> parent = state_of(span.parent());
  auto state = std::make_shared<SpanState>();
  if (parent) {
    state->context.trace_id = parent->context.trace_id;
    state->parent_span_id = parent->context.span_id;
  } else if (auto trace_id = random_id<16>()) {
    state->context.trace_id = *trace_id;
  } else {
    return;
  }
  auto span_id = random_id<8>();
  if (!span_id) return;
  state->context.span_id = *span_id;
  const std::optional<SpanContext> parent_context =
      parent ? std::optional<SpanContext>(parent->context) : std::nullopt;
  // Must follow the choice of trace id, which the sampler receives with the parent's context.
  state->context.sampled = sampler_.should_sample(parent_context, state->context.trace_id);
  span.attach(this, std::move(state));
}

void TraceLayer::on_event(const core::Event& event) {
  const std::shared_ptr<SpanState> state = state_of(event.span);
  if (!state || !state->context.sampled) return;
  std::lock_guard lock(state->mutex);
  // The earliest events are kept: with 128 stored, the next one only raises dropped_events to 1.
  if (state->events.size() >= span_event_limit) {
    ++state->dropped_events;
    return;
  }
  state->events.push_back({event.time, std::string(event.message), event_attributes(event)});
}

void TraceLayer::on_span_close(const core::SpanData& span, const core::SpanClose& close) {
  // Looks at this span alone, not through state_of(): a span without its own state would otherwise
  // export its ancestor's events under its own name.
  auto data = span.attachment(this);
  if (!data) return;
  auto state = std::static_pointer_cast<SpanState>(data);
  if (!state->context.sampled) return;
  SpanRecord record{
      .context = state->context,
      .parent_span_id = state->parent_span_id,
      .name = std::string(span.name()),
      .start = span.opened_at(),
      // Monotonic elapsed time, so a clock change cannot give a negative span.
      .end = span.opened_at() + std::chrono::duration_cast<platform::WallTime::duration>(close.elapsed),
      .attributes = attributes_of(*span.fields()),
  };
  {
    // The lock covers only the move of the events and is released before the record is pushed.
    std::lock_guard lock(state->mutex);
    record.events = std::move(state->events);
    record.dropped_events = state->dropped_events;
  }
  processor_->push(std::move(record));
}

// ---- LogBridge

LogBridge::LogBridge(std::shared_ptr<LogProcessor> processor, std::shared_ptr<const TraceLayer> traces)
    : processor_(std::move(processor)), traces_(std::move(traces)) {}

bool LogBridge::enabled(core::Level level, std::string_view target) const {
  if (!core::level_passes(core::LevelFilter::Info, level)) return false;
  return std::ranges::none_of(log_bridge_excluded_targets,
                              [&](std::string_view prefix) { return target.starts_with(prefix); });
}

void LogBridge::on_event(const core::Event& event) {
  // The target filter cannot catch everything an export causes, since code running on that thread
  // may log under another target.
  if (on_telemetry_export_thread()) return;
  processor_->push(LogRecord{
      .scope = {},  // the log bridge's logger has an empty scope name
      .time = event.time,
      .observed_time = event.time,
      .severity_number = severity_number(event.level),
      .severity_text = std::string(core::level_name(event.level)),
      .body = std::string(event.message),
      .attributes = attributes_of(event.fields),
      .span = traces_ ? traces_->context_of(event.span) : std::nullopt,
  });
}

// ---- ErrorCountLayer

ErrorCountLayer::ErrorCountLayer(std::shared_ptr<Counter> errors) : errors_(std::move(errors)) {}

bool ErrorCountLayer::enabled(core::Level level, std::string_view target) const {
  return level == core::Level::Error && !target.starts_with(otlp_target.view());
}

void ErrorCountLayer::on_event(const core::Event&) { errors_->add(1); }

// ---- W3C trace context

std::string format_traceparent(const SpanContext& context) {
  // A sampled context gives "00-", 32 hex digits, "-", 16 hex digits and "-01"; an unsampled one
  // ends in "-00".
  return "00-" + hex_id(context.trace_id) + "-" + hex_id(context.span_id) + (context.sampled ? "-01" : "-00");
}

namespace {

struct Propagator {
  std::mutex mutex;
  std::shared_ptr<const TraceLayer> layer;
};

Propagator& propagator() {
  // Never freed, so threads still running during process exit can use the mutex.
  static auto* instance = new Propagator;
  return *instance;
}

}  // namespace

void install_trace_propagator(std::shared_ptr<const TraceLayer> layer) {
  Propagator& p = propagator();
  std::lock_guard lock(p.mutex);
  p.layer = std::move(layer);
}

// The temporary returned by current_span() lives until the end of the full expression, which
// covers the whole call.
std::optional<std::string> current_traceparent() { return traceparent_of(core::current_span().get()); }

std::optional<std::string> traceparent_of(const core::SpanData* span) {
  // Copying the pointer under the lock keeps the layer alive if another thread replaces it, and
  // the walk up the spans runs without the lock.
  std::shared_ptr<const TraceLayer> layer;
  {
    Propagator& p = propagator();
    std::lock_guard lock(p.mutex);
    layer = p.layer;
  }
  if (!layer) return std::nullopt;
  auto context = layer->context_of(span);
  if (!context || !context->is_valid()) return std::nullopt;
  return format_traceparent(*context);
}

}  // namespace tavrin::launcher::services
