// Test support for the telemetry tests (header only, never in the program):
// a manual export timer, and a harness that sets telemetry up against the
// fake collector with fake clocks and its own credentials and event queue.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/events/events.h"
#include "launcher/services/telemetry.h"
#include "testing/fake_clock.h"
#include "testing/fake_collector.h"

namespace tavrin::launcher::services {

// Time moves only when a test advances it. Waiters look at it every
// millisecond of real time, so an advance is seen at once and nothing ever
// waits for a real deadline; a test can see which deadline a thread awaits.
class ManualExportTimer final : public ExportTimer {
 public:
  platform::SteadyTime now() const override {
    std::lock_guard lock(mutex_);
    return platform::SteadyTime{} + elapsed_;
  }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  platform::SteadyTime deadline) override {
    const std::thread::id self = std::this_thread::get_id();
    {
      std::lock_guard guard(mutex_);
      if (platform::SteadyTime{} + elapsed_ >= deadline) return;
      waiting_[self] = deadline;
    }
    cv.wait_for(lock, std::chrono::milliseconds(1));
    std::lock_guard guard(mutex_);
    waiting_.erase(self);
  }
  void advance(platform::Duration duration) {
    std::lock_guard lock(mutex_);
    elapsed_ += duration;
  }
  // The deadline `thread` waits for now, if it waits.
  std::optional<platform::SteadyTime> deadline_awaited_by(std::thread::id thread) const {
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(thread);
    if (it == waiting_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex mutex_;
  platform::Duration elapsed_{};
  std::map<std::thread::id, platform::SteadyTime> waiting_;
};

// The loopback collector must be reached directly even where the
// environment names a proxy.
inline const auto* const telemetry_no_proxy = ::testing::AddGlobalTestEnvironment([] {
  struct NoProxy : ::testing::Environment {
    void SetUp() override { setenv("NO_PROXY", "127.0.0.1,localhost", 1); }
  };
  return new NoProxy;
}());

inline constexpr std::string_view test_version_text = "9.9.9+test";
inline constexpr std::string_view test_account = "player-1";
inline constexpr std::string_view test_token = "token-abc";

// Telemetry set up against a fake collector, its layers registered for the
// harness's life.
class TelemetryHarness {
 public:
  TelemetryHarness() : event_clock_(clock) {}
  ~TelemetryHarness() {
    registrations_.clear();  // no record may arrive after the shutdown
    if (setup) setup->handles.shutdown();
  }

  // Sets telemetry up with these environment variables.
  void start(std::map<std::string, std::string> environment = {}, bool count_session = true) {
    environment_ = std::move(environment);
    auto started = init_telemetry(collector.endpoint(), options());
    ASSERT_TRUE(started.has_value()) << started.error().debug();
    setup.emplace(std::move(*started));
    // As run_launcher does once it holds the single-instance lock.
    if (count_session) setup->handles.count_session();
    for (const auto& layer : setup->layers) registrations_.push_back(core::register_sink(layer));
  }

  TelemetryOptions options() {
    return {.environment = [this](const char* name) -> std::optional<std::string> {
              auto it = environment_.find(name);
              if (it == environment_.end()) return std::nullopt;
              return it->second;
            },
            .timer = &timer,
            .clock = &clock,
            .auth = &auth,
            .events = &events,
            .gateway = {.ca_file = collector.ca_file()}};
  }

  void sign_in() {
    auth.set_cached_token(std::string(test_account), std::string(test_token),
                          clock.steady_now() + std::chrono::hours(1));
  }
  void flush() { setup->handles.flush(); }

  // Waits (a few seconds at most) until `count` requests reached `path`.
  std::vector<testing::CollectorRequest> wait_for(std::string_view path, std::size_t count) const {
    for (int i = 0; i < 5000; ++i) {
      auto requests = collector.requests(path);
      if (requests.size() >= count) return requests;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return collector.requests(path);
  }

  testing::FakeCollector collector;
  testing::FakeClock clock;
  ManualExportTimer timer;
  TelemetryAuth auth{clock};
  ProductEvents events{auth, clock, std::string(test_version_text)};
  std::optional<TelemetrySetup> setup;

 private:
  core::ScopedEventClock event_clock_;
  std::map<std::string, std::string> environment_;
  std::vector<core::SinkRegistration> registrations_;
};

// Every log record of the bodies, in order.
inline std::vector<nlohmann::json> log_records(const std::vector<testing::CollectorRequest>& requests,
                                               std::optional<std::string_view> scope = std::nullopt) {
  std::vector<nlohmann::json> out;
  for (const auto& request : requests) {
    for (const auto& scope_logs : request.json.at("resourceLogs").at(0).at("scopeLogs")) {
      if (scope && scope_logs.at("scope").at("name") != *scope) continue;
      for (const auto& record : scope_logs.at("logRecords")) out.push_back(record);
    }
  }
  return out;
}

// The value object of an attribute in an OTLP attribute list, or null.
inline nlohmann::json attribute(const nlohmann::json& attributes, std::string_view key) {
  for (const auto& entry : attributes) {
    if (entry.at("key") == key) return entry.at("value");
  }
  return nullptr;
}

}  // namespace tavrin::launcher::services
