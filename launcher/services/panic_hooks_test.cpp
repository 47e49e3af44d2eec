#include "launcher/services/panic_hooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <source_location>
#include <sstream>
#include <stdexcept>

#include "crash/build_id.h"
#include "launcher/services/home_variables_for_tests.h"
#include "launcher/services/log.h"
#include "launcher/services/log_file.h"
#include "testing/capture_sink.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::services {
namespace {

namespace fs = std::filesystem;
using testing::CapturedField;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records what the crash hook asked of telemetry, in order.
class RecordingTelemetry final : public CrashTelemetry {
 public:
  explicit RecordingTelemetry(std::vector<std::string>& calls, bool export_thread = false)
      : calls_(calls), export_thread_(export_thread) {}
  void count_crash() override { calls_.push_back("count"); }
  bool on_export_thread() const override { return export_thread_; }
  void flush() override { calls_.push_back("flush"); }

 private:
  std::vector<std::string>& calls_;
  bool export_thread_;
};

crash::PanicInfo panic_at_home(std::optional<std::string> message) {
  return crash::PanicInfo{std::move(message), crash::PanicLocation{"/home/builder/src/game.cpp", 42, 7},
                          "game-wait"};
}

std::vector<std::string> field_names(const testing::CapturedEvent& event) {
  std::vector<std::string> names;
  for (const auto& field : event.fields) names.push_back(field.name);
  return names;
}

TEST(PanicHooks, LogHookWritesOnePanicErrorCleanedAsAForeignText) {
  HomeVariables home("/home/builder", nullptr);
  testing::ScopedCapture capture;
  make_log_hook()(panic_at_home("x = 3"));
  make_log_hook()(panic_at_home("refresh failed: refresh_token=S1 for ann@example.org"));
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, core::Level::Error);
  EXPECT_EQ(events[0].target, "tavrin_start::services::log");
  EXPECT_EQ(events[0].message, "panic: thread 'game-wait' panicked at ~/src/game.cpp:42:7: x = 3");
  EXPECT_EQ(
      events[1].message,
      "panic: thread 'game-wait' panicked at ~/src/game.cpp:42:7: refresh failed: refresh_token=[redacted] "
      "for an\u2022\u2022\u2022@e\u2022\u2022\u2022.org");
}

TEST(PanicHooks, CrashHookRunsTheLogHookThenCountsReportsAndFlushes) {
  HomeVariables home("/home/builder", nullptr);
  testing::ScopedCapture capture;
  std::vector<std::string> calls;
  const auto hook = make_crash_hook([&](const crash::PanicInfo&) { calls.push_back("log hook"); },
                                    std::make_shared<RecordingTelemetry>(calls));

  hook(panic_at_home("x = 3"));
  record_last_game_version("1.4.2");
  hook(panic_at_home(std::nullopt));

  EXPECT_THAT(calls, ElementsAre("log hook", "count", "flush", "log hook", "count", "flush"));
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, core::Level::Error);
  EXPECT_EQ(events[0].target, "tavrin_start::services::telemetry");
  EXPECT_EQ(events[0].message, "launcher crashed");
  EXPECT_THAT(field_names(events[0]), ElementsAre("event.name", "exception.type", "build.guid",
                                                  "exception.message", "exception.stacktrace"));
  EXPECT_EQ(events[0].field("event.name"), core::FieldValue("tavrin.client.crash"));
  EXPECT_EQ(events[0].field("exception.type"), core::FieldValue("cpp.panic"));
  EXPECT_EQ(events[0].field("build.guid"), core::FieldValue(crash::executable_build_id()));
  EXPECT_EQ(events[0].field("exception.message"), core::FieldValue("x = 3 at ~/src/game.cpp:42:7"));

  // Without a text payload the message starts with " at "; the game version joins once known.
  EXPECT_THAT(field_names(events[1]),
              ElementsAre("event.name", "exception.type", "build.guid", "game.version", "exception.message",
                          "exception.stacktrace"));
  EXPECT_EQ(events[1].field("game.version"), core::FieldValue("1.4.2"));
  EXPECT_EQ(events[1].field("exception.message"), core::FieldValue(" at ~/src/game.cpp:42:7"));

  // A later report without a version clears it: no stale version on the next crash.
  record_last_game_version(std::nullopt);
  hook(panic_at_home("y"));
  const auto after = capture.events();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_THAT(field_names(after[2]), ElementsAre("event.name", "exception.type", "build.guid",
                                                 "exception.message", "exception.stacktrace"));
}

TEST(PanicHooks, CrashHookOnAnExportThreadDoesNotWaitForItsOwnExport) {
  testing::ScopedCapture capture;
  std::vector<std::string> calls;
  make_crash_hook(nullptr, std::make_shared<RecordingTelemetry>(calls, true))(panic_at_home("x"));
  EXPECT_THAT(calls, ElementsAre("count"));
  EXPECT_EQ(capture.events().size(), 1u);
}

// ---- Whole panics in a child process (death tests fork): the log file is
// what survives them.

// Writes each telemetry call to a file, so the parent can read it.
class FileTelemetry final : public CrashTelemetry {
 public:
  explicit FileTelemetry(fs::path path) : path_(std::move(path)) {}
  void count_crash() override { append("count\n"); }
  bool on_export_thread() const override { return false; }
  void flush() override { append("flush\n"); }

 private:
  void append(const char* text) {
    if (FILE* file = std::fopen(path_.c_str(), "a")) {
      std::fputs(text, file);
      std::fclose(file);
    }
  }
  fs::path path_;
};

// The start of a run as the launcher does it, then `crash`.
template <typename Crash>
void run_and_crash(const fs::path& folder, Crash crash) {
  crash::install_panic_handling();
  auto log = set_up_log_file(folder / "logs", LogFilter());
  if (!log) return;
  install_log_subscriber(log->layer);
  install_panic_hooks(log->guard.writer(), std::make_shared<FileTelemetry>(folder / "telemetry.txt"));
  crash();
}

std::vector<std::string> log_lines(const fs::path& folder) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::directory_iterator(folder / "logs")) {
    std::istringstream in(testing::read_file(entry.path()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

// The value of a quoted field, still escaped.
std::string quoted_field(const std::string& line, const std::string& name) {
  const auto start = line.find(" " + name + "=\"");
  if (start == std::string::npos) return {};
  const auto value = start + name.size() + 3;
  auto end = value;
  while (end < line.size() && !(line[end] == '"' && line[end - 1] != '\\')) ++end;
  return line.substr(value, end - value);
}

// 1 to 10 lines "module+0xHEX", each ended by an escaped line feed.
void expect_stack_text(const std::string& escaped) {
  ASSERT_TRUE(escaped.ends_with("\\n")) << escaped;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < escaped.size();) {
    const auto end = escaped.find("\\n", at);
    lines.push_back(escaped.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_GE(lines.size(), 1u);
  EXPECT_LE(lines.size(), 10u);
  for (const auto& line : lines) {
    const auto plus = line.rfind("+0x");
    ASSERT_NE(plus, std::string::npos) << line;
    EXPECT_GT(plus, 0u) << line;
    EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF", plus + 3), std::string::npos) << line;
  }
}

const auto aborted = ::testing::KilledBySignal(SIGABRT);

void expect_crash_left_its_trace(const fs::path& folder, const std::string& panic_message,
                                 const std::string& exception_message) {
  const auto lines = log_lines(folder);
  const auto panic_line =
      std::ranges::find_if(lines, [](const auto& l) { return l.find(" panic: ") != std::string::npos; });
  ASSERT_NE(panic_line, lines.end());
  EXPECT_THAT(*panic_line, HasSubstr(" ERROR tavrin_start::services::log: panic: " + panic_message));

  const auto crash_line = std::ranges::find_if(
      lines, [](const auto& l) { return l.find("launcher crashed") != std::string::npos; });
  ASSERT_NE(crash_line, lines.end());
  EXPECT_GT(crash_line, panic_line);  // the log hook runs first
  EXPECT_THAT(*crash_line, HasSubstr(" ERROR tavrin_start::services::telemetry: launcher crashed "
                                     "event.name=\"tavrin.client.crash\" exception.type=\"cpp.panic\" "
                                     "build.guid=\"" +
                                     crash::executable_build_id() + "\" exception.message=\""));
  EXPECT_EQ(quoted_field(*crash_line, "exception.message"), exception_message);
  expect_stack_text(quoted_field(*crash_line, "exception.stacktrace"));
  EXPECT_EQ(testing::read_file(folder / "telemetry.txt"), "count\nflush\n");
}

TEST(PanicHooksDeathTest, AFatalErrorLeavesThePanicLineAndTheCrashEvent) {
  testing::TempDir dir;
  const auto where = std::source_location::current();
  EXPECT_EXIT(run_and_crash(dir.path(), [&] { crash::panic("x = 3", where); }), aborted,
              "thread 'main' panicked at .*: x = 3");
  const std::string at =
      redact_home_paths(std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                        std::to_string(where.column()));
  expect_crash_left_its_trace(dir.path(), "thread 'main' panicked at " + at + ": x = 3", "x = 3 at " + at);
}

TEST(PanicHooksDeathTest, AnExceptionEscapingAThreadLeavesThePanicLineAndTheCrashEvent) {
  testing::TempDir dir;
  EXPECT_EXIT(run_and_crash(dir.path(),
                            [] {
                              auto thread = crash::spawn_thread("game-output", [] {
                                throw std::runtime_error("reader failed: password=S1");
                              });
                              if (thread) thread->join();
                            }),
              aborted, "thread 'game-output' panicked at <unknown>: reader failed");
  // The exception's text leaves cleaned, in the log line and the crash event alike.
  expect_crash_left_its_trace(
      dir.path(), "thread 'game-output' panicked at <unknown>: reader failed: password=[redacted]",
      "reader failed: password=[redacted] at <unknown>");
}

}  // namespace
}  // namespace tavrin::launcher::services
