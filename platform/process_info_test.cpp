/*
 * Checks process_start_time() on the test's own process, on a forked child before and after
 * reaping, and on impossible ids; gone is a nullopt inside a good result, so the outer expected is
 * asserted first.
 */
#include "platform/process_info.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::platform {
namespace {

// A child that exits at once; returned unreaped, so it lingers as a zombie.
pid_t exited_child() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  EXPECT_GT(pid, 0);
  // Wait until it has exited without reaping it.
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so the caller has to reap it.
  EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  return pid;
}

TEST(ProcessInfo, RunningProcessHasAStableStartTime) {
  auto first = process_start_time(current_process_id());
  auto second = process_start_time(current_process_id());
  ASSERT_TRUE(first.has_value() && first->has_value()) << (first ? "gone" : first.error().text());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);
}

TEST(ProcessInfo, EndedProcessesAreGoneWhetherReapedOrNot) {
  pid_t zombie = exited_child();
  auto unreaped = process_start_time(static_cast<ProcessId>(zombie));
  ASSERT_TRUE(unreaped.has_value()) << unreaped.error().text();
  EXPECT_FALSE(unreaped->has_value());

  // Reaping removes the /proc entry: the next answer comes from the failed open, not from state Z.
  ASSERT_EQ(::waitpid(zombie, nullptr, 0), zombie);
  auto reaped = process_start_time(static_cast<ProcessId>(zombie));
  ASSERT_TRUE(reaped.has_value()) << reaped.error().text();
  EXPECT_FALSE(reaped->has_value());
}

TEST(ProcessInfo, IdsNoProcessCanHaveAreGone) {
  // 0xFFFFFFFF exceeds the largest pid_t and, like 0, is turned away before /proc is opened.
  for (ProcessId pid : {ProcessId{0}, ProcessId{0xFFFFFFFF}}) {
    auto start = process_start_time(pid);
    ASSERT_TRUE(start.has_value());
    EXPECT_FALSE(start->has_value()) << pid;
  }
}

}  // namespace
}  // namespace tavrin::platform
