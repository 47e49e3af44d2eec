#include "platform/stop_signal.h"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <optional>
#include <string>

#include "platform/process.h"

namespace tavrin::platform {
namespace {

// A child that says "waiting" and then nothing until its input ends.
Command quiet_child() {
#ifdef _WIN32
  Command command{.program = TAVRIN_PROBE_PATH, .arguments = {"wait"}};
#else
  Command command{.program = "/bin/sh", .arguments = {"-c", "echo waiting; cat >/dev/null"}};
#endif
  command.input = Stdio::Pipe;
  command.output = Stdio::Pipe;
  return command;
}

// Reads until a line feed, the end or an error.
std::string read_line(PipeReader& pipe, const StopSignal& stop) {
  std::string line;
  std::array<std::byte, 64> buffer{};
  while (!line.ends_with('\n')) {
    auto n = pipe.read_unless(buffer, stop);
    if (!n || *n == 0) break;
    line.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  return line;
}

// A signal, and a child that has said "waiting" (read through the signal).
class StopSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = StopSignal::create();
    ASSERT_TRUE(made) << made.error().text();
    stop.emplace(std::move(*made));
    auto started = Process::start(quiet_child());
    ASSERT_TRUE(started) << started.error().text();
    child.emplace(std::move(*started));
    input = child->take_input();
    output = child->take_output();
    ASSERT_TRUE(input && output);
    EXPECT_EQ(read_line(*output, *stop), "waiting\n");
  }

  std::optional<StopSignal> stop;
  std::optional<Process> child;
  std::optional<PipeWriter> input;
  std::optional<PipeReader> output;
};

// The child runs on and says nothing: a raised signal ends both the wait for
// its end and the read of its output, and leaves it running.
TEST_F(StopSignalTest, EndsTheWaitForAChildAndTheReadOfItsOutputWhileTheChildRunsOn) {
  EXPECT_FALSE(stop->raised());
  auto waited = std::async(std::launch::async, [&] { return child->wait_unless(*stop); });
  auto read = std::async(std::launch::async, [&] {
    std::array<std::byte, 64> buffer{};
    return output->read_unless(buffer, *stop);
  });
  stop->raise();
  const auto wait_result = waited.get();
  ASSERT_TRUE(wait_result) << wait_result.error().text();
  EXPECT_FALSE(*wait_result);
  const auto read_result = read.get();
  ASSERT_FALSE(read_result);
  EXPECT_EQ(read_result.error().kind(), ErrorKind::Interrupted);

  const auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running) << "the child was ended";
  // Raised once, raised for good: a later wait returns at once.
  EXPECT_TRUE(stop->raised());
  const auto again = child->wait_unless(*stop);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);

  input->close();
  EXPECT_EQ(child->wait(), (ExitStatus{.code = 0}));
}

// Nothing raises it: the waits end as the plain ones do.
TEST_F(StopSignalTest, UnraisedItLetsTheReadSeeTheEndAndTheWaitTheExit) {
  input->close();
  EXPECT_EQ(read_line(*output, *stop), "");
  const auto ended = child->wait_unless(*stop);
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ(**ended, (ExitStatus{.code = 0}));
}

}  // namespace
}  // namespace tavrin::platform
