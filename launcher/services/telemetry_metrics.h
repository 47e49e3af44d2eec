// The launcher's client counters and the periodic reader that exports them.
//
// Counters are monotonic and cumulative: each export carries the total since
// the reader started, so a lost export loses nothing. A counter that was never
// added to is not exported. add() is safe from any thread and never blocks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/services/otlp.h"
#include "launcher/services/otlp_export.h"
#include "launcher/services/telemetry_error.h"
#include "platform/clock.h"

namespace tavrin::launcher::services {

inline constexpr std::chrono::seconds default_metric_export_interval{60};

// OTEL_METRIC_EXPORT_INTERVAL: whole milliseconds; anything else (a unit
// suffix, a sign, zero, none) gives 60 s. Values beyond a year are cut to a
// year so deadlines stay representable.
platform::Duration metric_export_interval(std::optional<std::string_view> value);

class Counter {
 public:
  Counter(std::string name, std::string unit, Attributes attributes);

  void add(std::uint64_t amount);
  // The total since `start`; none before the first add().
  std::optional<CounterPoint> point(platform::WallTime start, platform::WallTime now) const;

 private:
  const std::string name_;
  const std::string unit_;
  const Attributes attributes_;
  std::atomic<std::uint64_t> value_{0};
  std::atomic<bool> recorded_{false};
};

// Every interval (and on flush and at shutdown) hands the counters' totals to
// `export`, on the thread "OpenTelemetry.Metrics.PeriodicReader".
class PeriodicReader {
 public:
  using Export = std::function<void(std::vector<CounterPoint>, std::stop_token)>;

  static std::expected<std::unique_ptr<PeriodicReader>, TelemetryError> start(
      std::vector<std::shared_ptr<Counter>> counters, platform::Duration interval, ExportTimer& timer,
      const platform::WallClock& clock, Export export_points);

  std::uint64_t request_flush() { return worker_->request_run(); }
  bool wait_for_flush(std::uint64_t ticket, platform::SteadyTime deadline) {
    return worker_->wait_for_run(ticket, deadline);
  }
  bool shutdown(platform::SteadyTime deadline) { return worker_->shutdown(deadline); }

 private:
  PeriodicReader(std::vector<std::shared_ptr<Counter>> counters, const platform::WallClock& clock,
                 Export export_points);
  void collect_and_export(std::stop_token cancel);

  const std::vector<std::shared_ptr<Counter>> counters_;
  const platform::WallClock& clock_;
  const platform::WallTime start_;
  const Export export_;
  std::unique_ptr<ExportWorker> worker_;  // last: stopped before the rest goes
};

}  // namespace tavrin::launcher::services
