/*
 * Keeps named events in a bounded queue and turns them into OTLP log records once an access token
 * is available. Recording an event stamps it with the wall clock and at once tries to drain the
 * queue; emit_event() repeats that attempt without adding anything. One mutex guards both the
 * queue and the logger. The logger has to be set before the first event, because one recorded
 * without it is discarded. Feature-flag evaluations bypass the queue and go straight to the log.
 */
#include "launcher/services/product_events.h"

#include <algorithm>

#include "launcher/services/build_info.h"
#include "launcher/services/log.h"
#include "launcher/services/otlp.h"

namespace tavrin::launcher::services {
namespace {

constexpr int info_severity = 9;

std::int64_t unix_millis(platform::WallTime time) {
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
  // Rounds down, so 1.9996 s gives 1999, and a time before the epoch gives 0.
  return std::max<std::int64_t>(millis, 0);
}

}  // namespace

ProductEvents::ProductEvents(const TelemetryAuth& auth, const platform::WallClock& clock,
                             std::string version_text)
    : auth_(auth), clock_(clock), version_text_(std::move(version_text)) {}

void ProductEvents::set_logger(std::shared_ptr<LogProcessor> logger) {
  std::lock_guard lock(mutex_);
  logger_ = std::move(logger);
}

void ProductEvents::record(std::string name, std::vector<EventAttribute> attributes) {
  {
    std::lock_guard lock(mutex_);
    if (!logger_) return;
    attributes.push_back({"tavrin.client.version", version_text_});
    if (queue_.size() >= pending_event_limit) queue_.pop_front();
    queue_.push_back({std::move(name), std::move(attributes), clock_.wall_now()});
  }
  // Called after the lock's scope ends: send_queued() takes the same non-recursive mutex and would
  // deadlock under it.
  send_queued();
}

void ProductEvents::send_queued() {
  std::shared_ptr<LogProcessor> logger;
  {
    std::lock_guard lock(mutex_);
    logger = logger_;
  }
  if (!logger) return;
  // Only the token's presence matters here: without one the collector would
  // refuse the events, so they keep waiting.
  if (!auth_.access_token()) return;
  std::deque<PendingEvent> taken;
  {
    std::lock_guard lock(mutex_);
    // Emptying the queue in one step means two concurrent callers never send the same event, and
    // the pushes below run without the lock.
    taken.swap(queue_);
  }
  const platform::WallTime now = clock_.wall_now();
  for (PendingEvent& event : taken) {
    // The comparison is strict: an event aged exactly 1,800 s keeps its recording time as its
    // timestamp.
    const bool late = now - event.recorded_at > late_event_age;
    LogRecord record{
        .scope = std::string(telemetry_scope),
        .time = late ? now : event.recorded_at,
        .observed_time = now,
        .severity_number = info_severity,
        .severity_text = "INFO",
        .body = event.name,
    };
    record.attributes.push_back({"event.name", event.name});
    for (EventAttribute& attribute : event.attributes) {
      record.attributes.push_back(
          {std::move(attribute.key),
           std::visit([](auto& v) -> AttributeValue { return std::move(v); }, attribute.value)});
    }
    if (late) record.attributes.push_back({"tavrin.occurred_ms", unix_millis(event.recorded_at)});
    logger->push(std::move(record));
  }
}

std::vector<PendingEvent> ProductEvents::pending() const {
  std::lock_guard lock(mutex_);
  return {queue_.begin(), queue_.end()};
}

ProductEvents& product_events() {
  // Never deleted, so the queue stays usable while other static objects are destroyed at exit.
  static auto* events =
      new ProductEvents(telemetry_auth(), platform::real_clock(), std::string(launcher_version_text()));
  return *events;
}

void record_event(std::string name, std::vector<EventAttribute> attributes) {
  product_events().record(std::move(name), std::move(attributes));
}

void emit_event() { product_events().send_queued(); }

std::string feature_flag_variant(const FeatureFlagEvaluation& flag) {
  // A variant wins over the bit, even for a disabled flag.
  if (flag.variant) return *flag.variant;
  return flag.enabled ? "on" : "off";
}

void emit_feature_flag_event(const FeatureFlagEvaluation& flag) {
  core::log_event(core::Level::Info, telemetry_target, "feature flag evaluated")
      .field("event.name", "feature_flag.evaluation")
      .field("feature_flag.key", flag.key)
      .field("feature_flag.variant", feature_flag_variant(flag));
}

}  // namespace tavrin::launcher::services
