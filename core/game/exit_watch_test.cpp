/*
 * Checks the classification of game exits from single codes up to real processes. Tables feed
 * codes and signals straight into the pure functions, and one test starts the fake game and sends
 * its real exit status through the whole chain. The last test pins the exact wording of the
 * summary and diagnostics texts.
 */
#include "core/game/exit_watch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "testing/fake_game/fake_game_path.h"

namespace tavrin::core::game {
namespace {

using namespace std::chrono_literals;

TEST(ExitReasonTest, CodesAreClassifiedWhileRunningAndWhileQuitting) {
  // Each row gives the reason expected with and without a quit. The two differ only for 1,
  // 0xC000013A and 0xC0001234, the codes that do not themselves explain the end.
  struct Case {
    std::optional<std::uint32_t> code;
    std::string text;
    std::optional<std::string_view> name;
    ExitReason running;
    ExitReason quitting;
  };
  const Case cases[] = {
      {0, "0", {}, ExitReason::Normal, ExitReason::Normal},
      {3, "3", {}, ExitReason::DeviceLost, ExitReason::DeviceLost},
      {101, "101", {}, ExitReason::Panic, ExitReason::Panic},
      {1, "1", {}, ExitReason::Failed, ExitReason::LauncherClosed},
      {0xC0000005, "0xC0000005", "ACCESS_VIOLATION", ExitReason::Crash, ExitReason::Crash},
      {0xC0000409, "0xC0000409", "STACK_BUFFER_OVERRUN", ExitReason::Crash, ExitReason::Crash},
      {0x80000003, "0x80000003", "BREAKPOINT", ExitReason::Crash, ExitReason::Crash},
      {0xC000013A, "0xC000013A", "CONTROL_C_EXIT", ExitReason::Killed, ExitReason::LauncherClosed},
      {0xC0001234, "0xC0001234", {}, ExitReason::Failed, ExitReason::LauncherClosed},
      {std::nullopt, "unknown", {}, ExitReason::Failed, ExitReason::Failed},
  };
  for (const auto& c : cases) {
    for (bool quitting : {false, true}) {
      ExitInfo info = exit_code_name(c.code, quitting);
      EXPECT_EQ(info.code_text, c.text);
      EXPECT_EQ(info.name, c.name) << c.text;
      EXPECT_EQ(info.reason, quitting ? c.quitting : c.running) << c.text << " quitting=" << quitting;
      // The number is missing only when no code was given, as in the last row.
      EXPECT_EQ(info.code.has_value(), c.code.has_value());
    }
  }
}

TEST(ExitReasonTest, SignalsMapToTheWindowsCodeOfTheSameDeath) {
  // SIGUSR1 stands for a signal without an entry of its own. Its number differs between systems,
  // so the expected code is computed from the constant.
  const std::pair<int, std::uint32_t> cases[] = {
      {SIGSEGV, 0xC0000005}, {SIGABRT, 0xC0000409}, {SIGKILL, 0xC000013A},
      {SIGTERM, 0xC000013A}, {SIGINT, 0xC000013A},  {SIGILL, 0xC000001D},
      {SIGFPE, 0xC0000094},  {SIGBUS, 0xC0000006},  {SIGUSR1, 0xE0000000 + SIGUSR1},
  };
  for (auto [signal, code] : cases) {
    EXPECT_EQ(posix_exit_code(platform::ExitStatus{.signal = signal}), code) << signal;
  }
  // A name here would make the classifier report such a death as a crash.
  EXPECT_FALSE(exit_status_name(0xE0000000 + SIGUSR1));
  EXPECT_EQ(posix_exit_code(platform::ExitStatus{.code = 101}), 101u);
}

TEST(ExitReasonTest, RealExitsOfTheGameAreClassified) {
  const std::pair<std::string, std::string> cases[] = {
      {"exit 0", "normal"},      {"exit 3", "device_lost"}, {"exit 101", "panic"},
      {"exit 1", "failed"},      {"signal SEGV", "crash"},  {"signal ABRT", "crash"},
      {"signal KILL", "killed"}, {"signal TERM", "killed"},
  };
  for (const auto& [action, reason] : cases) {
    auto child = platform::Process::start({.program = testing::fake_game_path(), .arguments = {action}});
    // ASSERT leaves the whole test, so the remaining actions are not tried once a process fails to
    // start or to be waited for.
    ASSERT_TRUE(child);
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_reason_name(exit_code_name(posix_exit_code(*status), false).reason), reason) << action;
  }
}

TEST(ExitReasonTest, SummaryAndDiagnosticsTexts) {
  EXPECT_EQ(exit_summary_line(exit_code_name(0, false), 12500ms, std::nullopt),
            "game exit: exit_code=0 name=none reason=normal session_seconds=12.500 detail=none");
  // The two texts treat time differently: this one cuts 42.9 s to 42, while the summary line keeps
  // milliseconds, so 1 ms shows as 0.001.
  EXPECT_EQ(exit_diagnostics_text(exit_code_name(0xC0000005, false), 42s + 900ms),
            "exit code 0xC0000005 ACCESS_VIOLATION, crash, after 42 s");
  EXPECT_EQ(exit_summary_line(exit_code_name(1, true), 1ms, "gpu hung"),
            "game exit: exit_code=1 name=none reason=launcher_closed session_seconds=0.001 detail=gpu hung");
  EXPECT_EQ(exit_diagnostics_text(exit_code_name(3, false), 2s), "exit code 3, device_lost, after 2 s");
}

}  // namespace
}  // namespace tavrin::core::game
