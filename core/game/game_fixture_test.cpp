/*
 * Supplies what the game tests run on: a fake game installed on disk, a sample server, a clock
 * moved by hand and a log of output lines. The installation steers its game through script files
 * written beside the executable. The clock derives wall and steady time from one atomic offset, so
 * both advance together. The log's sink, its waiting and its reading share one mutex, so a test
 * may wait for lines that another thread writes.
 */
#include "core/game/game_fixture_test.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/net/url.h"
#include "testing/fake_game/fake_game_path.h"

namespace tavrin::core::game::test {

namespace fs = std::filesystem;

// Each path is built from the one before it, so the class must declare them in this order.
InstalledFakeGame::InstalledFakeGame(std::string version_text)
    : version(std::move(version_text)),
      root(dir / "game"),
      generation(root / "versions" / slot),
      executable(generation / "files" / "tavrin-fake-game") {
  fs::create_directories(executable.parent_path());
  fs::copy_file(testing::fake_game_path(), executable);
  testing::write_file(generation / "manifest.json", "{}");
  testing::write_file(generation / "manifest.sig", "signature");
  testing::write_file(root / "current.json", install::serialize_current({slot, 1}));
  // An empty script, so the file exists before a test writes its own.
  script({});
  installation.folder = root;
}

void InstalledFakeGame::script(const std::vector<std::string>& actions) const {
  std::string text;
  for (const auto& action : actions) text += action + "\n";
  testing::write_file(executable.parent_path() / "fake-game.txt", text);
}

void InstalledFakeGame::adapters_script(const std::vector<std::string>& actions) const {
  std::string text;
  for (const auto& action : actions) text += action + "\n";
  testing::write_file(executable.parent_path() / "fake-game-adapters.txt", text);
}

void InstalledFakeGame::write_beside_game(const std::string& name, const std::string& content) const {
  testing::write_file(executable.parent_path() / name, content);
}

InstalledGameVerifier InstalledFakeGame::verifier() const {
  // Copies the version and path, so the verifier does not depend on this object's lifetime. It
  // checks no signature, only that it is handed the manifest text written by the constructor.
  return [version = version, executable = executable](
             const install::Installation&, const install::InstalledGame&,
             const install::GenerationManifest& stored) -> std::expected<VerifiedGame, InstallError> {
    EXPECT_EQ(stored.manifest, "{}");
    return VerifiedGame{version, executable};
  };
}

std::size_t InstalledFakeGame::pins() const {
  auto running = generation / "running";
  // Iterating over a missing folder would throw, so no folder counts as no pins.
  if (!fs::exists(running)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(running), fs::directory_iterator()));
}

patch::Server online_server() {
  return patch::Server{.id = "w1",
                       .name = "Aldmoor",
                       .availability = patch::Availability::Online,
                       .endpoint = *parse_url("https://world.example/play")};
}

platform::WallTime ManualClock::wall_now() const {
  return platform::WallTime(std::chrono::seconds(1767225600)) +
         std::chrono::duration_cast<platform::WallTime::duration>(
             std::chrono::nanoseconds(offset_ns_.load()));
}

platform::SteadyTime ManualClock::steady_now() const {
  return platform::SteadyTime(std::chrono::hours(1)) +
         std::chrono::duration_cast<platform::SteadyTime::duration>(
             std::chrono::nanoseconds(offset_ns_.load()));
}

// Sleeps in real time for at most 2 ms and leaves the manual time alone. A 30 s sleep thus returns
// early with the clock unmoved, and the caller has to look at the clock again.
bool ManualClock::sleep_or_stop(platform::Duration duration, const std::stop_token& stop) {
  return platform::real_clock().sleep_for(
      std::min<platform::Duration>(duration, std::chrono::milliseconds(2)), stop);
}

void ManualClock::advance(platform::Duration duration) { offset_ns_ += duration.count(); }

// The sink keeps a pointer to this log, which must outlive it. The stream number is ignored, so
// lines of all streams are mixed in order of arrival.
GameOutputSink LineLog::sink() {
  return [this](std::uint8_t, std::string_view line) {
    // Told under the lock: once a reader's last line is seen, the log may go.
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
    changed_.notify_all();
  };
}

std::vector<std::string> LineLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

// Lines already logged count too, since the condition is tested before waiting. After 10 seconds
// without a match the result is false, so a test fails and does not hang.
bool LineLog::wait_for(const std::string& prefix) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
    for (const auto& line : lines_) {
      if (line.starts_with(prefix)) return true;
    }
    return false;
  });
}

// Gives the oldest match, or an empty string when there is none; it does not wait.
std::string LineLog::first(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    if (line.starts_with(prefix)) return line;
  }
  return "";
}

}  // namespace tavrin::core::game::test
