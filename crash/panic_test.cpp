/*
 * Exercises panic reporting from both ends. Death tests run a statement in a child process, which
 * has to die by SIGABRT, and match its standard error against a regular expression; the plain
 * tests check hook storage, thread spawning and the report text in the test process itself. The
 * hook is state that outlives the call which sets it, so it is set inside each child's statement,
 * and the one test that sets it in the parent also takes it back.
 */
#include "crash/panic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "platform/thread_name.h"

namespace tavrin::crash {
namespace {

// Death tests fork: the statement runs in a child, which must abort.
const auto aborted = ::testing::KilledBySignal(SIGABRT);

// Prints what the hook saw, so the parent can match it on standard error.
void print_hook(const PanicInfo& info) {
  // The temporary strings behind these c_str() calls live until the end of the full expression, so
  // the pointers stay valid throughout fprintf.
  std::fprintf(stderr, "hook<%s|%s|%s>\n", info.message.value_or("(none)").c_str(),
               info.location_text().c_str(), info.thread_name.c_str());
}

// The pattern fixes the order too: the report line comes first, then the hook's line, both with
// the same message and thread.
TEST(PanicDeathTest, PanicPrintsRunsTheHookWithMessageLocationAndThreadThenAborts) {
  EXPECT_EXIT(
      {
        install_panic_handling();
        set_panic_hook(print_hook);
        panic("x = 3");
      },
      aborted,
      "thread 'main' panicked at .*panic_test.cpp:[0-9]+:[0-9]+: x = 3\n"
      "hook<x = 3\\|.*panic_test.cpp:[0-9]+:[0-9]+\\|main>");
}

// An exception brings no source location, so the hook sees "<unknown>" where a direct panic()
// shows file, line and column.
TEST(PanicDeathTest, ExceptionEscapingASpawnedThreadIsAPanicOfThatThread) {
  EXPECT_EXIT(
      {
        install_panic_handling();
        set_panic_hook(print_hook);
        auto thread = spawn_thread("game-output", [] { throw std::runtime_error("boom"); });
        if (thread) thread->join();
      },
      aborted, "hook<boom\\|<unknown>\\|game-output>");
}

TEST(PanicDeathTest, ExceptionEscapingAPlainThreadReachesTheHookThroughTerminate) {
  // The join matters: destroying a joinable std::thread calls std::terminate itself, which could
  // abort the child from the main thread instead.
  EXPECT_EXIT(
      {
        install_panic_handling();
        set_panic_hook(print_hook);
        std::thread([] { throw std::logic_error("plain"); }).join();
      },
      aborted, "hook<plain\\|<unknown>\\|<unnamed>>");
}

// An int is no std::exception and has no what() text, so the message stays empty and print_hook
// writes "(none)".
TEST(PanicDeathTest, NonTextPayloadCarriesNoMessage) {
  EXPECT_EXIT(
      {
        install_panic_handling();
        set_panic_hook(print_hook);
        auto thread = spawn_thread("worker", [] { throw 42; });
        if (thread) thread->join();
      },
      aborted, "hook<\\(none\\)\\|<unknown>\\|worker>");
}

TEST(PanicDeathTest, APanicInsideTheHookAbortsWithoutRunningItAgain) {
  EXPECT_EXIT(
      {
        install_panic_handling();
        set_panic_hook([](const PanicInfo& info) {
          // Printing before the nested panic lets the pattern require the second report directly
          // after the hook's line; a second hook run would put another line between them.
          print_hook(info);
          panic("again");
        });
        panic("first");
      },
      aborted,
      "hook<first\\|[^>]*>\nthread 'main' panicked at [^\n]*again\n"
      "thread panicked while processing a panic; aborting");
}

TEST(PanicDeathTest, AThrowingHookStillEndsTheProcess) {
  // Handling is not installed here, so the abort must come about without it.
  EXPECT_EXIT(
      {
        set_panic_hook([](const PanicInfo&) { throw std::runtime_error("hook failed"); });
        panic("first");
      },
      aborted, "panicked at .*: first");
}

TEST(Panic, TakeHookLeavesNoneAndHandsBackTheInstalledOne) {
  int calls = 0;
  // The hook captures a local by reference, so it must be taken out before this test returns.
  set_panic_hook([&](const PanicInfo&) { ++calls; });
  PanicHook taken = take_panic_hook();
  ASSERT_TRUE(taken);
  taken(PanicInfo{});
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(take_panic_hook());
}

TEST(Panic, SpawnedThreadIsNamedAndGetsAStopToken) {
  std::string name;
  bool stop_requested = false;
  {
    // The body writes locals of the test by reference; they are read only after the closing brace
    // has joined the thread.
    auto thread = spawn_thread("token-refresh", [&](std::stop_token stop) {
      name = platform::current_thread_name().value_or("");
      while (!stop.stop_requested()) std::this_thread::yield();
      stop_requested = true;
    });
    ASSERT_TRUE(thread);
  }  // the jthread asks the body to stop, then joins
  EXPECT_EQ(name, "token-refresh");
  EXPECT_TRUE(stop_requested);
}

TEST(Panic, ReportNamesThreadLocationAndMessage) {
  PanicInfo with_location{"bad state", PanicLocation{"/src/a.cpp", 12, 5}, "game-wait"};
  EXPECT_EQ(with_location.to_string(), "thread 'game-wait' panicked at /src/a.cpp:12:5: bad state");
  // With neither message nor location, the report ends at "<unknown>" and drops the ": "
  // separator.
  PanicInfo without{std::nullopt, std::nullopt, "<unnamed>"};
  EXPECT_EQ(without.to_string(), "thread '<unnamed>' panicked at <unknown>");
}

}  // namespace
}  // namespace tavrin::crash
