// Test fixtures for the game launch: an installed generation whose game is
// tavrin-fake-game, a clock whose wall time moves only when told, and a sink
// that collects output lines.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/game/game_process.h"
#include "core/install/install_records.h"
#include "core/install/installation.h"
#include "testing/temp_dir.h"

namespace tavrin::core::game::test {

// versions/<slot>/files/tavrin-fake-game with its scripts, current.json and a
// stored root; the verifier accepts it as `version`.
class InstalledFakeGame {
 public:
  explicit InstalledFakeGame(std::string version = "2026.11.4-1");

  void script(const std::vector<std::string>& actions) const;
  void adapters_script(const std::vector<std::string>& actions) const;
  void write_beside_game(const std::string& name, const std::string& content) const;
  InstalledGameVerifier verifier() const;
  // Pin files now in the generation's running/ folder.
  std::size_t pins() const;

  testing::TempDir dir;
  std::string version;
  std::string slot = "slot-1";
  std::filesystem::path root;
  std::filesystem::path generation;
  std::filesystem::path executable;
  install::Installation installation;
};

patch::Server online_server();

// Wall and steady time move only through advance(); sleeping really waits a
// few milliseconds without moving time, so threads that sleep in slices stay
// responsive and nothing fires before the test moves the clock.
class ManualClock final : public platform::Clock {
 public:
  platform::WallTime wall_now() const override;
  platform::SteadyTime steady_now() const override;
  void advance(platform::Duration duration);

 protected:
  bool sleep_or_stop(platform::Duration duration, const std::stop_token& stop) override;

 private:
  std::atomic<std::int64_t> offset_ns_{0};
};

// Collects output lines from any thread; waits for one to appear.
class LineLog {
 public:
  GameOutputSink sink();
  std::vector<std::string> lines() const;
  // True once a line starting with `prefix` was seen (waits up to 10 s).
  bool wait_for(const std::string& prefix) const;
  std::string first(const std::string& prefix) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace tavrin::core::game::test
