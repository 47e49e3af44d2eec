// Product events ("launcher_opened", "game_install_started", ...): named
// events that wait in memory until a signed-in player's token exists and then
// leave as OTLP log records, and the feature-flag evaluation event.
//
// Guarantees:
//   - Without telemetry (no event logger) nothing is queued.
//   - At most 32 events wait; the 33rd pushes out the oldest.
//   - Events leave oldest first, each with tavrin.client.version; one sent
//     more than 1,800 s after it was recorded carries tavrin.occurred_ms (its
//     recording time) and the send time as its timestamp.
//   - Events handed to the log processor are not queued again when their
//     export later fails.
// record() and send_queued() may run on any thread; the locks are held only for a
// copy or a swap.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "launcher/services/otlp_export.h"
#include "launcher/services/telemetry_gateway.h"
#include "platform/clock.h"

namespace tavrin::launcher::services {

inline constexpr std::size_t pending_event_limit = 32;
inline constexpr std::chrono::seconds late_event_age{1800};

struct EventAttribute {
  std::string key;
  std::variant<std::string, std::int64_t> value;
};

struct PendingEvent {
  std::string name;
  std::vector<EventAttribute> attributes;  // the caller's, then tavrin.client.version
  platform::WallTime recorded_at;
};

class ProductEvents {
 public:
  ProductEvents(const TelemetryAuth& auth, const platform::WallClock& clock, std::string version_text);

  // Where events go from now on (set once by the telemetry set-up); null
  // turns product events off.
  void set_logger(std::shared_ptr<LogProcessor> logger);

  // Queues the event, then tries to send the queue.
  void record(std::string name, std::vector<EventAttribute> attributes = {});
  // Sends every queued event when a token is available.
  void send_queued();

  std::vector<PendingEvent> pending() const;

 private:
  const TelemetryAuth& auth_;
  const platform::WallClock& clock_;
  const std::string version_text_;
  mutable std::mutex mutex_;
  std::shared_ptr<LogProcessor> logger_;
  std::deque<PendingEvent> queue_;
};

// The process-wide queue (the process-wide credentials, the real clock, this
// build's version text), and its two operations.
ProductEvents& product_events();
void record_event(std::string name, std::vector<EventAttribute> attributes = {});
void emit_event();

// One feature flag of the active account as it was just evaluated.
struct FeatureFlagEvaluation {
  std::string key;
  std::optional<std::string> variant;
  bool enabled = false;
};

// "on" or "off" by the flag's bit when it has no variant text.
std::string feature_flag_variant(const FeatureFlagEvaluation& flag);

// Writes the INFO event "feature flag evaluated" (event.name
// "feature_flag.evaluation") under the telemetry target; like any INFO event
// it reaches the log file and, through the log bridge, the collector.
void emit_feature_flag_event(const FeatureFlagEvaluation& flag);

}  // namespace tavrin::launcher::services
