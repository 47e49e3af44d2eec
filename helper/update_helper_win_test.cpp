// Windows only (run under Wine): what the shipped helper tells the system
// about itself, and a swap while another program holds one of its files.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "helper/helper_process_fixture_test.h"

namespace tavrin::helper::test {
namespace {

// Its manifest declares it long-path aware: with the system's long paths on,
// a plain path past 260 characters reaches the file calls whole.
TEST(WindowsHelper, TheManifestDeclaresLongPathAwareness) {
  HMODULE image = ::LoadLibraryExW(shipped_helper_program.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no application manifest";
  const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(image, found)));
  const std::string_view manifest(bytes, ::SizeofResource(image, found));
  EXPECT_NE(
      manifest.find("<longPathAware "
                    "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"),
      std::string_view::npos)
      << manifest;
  ::FreeLibrary(image);
}

// Another program holds a file open until the test lets go, sharing reading
// and writing, and deleting too when `share_delete` (as scanners and backup
// tools do).
class HeldOpen {
 public:
  HeldOpen(const fs::path& path, bool share_delete)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete ? FILE_SHARE_DELETE : 0),
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << platform::path_to_utf8(path);
  }
  ~HeldOpen() { release(); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  void release() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// Another program holds a file open without sharing its deletion, as a
// scanner or a backup tool does, and lets go after `duration`.
class Hold {
 public:
  Hold(const fs::path& path, std::chrono::milliseconds duration)
      : open_(path, false), releaser_([this, duration] {
          std::this_thread::sleep_for(duration);
          open_.release();
        }) {}

 private:
  HeldOpen open_;
  std::jthread releaser_;
};

// The helper's runs beside a file another program holds.
class HeldFileRun : public HelperProcess {
 protected:
  // The helper committed: the new release is in place, beside it only the
  // helper's own previous file, which it ran from, for the launcher's next
  // start to delete.
  void expect_committed(const HelperRun& run) {
    EXPECT_EQ(run.status, (ExitStatus{.code = 0}));
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{"update 5 -> 6", "new launcher started; waiting for a healthy start",
                                        "healthy; committing"}));
    EXPECT_EQ(state(), (selfupdate::State{.floor = 6, .rejected = 0}));
    Snapshot swapped = snapshot(install);
    swapped.erase(std::string(selfupdate::update_helper_program_name) + ".old");
    EXPECT_EQ(swapped, next);
  }
};

enum class Folder { Install, Data };

struct HeldFileCase {
  const char* name;
  const char* pause_at;  // the helper's step just before the held file's
  Folder folder;
  const char* file;
  // Touched by the commit: a failure leaves the journal for the launcher's
  // next start; a failed swap rolls back at once.
  bool at_commit;
};

const HeldFileCase held_files[] = {
    {"StaleOldCopy", "pass2.inventoried#2", Folder::Install, "lib/data.bin.old", false},
    {"ReleaseFile", "pass3.replaced#2", Folder::Install, "lib/data.bin", false},
    {"Journal", "health.confirmed#1", Folder::Install, "self-update.pending", true},
    {"LauncherState", "health.confirmed#1", Folder::Data, "launcher-state.json", true},
};

struct HeldFor {
  HeldFileCase file;
  std::chrono::milliseconds duration;
};

std::vector<HeldFor> held_for() {
  std::vector<HeldFor> out;
  for (const auto& file : held_files) {
    // Within the retry rule's 1,550 ms, and well past it.
    out.push_back({file, 300ms});
    out.push_back({file, 2500ms});
  }
  return out;
}

void PrintTo(const HeldFor& h, std::ostream* out) {
  *out << h.file.name << " " << h.duration.count() << "ms";
}

class HeldDuringTheSwap : public HeldFileRun, public ::testing::WithParamInterface<HeldFor> {};

// The helper rides out a file held for a moment and commits; held longer,
// it fails naming the file, and the previous release comes back whole: at
// once when the swap failed, or at the launcher's next start when the commit
// did.
TEST_P(HeldDuringTheSwap, CommitsOrRollsBackNamingTheFile) {
  const HeldFor& held = GetParam();
  make_releases("healthy", true);
  const fs::path file =
      (held.file.folder == Folder::Install ? install : data) / fs::path(held.file.file).make_preferred();
  if (file.filename() == "data.bin.old") {
    put(file, "stale copy of an earlier update");
    previous = snapshot(install);
  }
  ASSERT_TRUE(selfupdate::write_state_file({.floor = 3, .rejected = 0}, data));

  std::optional<Hold> hold;
  const HelperRun run = run_helper({.pause_at = held.file.pause_at,
                                    .at_pause = [&] { hold.emplace(file, held.duration); },
                                    .program = installed_helper});
  hold.reset();
  if (held.duration < 1000ms) {
    expect_committed(run);
    return;
  }
  const std::vector<std::string> log = log_lines();

  EXPECT_EQ(run.status, (ExitStatus{.code = 1}));
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().starts_with("failed: ")) << log.back();
  EXPECT_TRUE(log.back().ends_with(" at path " + platform::path_to_utf8(file))) << log.back();
  EXPECT_EQ(fs::exists(install / selfupdate::journal_file_name), held.file.at_commit);
  std::vector<std::string> next_start;
  if (held.file.at_commit) next_start = {"Rolled back an unfinished launcher update"};
  // Once the launcher the helper started has passed its start-up, the lock is free.
  (void)launcher_starts(1);
  EXPECT_EQ(start_installed_launcher(), next_start);
  EXPECT_EQ(snapshot(install), previous);
}

INSTANTIATE_TEST_SUITE_P(Files, HeldDuringTheSwap, ::testing::ValuesIn(held_for()), [](const auto& info) {
  return std::string(info.param.file.name) + "For" + std::to_string(info.param.duration.count()) + "ms";
});

struct StaleCopyCase {
  const char* name;
  const char* file;  // a stale copy of an earlier update
  bool share_delete;
};

const StaleCopyCase stale_copies[] = {
    {"LauncherOldSharingDeletion", "tavrin-launcher.old", true},
    {"LauncherNewSharingDeletion", "tavrin-launcher.new", true},
    {"LibraryOldSharingDeletion", "lib/data.bin.old", true},
    {"LibraryNewSharingDeletion", "lib/data.bin.new", true},
    {"LauncherOld", "tavrin-launcher.old", false},
    {"LauncherNew", "tavrin-launcher.new", false},
    {"LibraryOld", "lib/data.bin.old", false},
    {"LibraryNew", "lib/data.bin.new", false},
};

void PrintTo(const StaleCopyCase& c, std::ostream* out) { *out << c.name; }

class StaleCopyHeldOpen : public HeldFileRun, public ::testing::WithParamInterface<StaleCopyCase> {};

// A stale copy another program holds for the whole update: with delete
// sharing its deletion leaves its name behind, which the swap frees first,
// and the update commits byte for byte; without, it cannot go, and the swap
// ends before its journal with the previous release untouched and the held
// file named. Never does the stale copy take a release file's place.
TEST_P(StaleCopyHeldOpen, TheUpdateCommitsOrEndsBeforeItsJournal) {
  const StaleCopyCase& c = GetParam();
  make_releases("healthy", true);
  const fs::path file = install / fs::path(c.file).make_preferred();
  put(file, "stale");
  previous = snapshot(install);
  ASSERT_TRUE(selfupdate::write_state_file({.floor = 3, .rejected = 0}, data));

  HeldOpen hold(file, c.share_delete);
  const HelperRun run = run_helper({.program = installed_helper});
  hold.release();
  if (c.share_delete) {
    expect_committed(run);
    return;
  }
  const std::vector<std::string> log = log_lines();
  EXPECT_EQ(run.status, (ExitStatus{.code = 1}));
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find(platform::path_to_utf8(file)), std::string::npos) << log.back();
  EXPECT_FALSE(fs::exists(install / selfupdate::journal_file_name));
  // Once the previous launcher the helper started has passed its start-up, the lock is free.
  (void)launcher_starts(1);
  EXPECT_EQ(start_installed_launcher(), std::vector<std::string>{});
  Snapshot kept = snapshot(install);
  // The launcher's start-up deletes its own stale copies, once let go.
  if (std::string_view(c.file).starts_with("tavrin-launcher")) previous.erase(c.file);
  EXPECT_EQ(kept, previous);
}

INSTANTIATE_TEST_SUITE_P(Files, StaleCopyHeldOpen, ::testing::ValuesIn(stale_copies),
                         [](const auto& info) { return std::string(info.param.name); });

// The launcher's start-up roll-back sets its running file aside, and the
// previous copy cannot take its name (another program holds it past the
// retries): the running one takes its name back, so tavrin-launcher stays
// a whole launcher, and the next start finishes the roll-back.
TEST_F(HelperProcess, AStartUpRollBackThatCannotRestoreTheLauncherPutsTheRunningOneBack) {
  make_releases("healthy", true);
  ASSERT_EQ(run_helper({.kill_at = "pass3.replaced#5", .program = installed_helper}).status,
            platform::killed_process_status());
  const fs::path old = install / "tavrin-launcher.old";
  {
    HeldOpen hold(old, false);
    EXPECT_EQ(run_installed_launcher(dir / "held-start.log"), (ExitStatus{.code = 0}));
  }
  EXPECT_EQ(snapshot(install)["tavrin-launcher"], next["tavrin-launcher"]);
  EXPECT_TRUE(fs::exists(install / selfupdate::journal_file_name));
  const std::string held_start = read_file(dir / "held-start.log");
  EXPECT_NE(held_start.find("startup\tCould not roll back an unfinished launcher update: "),
            std::string::npos)
      << held_start;

  EXPECT_EQ(start_installed_launcher(),
            std::vector<std::string>{"Rolled back an unfinished launcher update"});
  EXPECT_EQ(snapshot(install), previous);
}

}  // namespace
}  // namespace tavrin::helper::test
