// Windows only (run under Wine): a file that another process holds open
// without sharing deletion is a sharing violation, one whose deletion is
// pending while another process holds it gives access denied, and the retry
// rule rides out both until the other process lets go.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/file_retry.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "testing/temp_dir.h"

namespace tavrin::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

const fs::path probe_program = TAVRIN_PROBE_PATH;

// Records each pause; at the chosen one the holding process lets go.
class ReleasingSleeper final : public platform::Sleeper {
 public:
  ReleasingSleeper(std::size_t release_at, platform::Process& holder)
      : release_at_(release_at), holder_(holder) {}
  std::vector<platform::Duration> pauses;

 protected:
  bool sleep_or_stop(platform::Duration duration, const std::stop_token&) override {
    pauses.push_back(duration);
    if (pauses.size() == release_at_) {
      auto ended = holder_.wait();  // closes its input: the holder closes the file and exits
      EXPECT_TRUE(ended && ended->success());
    }
    return true;
  }

 private:
  std::size_t release_at_;
  platform::Process& holder_;
};

// `how` is the probe's mode: "hold" (no delete sharing) or "delete" (its
// deletion pending while the probe runs).
platform::Process hold(const fs::path& path, const std::string& how) {
  auto holder = platform::Process::start({.program = probe_program,
                                          .arguments = {how, platform::path_to_utf8(path)},
                                          .input = platform::Stdio::Pipe,
                                          .output = platform::Stdio::Pipe});
  EXPECT_TRUE(holder) << holder.error().text();
  auto output = holder->take_output();
  std::string said;
  std::byte buffer[16];
  while (!said.ends_with("\n")) {
    auto n = output->read(buffer);
    if (!n || *n == 0) break;
    said.append(reinterpret_cast<const char*>(buffer), *n);
  }
  EXPECT_EQ(said, "held\n");
  return std::move(*holder);
}

TEST(WindowsFileRetry, AHeldOrDeletePendingTargetIsRetriedUntilReleased) {
  const std::vector<platform::Duration> all_pauses{50ms, 100ms, 200ms, 400ms, 800ms};
  const struct {
    const char* name;
    const char* how;         // the probe's mode
    std::size_t release_at;  // 0: never
    std::vector<platform::Duration> pauses;
    int code;  // the raw code while the target is held
  } cases[] = {
      {"held, released after two pauses", "hold", 2, {50ms, 100ms}, 32},
      {"held, never released", "hold", 0, all_pauses, 32},
      // The name stays until the last handle closes; a move onto it is
      // refused with access denied meanwhile.
      {"deletion pending, released after three pauses", "delete", 3, {50ms, 100ms, 200ms}, 5},
      {"deletion pending, never released", "delete", 0, all_pauses, 5},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    write_file(dir / "launcher.exe", "previous");
    write_file(dir / "launcher.exe.new", "new");
    auto holder = hold(dir / "launcher.exe", c.how);
    ReleasingSleeper sleeper(c.release_at, holder);
    auto moved = retry_file_op(
        [&] { return platform::replace_file(dir / "launcher.exe.new", dir / "launcher.exe"); }, sleeper);
    EXPECT_EQ(sleeper.pauses, c.pauses) << c.name;
    EXPECT_EQ(moved.has_value(), c.release_at != 0) << c.name;
    if (moved) {
      EXPECT_EQ(read_file(dir / "launcher.exe"), "new") << c.name;
    } else {
      EXPECT_EQ(moved.error().raw_code(), c.code) << c.name << ": " << moved.error().text();
      EXPECT_TRUE(moved.error().is_retryable()) << c.name;
      EXPECT_TRUE(fs::exists(dir / "launcher.exe.new")) << c.name;
      // A held file is untouched; a deleted one goes with its last handle.
      if (c.code == 32) {
        EXPECT_EQ(read_file(dir / "launcher.exe"), "previous") << c.name;
      }
      (void)holder.wait();
    }
  }
}

}  // namespace
}  // namespace tavrin::core
