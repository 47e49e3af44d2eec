// The cost of logging at a call site: an event nobody wants should cost next
// to nothing; a wanted one pays for formatting, fields and dispatch.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/events/events.h"

namespace tavrin::core {
namespace {

// Passes INFO and above under "tavrin" and does nothing with what it gets,
// so the numbers are the facade's own.
class NullSink final : public Sink {
 public:
  LevelFilter max_level() const override { return LevelFilter::Info; }
  bool enabled(Level, std::string_view target) const override { return target.starts_with("tavrin"); }
  void on_event(const Event& event) override { benchmark::DoNotOptimize(event.fields.size()); }
};

void emit(benchmark::State& state, Level level, StaticText target) {
  SinkRegistration registration = register_sink(std::make_shared<NullSink>());
  const std::string object = "3f2a9c0e";
  std::uint64_t active = 0;
  for (auto _ : state) {
    log_event(level, target, "download admitted: {} of {}", object, active)
        .field("object", object)
        .field("active", active)
        .field("reserved", std::uint64_t{4096});
    ++active;
  }
}

void BM_EventBelowMaximumLevel(benchmark::State& state) {
  emit(state, Level::Debug, "tavrin_launcher_core::patch::network");
}
BENCHMARK(BM_EventBelowMaximumLevel);

void BM_EventRefusedBySinkFilter(benchmark::State& state) { emit(state, Level::Info, "hyper::proto::h1"); }
BENCHMARK(BM_EventRefusedBySinkFilter);

void BM_EventDispatched(benchmark::State& state) {
  emit(state, Level::Info, "tavrin_launcher_core::patch::network");
}
BENCHMARK(BM_EventDispatched);

void BM_EventDispatchedInsideSpan(benchmark::State& state) {
  SinkRegistration registration = register_sink(std::make_shared<NullSink>());
  Span span(Level::Info, "tavrin.telemetry", "tavrin.launcher.launch_game", {{"tavrin.session_id", "0b1c"}});
  for (auto _ : state) {
    log_event(Level::Info, "tavrin_start::services::telemetry", "launching game")
        .field("event.name", "tavrin.launcher.game_launch");
  }
}
BENCHMARK(BM_EventDispatchedInsideSpan);

}  // namespace
}  // namespace tavrin::core
