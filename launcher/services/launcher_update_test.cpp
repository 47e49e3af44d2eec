/*
 * Drives LauncherUpdateFlow through checks, downloads, hand-overs and periodic ticks with scripted
 * operations, and checks the text error_chain_text builds. The Harness supplies the host
 * callbacks: background work runs on real threads, while GUI work waits in a queue that the test
 * thread empties, so the test decides when results are applied. A typical test sets the script
 * fields, creates the flow, calls an action, looks at the intermediate state, then calls settle()
 * and checks the outcome. Callbacks read those fields through the Harness, so a flag changed later
 * still takes effect, but the host itself is passed by value and must be complete before make().
 */
#include "launcher/services/launcher_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/i18n/error_messages.h"
#include "testing/fake_clock.h"

namespace tavrin::launcher::services {
namespace {

namespace fs = std::filesystem;
using core::InstallError;
using core::patch::InstallProgress;
using core::patch::LauncherRelease;
using core::patch::StagedLauncher;
using i18n::LocalizedText;
using S = LauncherUpdateStatus;

// Dereferences the parse result unchecked, so the literal has to stay a valid URL.
core::Url example_url() { return *core::parse_url("https://releases.example/"); }

// The version follows from the sequence: release(12) has version "12.0.0", which the notices and
// log lines below expect.
LauncherRelease release(std::uint64_t sequence) {
  return LauncherRelease{
      .sequence = sequence, .version = std::to_string(sequence) + ".0.0", .index = {.url = example_url()}};
}

// Puts the same release at the plan's root, so a staged launcher carries the version of the
// release it came from.
StagedLauncher staged(std::uint64_t sequence) {
  return StagedLauncher{.plan = {.root = release(sequence), .index = {.objects_url = example_url()}}};
}

// An OS error inside a patch error inside an install error: three levels, which gives
// error_chain_text a chain to walk.
InstallError network_error() {
  return InstallError(core::PatchError(
      core::PatchError::Network{platform::OsError(platform::ErrorKind::Other, "connection refused")}));
}

// A GUI queue the test drains, background work on real threads, and scripted
// operations whose calls the test counts.
struct Harness {
  // The callbacks capture this, so the Harness must stay at one address while a flow or thread
  // uses them. The initializers must keep the order in which the structs declare their members.
  Harness() {
    host = {
        .run_in_background =
            [this](std::function<void()> work) {
              {
                std::lock_guard lock(mutex);
                // Counted before the thread exists. If the thread counted itself, settle() could
                // see an empty queue and a count of zero before the work had begun, and return too
                // early.
                ++running;
              }
              threads.emplace_back([this, work = std::move(work)] {
                work();
                std::lock_guard lock(mutex);
                --running;
                // Wakes settle() even when the work posted nothing; otherwise it could wait
                // forever for a queue entry.
                posted.notify_all();
              });
            },
        .post_to_gui =
            [this](std::function<void()> work) {
              std::lock_guard lock(mutex);
              gui.push_back(std::move(work));
              posted.notify_all();
            },
        .auto_update = [this] { return auto_update; },
        .games_running = [this] { return games_running; },
        .game_run_busy = [this] { return run_busy; },
        .set_panel_applying = [this](bool on) { panel_applying = on; },
        .install_folder = [this] { return install_folder; },
        .show_message = [this](LocalizedText text) { messages.push_back(std::move(text)); },
        .log_info = [this](std::string line) { log.push_back(std::move(line)); },
        .quit = [this] { ++quits; },
        .changed = [this] { ++redraws; },
    };
    operations = LauncherUpdateOperations{
        .check = [this]() -> std::expected<std::optional<LauncherRelease>, InstallError> {
          ++checks;
          return check_result;
        },
        .stage = [this](const LauncherRelease& r, const core::patch::ProgressCallback& progress)
            -> std::expected<StagedLauncher, InstallError> {
          // Replays the scripted progress on the background thread before any outcome, so a
          // failing staging reports progress too.
          for (const auto& p : progress_records) progress(p);
          {
            std::lock_guard lock(mutex);
            // Set only after the last progress call has returned, so a waiting test knows that
            // every record was either queued or dropped.
            progress_sent = true;
            posted.notify_all();
          }
          if (!stage_ok) return std::unexpected(network_error());
          return staged(r.sequence);
        },
        .hand_over = [this](const StagedLauncher&,
                            const fs::path& folder) -> std::expected<void, InstallError> {
          // Recorded before the outcome is chosen, so a value here means that a hand-over was
          // attempted, not that it succeeded.
          handed_over_to = folder;
          if (!hand_over_ok)
            return std::unexpected(InstallError(
                InstallError::LauncherFiles{platform::OsError(platform::ErrorKind::NotFound, "no helper")}));
          return {};
        },
    };
  }
  // Threads use the mutex, queue and script fields, so they are joined before those members are
  // destroyed. This also covers tests that end without settle().
  ~Harness() { join(); }

  std::shared_ptr<LauncherUpdateFlow> make(std::optional<std::string> rollback_failure = std::nullopt) {
    return LauncherUpdateFlow::create(operations, host, rollback_failure, clock.steady_now());
  }
  void join() {
    for (auto& t : threads) t.join();
    threads.clear();
  }
  // Runs posted GUI work until every background task has ended and nothing
  // is left to run.
  void settle() {
    for (;;) {
      std::deque<std::function<void()>> batch;
      {
        std::unique_lock lock(mutex);
        // Both conditions are needed: running work may still post, and queued work may start
        // another operation. One call therefore follows a whole chain, such as a check that leads
        // to an automatic download.
        if (gui.empty() && running == 0) break;
        posted.wait(lock, [&] { return !gui.empty() || running == 0; });
        // The batch is taken under the lock but run without it, because GUI work may call
        // post_to_gui or run_in_background. Both lock this mutex, which is not recursive, so
        // running the work under the lock would deadlock.
        batch.swap(gui);
      }
      for (auto& work : batch) work();
    }
    join();
  }
  // Waits until `n` GUI calls are queued and the staging sent its progress.
  void wait_for_queued(std::size_t n) {
    std::unique_lock lock(mutex);
    // The queue length alone is not enough: with 8 calls queued, the ninth progress call may still
    // be on its way.
    posted.wait(lock, [&] { return gui.size() >= n && progress_sent; });
  }

  testing::FakeClock clock;
  LauncherUpdateHost host;
  LauncherUpdateOperations operations;
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> gui;
  std::vector<std::thread> threads;
  // Background tasks not yet finished; guarded by mutex, like gui and progress_sent.
  int running = 0;
  bool progress_sent = false;
  int redraws = 0;

  std::expected<std::optional<LauncherRelease>, InstallError> check_result = std::optional(release(12));
  std::vector<InstallProgress> progress_records;
  bool stage_ok = true;
  bool hand_over_ok = true;
  bool auto_update = false;
  bool games_running = false;
  bool run_busy = false;
  bool panel_applying = false;
  std::optional<fs::path> install_folder = fs::path("/opt/tavrin");
  std::optional<fs::path> handed_over_to;
  std::vector<LocalizedText> messages;
  std::vector<std::string> log;
  int checks = 0;
  int quits = 0;
};

TEST(LauncherUpdateFlow, CheckResultsSetStateNoticeAndLog) {
  const struct {
    const char* name;
    std::expected<std::optional<LauncherRelease>, InstallError> result;
    bool available;
    LocalizedText notice;
    std::vector<std::string> log;
  } cases[] = {
      {"up to date", std::optional<LauncherRelease>(), false, LocalizedText("update-up-to-date"), {}},
      {"found",
       std::optional(release(12)),
       true,
       LocalizedText("update-available-notice").with_str_arg("version", "12.0.0"),
       {"launcher update 12.0.0 is available"}},
      {"failed",
       std::unexpected(network_error()),
       false,
       i18n::describe_error(network_error()),
       {"launcher update check failed: " + error_chain_text(network_error())}},
  };
  for (const auto& c : cases) {
    Harness h;
    h.check_result = c.result;
    auto flow = h.make();
    flow->check_launcher_update();
    // Holds even if the worker has already finished, because its result is applied only when
    // settle() runs the queue.
    EXPECT_TRUE(flow->status().is<S::Checking>()) << c.name;
    h.settle();
    EXPECT_EQ(flow->status().is<S::Available>(), c.available) << c.name;
    // A failed check ends in Idle just like an up-to-date one, so a later check can start.
    EXPECT_EQ(flow->status().is<S::Idle>(), !c.available) << c.name;
    EXPECT_EQ(flow->notice(), c.notice) << c.name;
    EXPECT_EQ(h.log, c.log) << c.name;
  }
}

// Nobody calls download or apply here: the check alone leads to the staging, and a single settle()
// covers both. The second progress record has a total of 0, so dividing by it blindly would give
// no usable fraction.
TEST(LauncherUpdateFlow, AutoUpdateDownloadsAndStopsAtReady) {
  Harness h;
  h.auto_update = true;
  h.progress_records = {{.done = 1, .total = 4}, {.done = 0, .total = 0}};
  auto flow = h.make();
  flow->check_launcher_update();
  h.settle();
  ASSERT_TRUE(flow->status().is<S::Ready>());
  EXPECT_EQ(flow->notice(), LocalizedText("update-ready-notice").with_str_arg("version", "12.0.0"));
  // Automatic updating ends before the hand-over, so the launcher does not quit on its own.
  EXPECT_EQ(h.handed_over_to, std::nullopt);
  EXPECT_EQ(h.log.back(), "launcher update 12.0.0 downloaded and verified");
}

TEST(LauncherUpdateFlow, ProgressBeyondEightWaitingMessagesIsDroppedButTheResultArrives) {
  Harness h;
  for (std::uint64_t i = 1; i <= 9; ++i) h.progress_records.push_back({.done = i, .total = 10});
  std::vector<float> fractions;
  std::shared_ptr<LauncherUpdateFlow> flow;
  // Must be set before make(), which copies the host. The lambda reads flow by reference, because
  // the variable is filled only afterwards.
  h.host.changed = [&] {
    if (const auto* d = std::get_if<S::Downloading>(&flow->status().value)) fractions.push_back(d->fraction);
  };
  flow = h.make();
  flow->check_launcher_update();
  h.settle();
  // The GUI reads nothing while the staging runs: 8 records fit, the 9th is
  // dropped, and the result waits for room.
  flow->download_launcher_update(false);
  // Draining sooner would free room for the ninth record, and the last fraction could become 0.9.
  h.wait_for_queued(8);
  h.settle();
  ASSERT_TRUE(flow->status().is<S::Ready>());
  ASSERT_FALSE(fractions.empty());
  // Records run from 1/10 to 9/10; the eighth is the last that fits, so the final fraction seen is
  // 8/10.
  EXPECT_FLOAT_EQ(fractions.back(), 0.8f);
}

// The two obstacles differ: a running game leaves the update Ready with no restart pending, while
// a busy game run also sets restart_waiting, so the restart can be asked for again later.
TEST(LauncherUpdateFlow, DownloadByButtonAppliesUnlessGamesRunOrARunIsBusy) {
  const struct {
    const char* name;
    bool games_running;
    bool run_busy;
    bool handed_over;
    bool waiting;
  } cases[] = {
      {"nothing runs", false, false, true, false},
      {"a game runs", true, false, false, false},
      {"a game run is busy", false, true, false, true},
  };
  for (const auto& c : cases) {
    Harness h;
    h.games_running = c.games_running;
    h.run_busy = c.run_busy;
    auto flow = h.make();
    flow->check_launcher_update();
    h.settle();
    flow->download_launcher_update(true);
    h.settle();
    EXPECT_EQ(h.handed_over_to.has_value(), c.handed_over) << c.name;
    EXPECT_EQ(h.quits, c.handed_over ? 1 : 0) << c.name;
    EXPECT_EQ(flow->restart_waiting(), c.waiting) << c.name;
    // Applying remains after a successful hand-over, since quitting follows and there is no state
    // to return to.
    EXPECT_EQ(flow->status().is<S::Applying>(), c.handed_over) << c.name;
    EXPECT_EQ(flow->status().is<S::Ready>(), !c.handed_over) << c.name;
    if (c.waiting) {
      // The home screen asks again once the panel's run has ended.
      h.run_busy = false;
      flow->apply_launcher_update();
      h.settle();
      EXPECT_EQ(h.quits, 1) << c.name;
      EXPECT_TRUE(h.panel_applying) << c.name;
    }
  }
}

TEST(LauncherUpdateFlow, FailedHandOverAndUnknownFolderKeepTheReleaseReady) {
  Harness h;
  h.hand_over_ok = false;
  h.install_folder.reset();
  auto flow = h.make();
  flow->check_launcher_update();
  h.settle();
  flow->download_launcher_update(false);
  h.settle();
  flow->apply_launcher_update();
  // Checked without settle(): a missing folder is reported within the call, before any background
  // work.
  EXPECT_EQ(h.messages, std::vector<LocalizedText>{LocalizedText("update-locate-failed")});
  EXPECT_TRUE(flow->status().is<S::Ready>());

  h.install_folder = fs::path("/opt/tavrin");
  // The same staged release is used again, with no new check or download.
  flow->apply_launcher_update();
  EXPECT_TRUE(flow->status().is<S::Applying>());
  EXPECT_TRUE(h.panel_applying);
  h.settle();
  EXPECT_TRUE(flow->status().is<S::Ready>());
  // The panel is marked as applying when the hand-over starts, so a failure has to release it
  // again or games would stay blocked.
  EXPECT_FALSE(h.panel_applying);
  EXPECT_EQ(h.quits, 0);
  EXPECT_EQ(
      h.log.back(),
      "handing the launcher update to the helper failed: Could not replace the launcher's files: no helper");
  // One message for the unknown folder and one for the failed hand-over.
  EXPECT_EQ(h.messages.size(), 2u);
}

// The notice shows the error in both cases; the message bar is reserved for a download that was to
// be applied when ready.
TEST(LauncherUpdateFlow, DownloadFailureReturnsToIdleAndTellsTheBarOnlyWhenRequested) {
  for (bool requested : {false, true}) {
    Harness h;
    h.stage_ok = false;
    auto flow = h.make();
    flow->check_launcher_update();
    h.settle();
    flow->download_launcher_update(requested);
    h.settle();
    EXPECT_TRUE(flow->status().is<S::Idle>());
    EXPECT_EQ(flow->notice(), i18n::describe_error(network_error()));
    EXPECT_EQ(h.messages.size(), requested ? 1u : 0u);
  }
}

// Ticks receive their time as an argument, so the fake clock is never advanced and start equals
// the creation time. 299 s is too early, 300 s is exactly due, and 600 s is due again but meets a
// flow that is not Idle.
TEST(LauncherUpdateFlow, PeriodicCheckEveryFiveMinutesOnlyWhenIdle) {
  Harness h;
  auto flow = h.make();
  const auto start = h.clock.steady_now();
  flow->tick(start + std::chrono::seconds(299));
  EXPECT_EQ(h.checks, 0);
  flow->tick(start + std::chrono::seconds(300));
  h.settle();
  EXPECT_EQ(h.checks, 1);
  ASSERT_TRUE(flow->status().is<S::Available>());
  flow->download_launcher_update(false);  // Downloading: the next tick does nothing
  flow->tick(start + std::chrono::seconds(600));
  h.settle();
  EXPECT_EQ(h.checks, 1);
}

// Both flows share one Harness, so the final count of 0 checks covers the blocked flow and the one
// without operations.
TEST(LauncherUpdateFlow, ABlockedStartAndAMissingFeedMoveNothing) {
  Harness h;
  auto blocked = h.make(std::string("unsafe path"));
  // True straight after creation, with no GUI work run.
  EXPECT_TRUE(h.panel_applying);
  blocked->check_launcher_update();
  EXPECT_TRUE(blocked->status().is<S::Blocked>());
  const LocalizedText message = LocalizedText("update-rollback-failed").with_str_arg("reason", "unsafe path");
  EXPECT_EQ(blocked->notice(), message);

  auto none = LauncherUpdateFlow::create(std::nullopt, h.host, std::nullopt, h.clock.steady_now());
  none->check_launcher_update();
  none->tick(h.clock.steady_now() + std::chrono::hours(1));
  EXPECT_TRUE(none->status().is<S::Idle>());
  EXPECT_EQ(h.checks, 0);
}

// In the first case the patch error's text is skipped, but the search goes on to the OS error
// beneath it and appends "connection refused".
TEST(ErrorChainText, AppendsOnlySourcesNotAlreadyInTheText) {
  // The install error's text is its patch error's text: said once.
  EXPECT_EQ(error_chain_text(network_error()), "Download failed; retry to resume: connection refused");
  // A source whose text is already part of the message is not repeated.
  const InstallError repeated(InstallError::LauncherFiles{
      platform::OsError(platform::ErrorKind::Other, "Could not replace the launcher's files")});
  EXPECT_EQ(error_chain_text(repeated), "Could not replace the launcher's files");
}

}  // namespace
}  // namespace tavrin::launcher::services
