/*
 * Checks the pins that mark a game generation as in use, against a real temporary folder tree. The
 * fixture builds one generation and makes it active; the tests then create pins through
 * pin_running_generation or write pin files by hand, and look at both the returned answer and what
 * is left on disk. Where age matters, the file time is set relative to a fake clock, so no test
 * has to wait.
 */
#include "core/install/running_pin.h"

#include <gtest/gtest.h>

#include "core/install/install_fixture_test.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace tavrin::core::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test;
using testing::FakeClock;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> entries;
  // directory_iterator throws on a missing folder, so a folder not yet created is reported as
  // empty. The order of entries is unspecified, so the list can only be compared directly when it
  // holds at most one.
  if (!fs::exists(folder)) return entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  return entries;
}

class RunningPinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paths compare by their text, so the root is made canonical before any expected path is built
    // from it.
    root_ = fs::canonical(dir_.path());
    make_generation(root_, slot_, {{"game", "x"}});
    write_current(root_, {slot_, 1});
  }

  fs::path running() const { return root_ / "versions" / slot_ / "running"; }

  TempDir dir_;
  fs::path root_;
  std::string slot_ = slot_name('e');
};

TEST_F(RunningPinTest, PinLivesAsLongAsItsGuard) {
  auto game = resolve_installation_folder(root_);
  ASSERT_TRUE(game.has_value());
  {
    auto pin = pin_running_generation(*game);
    ASSERT_TRUE(pin.has_value()) << pin.error().debug();
    EXPECT_EQ(entries_of(running()), std::vector<fs::path>{pin->path()});
    EXPECT_TRUE(pin->path().filename().string().starts_with(".tmp"));
    EXPECT_EQ(pin->path().filename().string().size(), 10u);
    EXPECT_EQ(read_file(pin->path()), "");

    ASSERT_TRUE(pin->record_process(platform::current_process_id()).has_value());
    EXPECT_TRUE(
        read_file(pin->path()).starts_with("{\"pid\":" + std::to_string(platform::current_process_id())));
  }
  EXPECT_TRUE(entries_of(running()).empty());

  auto kept = pin_running_generation(*game);
  ASSERT_TRUE(kept.has_value());
  const fs::path path = kept->path();
  kept->keep();
  // Overwriting the expected destroys the pin it held. Without the call to keep(), that would
  // remove the file, as the end of the scope above shows.
  kept = std::unexpected(PatchError(PatchError::Busy{}));
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(RunningPinTest, NothingToPinWithoutAnActiveGeneration) {
  // Only the file naming the active generation goes; its folder stays, so resolving still succeeds
  // and the refusal comes from pinning.
  fs::remove(root_ / "current.json");
  auto game = resolve_installation_folder(root_);
  ASSERT_TRUE(game.has_value());
  auto pin = pin_running_generation(*game);
  ASSERT_FALSE(pin.has_value());
  EXPECT_TRUE(pin.error().is<PatchError::InvalidState>());
}

TEST_F(RunningPinTest, StalePinsAreDeletedLiveOnesKept) {
  const std::string own = std::to_string(platform::current_process_id());
  const std::uint64_t own_start = **platform::process_start_time(platform::current_process_id());
  struct Row {
    const char* name;
    std::string content;
    platform::Duration age;
    bool live;
  };
  // A matching id is not enough to be live: this process's id with own_start + 1 must count as
  // stale. Content that names no process is judged by age, and the rows at 59 s and 61 s put the
  // limit for an empty pin between them.
  const Row rows[] = {
      {"this process", "{\"pid\":" + own + ",\"start_time\":" + std::to_string(own_start) + "}", 1h, true},
      {"a process that ended", "{\"pid\":" + std::to_string(ended_process_id()) + ",\"start_time\":1}", 0s,
       false},
      {"an id reused by another process",
       "{\"pid\":" + own + ",\"start_time\":" + std::to_string(own_start + 1) + "}", 0s, false},
      {"empty, game still starting", "", 59s, true},
      {"empty, start never happened", "", 61s, false},
      {"cut short, recent", "{\"pid\":12", 10s, true},
      {"cut short, old", "{\"pid\":12", 2min, false},
  };
  FakeClock clock;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(running());
    fs::create_directories(running());
    const fs::path pin = running() / ".tmpAbCdEf";
    write_file(pin, row.content);
    fs::last_write_time(pin, std::chrono::file_clock::from_sys(clock.wall_now() - row.age));

    auto live = has_live_pins(running(), clock);
    ASSERT_TRUE(live.has_value()) << live.error().debug();
    EXPECT_EQ(*live, row.live);
    // has_live_pins also cleans up: a stale file must be gone after the call, a live one still
    // there.
    EXPECT_EQ(fs::exists(pin), row.live);
  }
}

TEST_F(RunningPinTest, EntriesOtherThanPinFilesAlwaysPin) {
  FakeClock clock;
  fs::create_directories(running() / "folder");
  auto live = has_live_pins(running(), clock);
  ASSERT_TRUE(live.has_value());
  EXPECT_TRUE(*live);

  // A missing folder means that there are no pins; it is not an error.
  fs::remove_all(running());
  live = has_live_pins(running(), clock);
  ASSERT_TRUE(live.has_value());
  EXPECT_FALSE(*live);
}

}  // namespace
}  // namespace tavrin::core::install
