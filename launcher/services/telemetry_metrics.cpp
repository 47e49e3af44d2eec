/*
 * Parses the metric export interval and turns counter totals into points at each periodic export.
 * Threads call add() on shared Counter objects, while an ExportWorker runs collect_and_export(),
 * which asks each counter for its point and hands the batch to the export callback. Counters are
 * never reset, and each point carries the start time the reader took when it was built.
 */
#include "launcher/services/telemetry_metrics.h"

#include <charconv>

namespace tavrin::launcher::services {
namespace {

constexpr std::chrono::milliseconds longest_export_interval = std::chrono::days(365);

}  // namespace

platform::Duration metric_export_interval(std::optional<std::string_view> value) {
  if (!value || value->empty()) return default_metric_export_interval;
  std::uint64_t millis = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), millis);
  // Digits too large for 64 bits still express a very long interval, so 23 nines give a year, not
  // 60 s.
  if (error == std::errc::result_out_of_range) return longest_export_interval;
  // from_chars reads "5s" as 5 and stops at the suffix, so the end check is what refuses it.
  if (error != std::errc() || end != value->data() + value->size() || millis == 0) {
    return default_metric_export_interval;
  }
  // Compared while still unsigned: a huge value converted to milliseconds first could turn
  // negative and slip under the limit.
  if (millis > static_cast<std::uint64_t>(longest_export_interval.count())) {
    return longest_export_interval;
  }
  return std::chrono::milliseconds(millis);
}

// ---- Counter

Counter::Counter(std::string name, std::string unit, Attributes attributes)
    : name_(std::move(name)), unit_(std::move(unit)), attributes_(std::move(attributes)) {}

void Counter::add(std::uint64_t amount) {
  value_.fetch_add(amount, std::memory_order_relaxed);
  // Stored after the addition and with release order, so a reader that sees the flag in point()
  // also sees this amount. Even add(0) sets it, and the counter is then exported as 0.
  recorded_.store(true, std::memory_order_release);
}

std::optional<CounterPoint> Counter::point(platform::WallTime start, platform::WallTime now) const {
  if (!recorded_.load(std::memory_order_acquire)) return std::nullopt;
  return CounterPoint{name_, unit_, attributes_, start, now, value_.load(std::memory_order_relaxed)};
}

// ---- PeriodicReader

PeriodicReader::PeriodicReader(std::vector<std::shared_ptr<Counter>> counters,
                               const platform::WallClock& clock, Export export_points)
    : counters_(std::move(counters)),
      clock_(clock),
      start_(clock.wall_now()),
      export_(std::move(export_points)) {}

std::expected<std::unique_ptr<PeriodicReader>, TelemetryError> PeriodicReader::start(
    std::vector<std::shared_ptr<Counter>> counters, platform::Duration interval, ExportTimer& timer,
    const platform::WallClock& clock, Export export_points) {
  std::unique_ptr<PeriodicReader> reader(
      new PeriodicReader(std::move(counters), clock, std::move(export_points)));
  // The worker starts only once the reader is built, because its callback uses the reader's
  // members. The raw pointer stays valid when the unique_ptr is moved to the caller, as the object
  // itself stays put on the heap.
  auto worker =
      ExportWorker::start("OpenTelemetry.Metrics.PeriodicReader", interval, timer,
                          [raw = reader.get()](std::stop_token cancel) { raw->collect_and_export(cancel); });
  if (!worker) return std::unexpected(worker.error());
  reader->worker_ = std::move(*worker);
  return reader;
}

void PeriodicReader::collect_and_export(std::stop_token cancel) {
  // Read once, so the points of one export share the same end time.
  const platform::WallTime now = clock_.wall_now();
  std::vector<CounterPoint> points;
  for (const auto& counter : counters_) {
    if (auto point = counter->point(start_, now)) points.push_back(std::move(*point));
  }
  if (!points.empty() && !cancel.stop_requested()) export_(std::move(points), cancel);
}

}  // namespace tavrin::launcher::services
