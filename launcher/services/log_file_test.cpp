/*
 * Checks the daily log file from the event to the bytes on disk: events go through a registered
 * sink layer into the writer's queue, and the tests read the files back from a temporary folder. A
 * virtual clock stamps the lines and picks the file's date, so exact text can be compared. Writing
 * happens on another thread, so a test has to flush or stop the writer before it reads. The
 * writer's queue is also tested directly, with a clock that can hold its thread.
 */
#include "launcher/services/log_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>

#include "launcher/services/log.h"
#include "testing/capture_sink.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::services {
namespace {

namespace fs = std::filesystem;
using core::Level;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using namespace std::chrono_literals;

// Differs from the target that log_info uses, so the expected lines show which of the two an event
// carried.
constexpr core::StaticText test_target = "tavrin_start::services::log_test";
constexpr auto flush_limit = 10s;  // only ever reached when the writer is broken

// A missing file gives no lines, the same as an empty one. getline adds no empty entry after the
// final newline, so the size is the number of lines written.
std::vector<std::string> lines_of(const fs::path& file) {
  if (!fs::exists(file)) return {};
  std::istringstream in(testing::read_file(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A log folder on a virtual clock, its file layer registered for the test.
class LogFileTest : public ::testing::Test {
 protected:
  // The directives must form a valid list, as the parsed result is dereferenced at once. The log
  // moves into log_ first and the layer is registered from there, so it belongs to the object that
  // stays until close().
  void open(std::string_view directives = "info") {
    auto log = set_up_log_file(logs(), *LogFilter::parse(directives), shared_clock_);
    ASSERT_TRUE(log) << log.error().debug();
    log_.emplace(std::move(*log));
    registration_ = core::register_sink(log_->layer);
  }
  // Unregisters first, so no event can reach the layer while its log is being destroyed.
  // Destroying the log stops the writer, which writes out its queue, so the file can be read
  // afterwards without a flush.
  void close() {
    registration_ = core::SinkRegistration();
    log_.reset();
  }
  // Waits for the writer thread to write what is queued; a test that reads without it would race
  // that thread.
  void flush() { ASSERT_TRUE(log_->guard.writer()->flush(flush_limit)); }
  // Opens the log a second before midnight UTC and logs "before midnight",
  // then, two seconds later, "after midnight".
  void log_across_midnight() {
    // The clock starts at midnight, so this lands on 23:59:59 of the same day, and the two seconds
    // below lead to 00:00:01 of the next.
    clock_.advance(23h + 59min + 59s);
    open();
    log_info("before midnight");
    // The first line has to be written before the clock moves. The writer checks for rotation when
    // it handles a line, so one still queued could end up in the next day's file.
    flush();
    clock_.advance(2s);
    log_info("after midnight");
    flush();
  }
  fs::path logs() const { return dir_.path() / "logs"; }
  std::vector<std::string> lines(std::string_view name = "launcher.2026-01-01.log") const {
    return lines_of(logs() / name);
  }

  testing::TempDir dir_;
  std::shared_ptr<testing::FakeClock> shared_clock_ = std::make_shared<testing::FakeClock>();
  testing::FakeClock& clock_ = *shared_clock_;  // 2026-01-01T00:00:00Z
  // Events take their time from the same clock as the rotation, so a line's stamp and its file's
  // date agree.
  core::ScopedEventClock event_clock_{clock_};
  std::optional<LogFile> log_;
  // Declared after log_ and so destroyed before it: a test that ends without close() still
  // unregisters first.
  core::SinkRegistration registration_;
};

// Each case emits one event and gives its line without the timestamp. The whole file is compared
// at the end, so an extra line or a wrong order fails too.
TEST_F(LogFileTest, EachEventIsExactlyOneLineInTheFixedLayout) {
  // Hour and second have one digit, which shows the zero padding, and the microseconds fill all
  // six places of the fraction.
  clock_.advance(9h + 41min + 7s + 123456us);
  testing::ScopedCapture other_sink;  // wants spans the file refuses
  // The bare level lets every event through except those under "hidden", where the longer target
  // decides: "hidden::module" begins with it and is off.
  open("trace,hidden=off");
  const std::string prefix = "2026-01-01T09:41:07.123456Z ";
  struct Case {
    std::function<void()> emit;
    std::string line;
  };
  const std::vector<Case> cases = {
      {[] { log_info("hello {}", "world"); }, " INFO tavrin_start::services::log: hello world"},
      {[] {
         // String values are quoted and escaped, numbers and booleans are bare, and 2.0 keeps its
         // decimal. A tab is escaped inside a quoted value, while in a message, as in a later
         // case, it stays as it is.
         core::log_event(Level::Warn, test_target, "fields")
             .field("text", "say \"hi\"\\ \tnow\nnext")
             .field("n", -3)
             .field("u", std::uint64_t{7})
             .field("ok", true)
             .field("ratio", 0.5)
             .field("whole", 2.0);
       },
       " WARN tavrin_start::services::log_test: fields text=\"say \\\"hi\\\"\\\\ \\tnow\\nnext\" n=-3 u=7 "
       "ok=true ratio=0.5 whole=2.0"},
      {[] { core::log_event(Level::Error, test_target, "e"); }, "ERROR tavrin_start::services::log_test: e"},
      {[] { core::log_event(Level::Debug, test_target, "d"); }, "DEBUG tavrin_start::services::log_test: d"},
      {[] { core::log_event(Level::Trace, test_target, "t"); }, "TRACE tavrin_start::services::log_test: t"},
      // Game output may hold line breaks and terminal codes: they cannot start a line.
      {[] { log_info("first\r\nforged\x1b[31m\tred\xC2\x85"); },
       " INFO tavrin_start::services::log: first\\r\\nforged\\u{1b}[31m\tred\\u{85}"},
      {[] { log_info("bad \xFF byte"); }, " INFO tavrin_start::services::log: bad \xEF\xBF\xBD byte"},
      {[] { core::log_event(Level::Info, test_target, "").field("a", 1); },
       " INFO tavrin_start::services::log_test: a=1"},
      {[] {
         // Open spans are printed outermost first, joined by colons, with their fields in braces.
         // The refused span in the middle leaves no gap: the path goes from launch straight to
         // download.
         core::Span outer(Level::Info, test_target, "launch", {{"session", 7}, {"world", "ember"}});
         core::Span hidden(Level::Info, "hidden::module", "hidden");
         core::Span inner(Level::Debug, test_target, "download");
         core::log_event(Level::Info, test_target, "started").field("object", "3f2a");
       },
       " INFO launch{session=7 world=\"ember\"}:download: tavrin_start::services::log_test: started "
       "object=\"3f2a\""},
  };
  std::vector<std::string> expected;
  // The clock stands still during the loop, so one prefix fits every line.
  for (const auto& c : cases) {
    c.emit();
    expected.push_back(prefix + c.line);
  }
  flush();
  EXPECT_EQ(lines(), expected);
}

// Stamp and file name both follow the UTC date. Matching each file's full content also shows that
// neither line was written twice.
TEST_F(LogFileTest, ALineAfterMidnightUtcGoesToTheNextDaysFile) {
  log_across_midnight();
  EXPECT_THAT(lines(),
              ElementsAre("2026-01-01T23:59:59.000000Z  INFO tavrin_start::services::log: before midnight"));
  EXPECT_THAT(lines("launcher.2026-01-02.log"),
              ElementsAre("2026-01-02T00:00:01.000000Z  INFO tavrin_start::services::log: after midnight"));
}

// The logs hold the game's output and session ids: the folder and the
// launcher's files are the user's alone, those of earlier runs included.
TEST_F(LogFileTest, TheLogsFolderAndItsFilesAreTheUsersAlone) {
  fs::create_directories(logs());
  // Opens the folder to 0755 and, below, the file to 0644. The modes are set explicitly because
  // those given at creation depend on the process's umask.
  fs::permissions(logs(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  // The name is today's on the virtual clock, so set-up meets a file that exists, while the next
  // day's file is first created at midnight. Both ways to open a file are covered.
  testing::write_file(logs() / "launcher.2026-01-01.log", "an earlier run\n");
  fs::permissions(logs() / "launcher.2026-01-01.log", fs::perms::owner_read | fs::perms::owner_write |
                                                          fs::perms::group_read | fs::perms::others_read);
  log_across_midnight();
  // The mask keeps the set-id and sticky bits as well, so equality means that no other bit is left
  // on.
  const auto mode_of = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; };
  EXPECT_EQ(mode_of(logs()), fs::perms::owner_all);
  for (const char* name : {"launcher.2026-01-01.log", "launcher.2026-01-02.log"}) {
    EXPECT_EQ(mode_of(logs() / name), fs::perms::owner_read | fs::perms::owner_write) << name;
  }
}

// A data folder on FAT, exFAT or a network share, or one another user owns:
// no permission can be taken away there, and the log goes on all the same.
TEST_F(LogFileTest, AFolderThatRefusesItsPermissionsIsStillLoggedToAndTheLogSaysWhy) {
  // Fails every attempt to restrict a path, so the test needs neither a special volume nor a
  // second user.
  const KeepToOwner refuse = [](const fs::path&) -> std::expected<void, platform::OsError> {
    return std::unexpected(platform::OsError::from_code(EPERM));
  };
  clock_.advance(23h + 59min + 59s);
  auto log = set_up_log_file(logs(), LogFilter(), shared_clock_, refuse);
  ASSERT_TRUE(log) << log.error().debug();
  {
    auto registration = core::register_sink(log->layer);
    // Set-up runs before the layer is registered, so its warnings wait in the log until they can
    // reach the file. Written here, they come ahead of the first message.
    write_set_up_warnings(*log);
    log_info("before midnight");
    ASSERT_TRUE(log->guard.writer()->flush(flush_limit));
    clock_.advance(2s);
    log_info("after midnight");
    ASSERT_TRUE(log->guard.writer()->flush(flush_limit));  // writes the line, queues the warning
    // The writer queues the rotation warning while it handles the line, behind what the flush
    // above waited for. Only a second flush is sure to cover it.
    ASSERT_TRUE(log->guard.writer()->flush(flush_limit));
  }
  // The system's wording for the error is built from the same code, so the test does not depend on
  // its exact text.
  const std::string refused =
      "stays open to other users, logging goes on: " + platform::OsError::from_code(EPERM).text();
  const std::string prefix = " WARN tavrin_start::services::log: ";
  EXPECT_THAT(lines(),
              ElementsAre(EndsWith(prefix + logs().string() + " " + refused),
                          EndsWith(prefix + (logs() / "launcher.2026-01-01.log").string() + " " + refused),
                          EndsWith("before midnight")));
  // Here the order is reversed: the line that brought on the rotation comes first, and the warning
  // about the new file follows it.
  EXPECT_THAT(lines("launcher.2026-01-02.log"),
              ElementsAre(EndsWith("after midnight"),
                          EndsWith(prefix + (logs() / "launcher.2026-01-02.log").string() + " " + refused)));
}

TEST_F(LogFileTest, TwoRunsOfOneDayAppendToOneFile) {
  open();
  log_info("first run");
  close();
  // 01:00 is still the same UTC day, so the second run arrives at the same file name and has to
  // extend that file.
  clock_.advance(1h);
  open();
  log_info("second run");
  close();  // stopping writes out what the writer holds
  EXPECT_THAT(lines(), ElementsAre(::testing::EndsWith("first run"), ::testing::EndsWith("second run")));
}

TEST_F(LogFileTest, SetUpKeepsSevenLauncherFilesIncludingTodaysAndNothingElseIsTouched) {
  struct Case {
    std::vector<std::string> present;  // in order of creation
    std::vector<std::string> deleted;
  };
  // In the first case eight old files and today's new one make nine, so the two oldest go. In the
  // second, today's is among the eight, so one goes. The third comes to three files and loses
  // none.
  const std::vector<Case> cases = {
      {{"launcher.2025-12-23.log", "launcher.2025-12-24.log", "launcher.2025-12-25.log",
        "launcher.2025-12-26.log", "launcher.2025-12-27.log", "launcher.2025-12-28.log",
        "launcher.2025-12-29.log", "launcher.2025-12-30.log"},
       {"launcher.2025-12-23.log", "launcher.2025-12-24.log"}},
      // Today's file already there: it counts among the seven and stays.
      {{"launcher.2025-12-25.log", "launcher.2025-12-26.log", "launcher.2025-12-27.log",
        "launcher.2025-12-28.log", "launcher.2025-12-29.log", "launcher.2025-12-30.log",
        "launcher.2025-12-31.log", "launcher.2026-01-01.log"},
       {"launcher.2025-12-25.log"}},
      {{"launcher.2025-12-30.log", "launcher.2025-12-31.log"}, {}},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder, so files kept in one do not count in the next.
    testing::TempDir dir;
    const fs::path folder = dir.path() / "logs";
    fs::create_directories(folder);
    for (const auto& name : c.present) testing::write_file(folder / name, "old\n");
    // Close to the launcher's own names but each off in prefix or ending, so the clean-up has to
    // leave them alone.
    for (const auto* other : {"update-helper.log", "update-helper.log.1", "launcher-notes.txt"}) {
      testing::write_file(folder / other, "keep\n");
    }
    // A folder with the prefix and ending of a log file. It must neither be deleted nor take one
    // of the seven places.
    fs::create_directory(folder / "launcher.dir.log");

    auto log = set_up_log_file(folder, LogFilter(), shared_clock_);
    ASSERT_TRUE(log);
    // Today's file is expected although nothing is logged: set-up alone creates it.
    std::vector<std::string> expected = {"launcher-notes.txt", "launcher.dir.log", "update-helper.log",
                                         "update-helper.log.1", "launcher.2026-01-01.log"};
    for (const auto& name : c.present) {
      if (std::ranges::find(c.deleted, name) == c.deleted.end()) expected.push_back(name);
    }
    std::ranges::sort(expected);
    // In the second case today's file is listed twice, once above and once from the present files.
    // unique removes only neighbours, so the sort has to come first.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(testing::names_in(folder), expected);
  }
}

TEST_F(LogFileTest, AFolderThatCannotBeCreatedFailsTheSetUpAndWritesNothing) {
  // A plain file in the folder's place makes the creation fail for every user; a folder without
  // write permission would not stop root.
  testing::write_file(dir_.path() / "logs", "a file where the folder should be");
  auto log = set_up_log_file(logs(), LogFilter(), shared_clock_);
  ASSERT_FALSE(log);
  EXPECT_TRUE(log.error().is<LogError::CreateFolder>());
  EXPECT_EQ(log.error().text(), "could not create the log folder");
}

SessionFacts fixed_facts() {
  // Filled by position, so the order must match the members of SessionFacts. Most values are
  // strings, and two of them swapped would still compile.
  return SessionFacts{"0.1.0+cbd5ab69",
                      "a485d6c2-01d3-858a-03da-4b6949ad6f1f",
                      "cbd5ab69945a",
                      "Linux",
                      "Debian GNU/Linux 12 (bookworm)",
                      "6.1.0-18-amd64",
                      "x86_64",
                      "AMD EPYC",
                      16,
                      64298,
                      "en"};
}

// The lines are compared whole, which also fixes the order of the fields and which values are
// quoted. The clock has not moved, so both stamps are midnight.
TEST_F(LogFileTest, ARunOpensWithTheUtcNoteAndTheSessionEvent) {
  open();
  write_opening_events(fixed_facts());
  flush();
  EXPECT_THAT(
      lines(),
      ElementsAre("2026-01-01T00:00:00.000000Z  INFO tavrin_start::services::log: Log dates and "
                  "timestamps use UTC; daily files rotate at 00:00 UTC (seven retained)",
                  "2026-01-01T00:00:00.000000Z  INFO tavrin_start::services::log: launcher session "
                  "started event.name=\"tavrin.launcher.session\" launcher.version=\"0.1.0+cbd5ab69\" "
                  "build.guid=\"a485d6c2-01d3-858a-03da-4b6949ad6f1f\" build.commit=\"cbd5ab69945a\" "
                  "os.name=\"Linux\" os.version=\"Debian GNU/Linux 12 (bookworm)\" "
                  "os.kernel=\"6.1.0-18-amd64\" os.arch=\"x86_64\" cpu.name=\"AMD EPYC\" "
                  "cpu.threads=16 memory.total_mb=64298 locale=\"en\""));
}

TEST_F(LogFileTest, TheFileFilterDecidesWhatTheFileGets) {
  struct Case {
    const char* variable;
    std::vector<std::string> messages;
  };
  // Every case sends the same four events: two at info, a warning and a debug detail. "warn" keeps
  // one, an invalid value falls back to info and keeps three, and an empty value is a valid list
  // that passes none.
  const std::vector<Case> cases = {
      {"warn", {"a warning"}},
      {"not a directive list!",
       {"Log dates and timestamps use UTC; daily files rotate at 00:00 UTC (seven retained)",
        "launcher session started", "a warning"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto log = set_up_log_file(dir.path(), LogFilter::from_value(c.variable), shared_clock_);
    ASSERT_TRUE(log);
    {
      // The registration ends with this block, so one case's events cannot reach the next case's
      // file.
      auto registration = core::register_sink(log->layer);
      write_opening_events(fixed_facts());
      core::log_event(Level::Warn, test_target, "a warning");
      core::log_event(Level::Debug, test_target, "a detail");
    }
    ASSERT_TRUE(log->guard.writer()->flush(flush_limit));
    std::vector<std::string> messages;
    for (const auto& line : lines_of(dir.path() / "launcher.2026-01-01.log")) {
      // The first colon followed by a space ends the target; the colons in the time and in "::"
      // have no space after them.
      const auto start = line.find(": ") + 2;
      // Cuts the fields off the session event. In the other lines the search gives npos, and npos
      // - start is still longer than the rest, so substr runs to the end.
      messages.push_back(line.substr(start, line.find(" event.name") - start));
    }
    EXPECT_EQ(messages, c.messages) << c.variable;
  }
}

TEST(SessionFacts, ComeFromThisMachineAndBuild) {
  // The machine's facts vary, so most checks are bounds. The locale is exact because it is passed
  // in.
  const SessionFacts facts = collect_session_facts("fr");
  EXPECT_EQ(facts.locale, "fr");
  EXPECT_EQ(facts.os_name, "Linux");
  EXPECT_FALSE(facts.os_kernel.empty());
  EXPECT_GE(facts.cpu_threads, 1u);
  EXPECT_GT(facts.memory_total_mb, 0u);
  // A GUID as text has 32 hex digits and four hyphens.
  EXPECT_EQ(facts.build_guid.size(), 36u);
  EXPECT_TRUE(facts.launcher_version.starts_with("0.1.0")) << facts.launcher_version;
}

// A wall clock that can hold the writer thread inside its rotation check.
class StallingClock final : public platform::WallClock {
 public:
  // While stall_ is set, a caller reports that it is held and then waits. Waiting gives up the
  // mutex, which lets release() in. The date never changes, so no rotation splits the lines.
  platform::WallTime wall_now() const override {
    std::unique_lock lock(mutex_);
    if (stall_) {
      stalled_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !stall_; });
    }
    return platform::WallTime(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1));
  }
  // Takes effect at the next wall_now() call, so a test must bring one about before it waits for
  // the stall.
  void stall() {
    std::lock_guard lock(mutex_);
    stall_ = true;
  }
  // stalled_ is never cleared, so this waits for the first stall only; each case needs its own
  // clock.
  void wait_until_stalled() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stalled_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    stall_ = false;
    changed_.notify_all();
  }

 private:
  // Mutable, like the two members below, because wall_now() is const but has to lock, signal and
  // record the stall.
  mutable std::mutex mutex_;
  // Serves both directions: the held thread announces itself through it, and release() wakes that
  // thread.
  mutable std::condition_variable changed_;
  bool stall_ = false;
  mutable bool stalled_ = false;
};

TEST(LogWriter, AFullQueueDropsNewLinesAtOnceAndKeepsTheQueuedOnes) {
  struct Case {
    const char* what;
    std::size_t line_bytes;
    std::uint64_t accepted;
  };
  // Each case runs into one limit well before the other: two-byte lines use up the line count, 16
  // KiB lines the bytes. The accepted number for the latter is the byte limit divided by the line
  // length.
  const Case cases[] = {
      {"line limit", 2, log_queue_max_lines},
      {"byte limit", 16 * 1024, log_queue_max_bytes / (16 * 1024)},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto shared_clock = std::make_shared<StallingClock>();
    StallingClock& clock = *shared_clock;
    auto writer = LogWriter::start(dir.path(), shared_clock);
    ASSERT_TRUE(writer);
    clock.stall();
    ASSERT_TRUE((*writer)->try_push("held by the writer\n"));
    // From here the writer has taken the first line off the queue and is held, so the queue is
    // empty and nothing drains it. Without this wait the first line might still take up a place,
    // and the count below would be one off.
    clock.wait_until_stalled();

    // The newline counts towards the size: for 2 bytes this is one "x" and the newline.
    const std::string line = std::string(c.line_bytes - 1, 'x') + "\n";
    for (std::uint64_t i = 0; i < c.accepted; ++i) ASSERT_TRUE((*writer)->try_push(line)) << c.what << i;
    EXPECT_FALSE((*writer)->try_push(line)) << c.what;
    // A short line is refused as well, so at the byte limit no gap is left that it could fit into.
    EXPECT_FALSE((*writer)->try_push("x\n")) << c.what;

    // Has to come before the flush, which would otherwise wait on a held writer until its limit.
    clock.release();
    ASSERT_TRUE((*writer)->flush(flush_limit));
    const auto written = lines_of(dir.path() / "launcher.2026-01-01.log");
    // The extra one is the line the writer held. The refused lines leave nothing in the file, not
    // even a note.
    EXPECT_EQ(written.size(), c.accepted + 1) << c.what;
    EXPECT_EQ(written.front(), "held by the writer");
  }
}

TEST(LogWriter, StopWritesOutWhatItHoldsAndRefusesLaterLines) {
  testing::TempDir dir;
  auto writer = LogWriter::start(dir.path(), std::make_shared<testing::FakeClock>());
  ASSERT_TRUE(writer);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE((*writer)->try_push("line\n"));
  (*writer)->stop();
  // Read without a flush: stop() returns only after the queued lines are in the file.
  EXPECT_EQ(lines_of(dir.path() / "launcher.2026-01-01.log").size(), 1000u);
  EXPECT_FALSE((*writer)->try_push("late\n"));
  (*writer)->stop();  // twice is fine
}

}  // namespace
}  // namespace tavrin::launcher::services
