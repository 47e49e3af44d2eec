// Test fixtures of the game panel: an executor whose posted calls run when
// the test pumps them (as on the GUI thread), a game release feed on the fake
// release service with an installation handle for it, an account link that
// refreshes without a service, a world that admits starts, and a clock that
// sets how long a game seems to have run.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/net/release_http.h"
#include "launcher/ui/game_panel/game_panel.h"
#include "platform/thread_name.h"
#include "testing/fake_game/fake_game_path.h"
#include "testing/fake_release_service.h"
#include "testing/release_builder.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::ui::testing {

using namespace std::chrono_literals;

// Background work on real threads; posted calls run on the test's thread
// when it pumps, as on the GUI thread.
class PumpedExecutor final : public PanelExecutor {
 public:
  ~PumpedExecutor() override {
    // The last owner may be a job's own thread, which cannot join itself.
    for (auto& thread : threads_) {
      if (thread.get_id() == std::this_thread::get_id()) thread.detach();
    }
  }
  void join_all() {
    std::vector<std::jthread> threads;
    {
      std::lock_guard lock(mutex_);
      threads = std::move(threads_);
    }
  }
  void background(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(work));
  }
  void run(std::function<void()> work) override { background(std::move(work)); }
  void post(std::function<void()> call) override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }
  // Runs posted calls until `done` holds; false when it never does (the
  // bound only keeps a broken test from hanging).
  bool pump_until(const std::function<bool()>& done, std::chrono::seconds bound = 120s) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      std::function<void()> call;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, give_up, [&] { return !calls_.empty(); })) return false;
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      call();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> calls_;
  std::vector<std::jthread> threads_;
};

// The real clock, except on a game's exit watcher ("game-wait"): there its
// first reading is the real time and every later one that time plus
// `run_time`, so each game seems to have run exactly `run_time`.
class GameRunClock final : public platform::Clock {
 public:
  explicit GameRunClock(platform::Duration run_time) : run_time_(run_time) {}
  // For the games that end from now on.
  void set_run_time(platform::Duration run_time) { run_time_ = run_time; }
  platform::WallTime wall_now() const override { return platform::real_clock().wall_now(); }
  platform::SteadyTime steady_now() const override {
    const platform::SteadyTime now = platform::real_clock().steady_now();
    const auto name = platform::current_thread_name();
    if (!name || *name != "game-wait") return now;
    // Every watcher is a thread of its own, so it starts without a reading.
    thread_local std::optional<platform::SteadyTime> first;
    if (!first) {
      first = now;
      return now;
    }
    return *first + run_time_.load();
  }

 protected:
  bool sleep_or_stop(platform::Duration duration, const std::stop_token& stop) override {
    return platform::real_clock().sleep_for(duration, stop);
  }

 private:
  std::atomic<platform::Duration> run_time_;
};

inline std::string noise(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return out;
}

// Refreshes hand out fresh tokens; nothing is stored.
class TestAccountLink final : public core::game::AccountLink {
 public:
  core::game::AccountSession session(std::string subject, std::string name) const {
    return {.subject = std::move(subject),
            .display_name = std::move(name),
            .access_token = "",
            .refresh_token = "refresh",
            .lifetime = 0s,
            .obtained = platform::real_clock().steady_now()};
  }
  std::expected<core::game::AccountSession, core::AuthError> refresh_tokens(
      const core::game::AccountSession& old, std::stop_token) override {
    auto fresh = old;
    fresh.access_token = "token";
    fresh.lifetime = 3600s;
    fresh.obtained = platform::real_clock().steady_now();
    return fresh;
  }
  std::optional<core::AccountsError> store_account(const core::game::AccountSession&) override {
    return std::nullopt;
  }
  std::expected<void, core::AccountsError> forget_account(const std::string&) override { return {}; }
  core::game::ResolvedFlags account_flags_from_token(std::string_view) override { return {}; }
  std::expected<void, core::AuthError> revoke_refresh_token(const std::string&) override { return {}; }
};

inline core::patch::Server online_world() {
  return {.id = "ember",
          .name = "Ember",
          .availability = core::patch::Availability::Online,
          .endpoint = *core::parse_url("https://ember.example")};
}

inline std::string read_binary(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fake release service with an installation handle that talks to it.
struct ReleaseFeed {
  ReleaseFeed() {
    auto settings = std::make_shared<core::ReleaseSettings>(
        core::ReleaseSettings{core::ReleaseFeed{*core::parse_url(service.manifest_url()),
                                                ::tavrin::testing::SigningKey().public_key_hex()},
                              dir / "release-key.json"});
    installation = core::install::new_installation(dir / "game", settings);
    auto clients = core::new_release_clients(
        {.launcher_version = "2026.11.11-1", .trust = core::TrustAnchor::file(service.ca_file())});
    EXPECT_TRUE(clients.has_value());
    installation.release_client = std::make_shared<core::ReleaseTransport>(std::move(*clients));
  }

  void publish(std::uint64_t sequence, std::size_t size = 64 * 1024) {
    ::tavrin::testing::ReleaseBuilder builder(service.objects_url());
    builder.sequence(sequence).version(std::to_string(sequence) + ".0.0");
    builder.file("bin/game.exe", noise(size, sequence), true)
        .file("data/a.pak", noise(size / 2, sequence + 99));
    service.publish(builder.build());
  }

  // A release of `count` data files of `size` bytes each, so its download
  // moves pack by pack.
  void publish_packs(std::uint64_t sequence, std::size_t count, std::size_t size) {
    ::tavrin::testing::ReleaseBuilder builder(service.objects_url());
    builder.sequence(sequence).version(std::to_string(sequence) + ".0.0");
    builder.files_per_group(1).file("bin/game.exe", noise(1024, sequence), true);
    for (std::size_t i = 0; i < count; ++i) {
      builder.file("data/pack-" + std::to_string(i) + ".pak", noise(size, sequence * 1000 + i));
    }
    service.publish(builder.build());
  }

  // A release whose executable is the fake game running `script`.
  void publish_game(std::uint64_t sequence, const std::vector<std::string>& script) {
    std::string text;
    for (const auto& line : script) text += line + "\n";
    ::tavrin::testing::ReleaseBuilder builder(service.objects_url());
    builder.sequence(sequence).version(std::to_string(sequence) + ".0.0");
    builder.file("tavrin-fake-game", read_binary(::tavrin::testing::fake_game_path()), true)
        .file("fake-game.txt", text)
        .executable("tavrin-fake-game");
    service.publish(builder.build());
  }

  ::tavrin::testing::FakeReleaseService service;
  ::tavrin::testing::TempDir dir;
  core::install::Installation installation;
};

}  // namespace tavrin::launcher::ui::testing
