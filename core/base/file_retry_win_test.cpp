// Windows only (run under Wine): a file that another process holds open
// without sharing deletion is a sharing violation, and the retry rule rides
// it out until the other process lets go.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/file_retry.h"
#include "platform/process.h"
#include "testing/temp_dir.h"

namespace tavrin::core {
namespace {

namespace fs = std::filesystem;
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

platform::Process hold(const fs::path& path) {
  auto holder = platform::Process::start({.program = probe_program,
                                          .arguments = {"hold", path.string()},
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

TEST(WindowsFileRetry, AFileHeldWithoutDeleteSharingIsRetriedUntilReleased) {
  const struct {
    const char* name;
    std::size_t release_at;  // 0: never
    bool moved;
    std::vector<platform::Duration> pauses;
  } cases[] = {
      {"released after two pauses", 2, true, {std::chrono::milliseconds(50), std::chrono::milliseconds(100)}},
      {"never released",
       0,
       false,
       {std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::milliseconds(200),
        std::chrono::milliseconds(400), std::chrono::milliseconds(800)}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    write_file(dir / "launcher.exe", "previous");
    write_file(dir / "launcher.exe.new", "new");
    auto holder = hold(dir / "launcher.exe");
    ReleasingSleeper sleeper(c.release_at, holder);
    auto moved = retry_file_op(
        [&] { return platform::replace_file(dir / "launcher.exe.new", dir / "launcher.exe"); }, sleeper);
    EXPECT_EQ(sleeper.pauses, c.pauses) << c.name;
    EXPECT_EQ(moved.has_value(), c.moved) << c.name;
    if (c.moved) {
      EXPECT_EQ(read_file(dir / "launcher.exe"), "new") << c.name;
    } else {
      ASSERT_FALSE(moved);
      EXPECT_TRUE(moved.error().is_sharing_violation()) << c.name << ": " << moved.error().text();
      EXPECT_EQ(read_file(dir / "launcher.exe"), "previous") << c.name;
      (void)holder.wait();
    }
  }
}

}  // namespace
}  // namespace tavrin::core
