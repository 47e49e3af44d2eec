/*
 * Runs real child processes, mostly short /bin/sh scripts, and judges them by what they print and
 * how they end. A test fills in a Command, passes it to Process::start, takes the pipe ends it
 * asked for, reads the output to its end and then waits for the status. Several cases depend on
 * which process still holds a pipe end, because a reader sees the end of input only after the last
 * writer has closed.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "testing/fake_clock.h"
#include "testing/fake_game/fake_game_path.h"
#include "testing/temp_dir.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

// With `sh -c`, the word after the script becomes $0, so the literal "sh" fills that place and the
// caller's arguments start at $1.
Command shell(std::string script, std::vector<std::string> arguments = {}) {
  Command command{.program = "/bin/sh", .arguments = {"-c", std::move(script), "sh"}};
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  return command;
}

// Stops at a zero-byte read or at an error alike, so a failed read shows up as text that is too
// short. It blocks for as long as any process holds the writing end.
std::string read_all(PipeReader& reader) {
  std::string out;
  std::byte buffer[256];
  for (;;) {
    auto n = reader.read(buffer);
    if (!n || *n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer), *n);
  }
}

TEST(ProcessTest, ChildGetsArgumentsEnvironmentAndWorkingFolder) {
  testing::TempDir dir;
  ::setenv("TAVRIN_PROCESS_TEST_GONE", "inherited", 1);
  ::setenv("TAVRIN_PROCESS_TEST_KEPT", "inherited", 1);
  // `${NAME-unset}` falls back only when the variable is absent, not when it is empty, so the
  // script tells a removed variable from a blanked one.
  Command command = shell(
      R"sh(printf '%s|%s|%s|%s|%s' "$1" "$TAVRIN_PROCESS_TEST_KEPT" "${TAVRIN_PROCESS_TEST_GONE-unset}" )sh"
      R"sh("$TAVRIN_PROCESS_TEST_SET" "$(pwd)")sh",
      {"one two"});
  command.remove_environment = {"TAVRIN_PROCESS_TEST_GONE"};
  command.set_environment = {{"TAVRIN_PROCESS_TEST_SET", "first"}, {"TAVRIN_PROCESS_TEST_SET", "last"}};
  command.working_folder = dir.path();
  command.output = Stdio::Pipe;

  // The child has its own copy of the environment once started, so both variables are unset before
  // the first assertion that could leave the test early.
  auto process = Process::start(command);
  ::unsetenv("TAVRIN_PROCESS_TEST_GONE");
  ::unsetenv("TAVRIN_PROCESS_TEST_KEPT");
  ASSERT_TRUE(process) << process.error().debug();
  auto output = process->take_output();
  ASSERT_TRUE(output);
  EXPECT_EQ(read_all(*output), "one two|inherited|unset|last|" + dir.path().string());
  EXPECT_EQ(process->wait(), (ExitStatus{.code = 0}));
}

TEST(ProcessTest, InputPipeCarriesALineAndThenItsEnd) {
  Command command = shell(R"(read line; echo "got $line"; cat >/dev/null; echo done)");
  command.input = Stdio::Pipe;
  command.output = Stdio::Pipe;
  auto process = Process::start(command);
  ASSERT_TRUE(process) << process.error().debug();
  auto input = process->take_input();
  auto output = process->take_output();
  ASSERT_TRUE(input && output);
  EXPECT_FALSE(process->take_input()) << "each end can be taken once";

  ASSERT_TRUE(input->write_all("nonce\n"));
  // `cat` runs until its input ends; without this close "done" would not be printed and read_all
  // would wait forever.
  input->close();
  EXPECT_EQ(read_all(*output), "got nonce\ndone\n");
  EXPECT_TRUE(process->wait()->success());
}

TEST(ProcessTest, InputEndsWhenTheParentDropsItsEndEvenWithOtherChildrenRunning) {
  Command reader = shell("cat >/dev/null; echo ended");
  reader.input = Stdio::Pipe;
  reader.output = Stdio::Pipe;
  auto first = Process::start(reader);
  ASSERT_TRUE(first) << first.error().debug();
  // Started later, it must not have inherited the first child's input pipe.
  auto bystander = Process::start(shell("sleep 30"));
  ASSERT_TRUE(bystander) << bystander.error().debug();

  auto output = first->take_output();
  // Takes the writer out and destroys it at once. A copy held by the bystander would keep `cat`
  // waiting until the 30-second sleep is over.
  first->take_input().reset();
  EXPECT_EQ(read_all(*output), "ended\n");
  EXPECT_TRUE(first->wait()->success());
  ASSERT_TRUE(bystander->terminate());
  EXPECT_EQ(bystander->wait(), (ExitStatus{.signal = 9}));
}

// Descriptors the parent leaves inheritable, as some libraries do with their
// wake-up channels, stay behind: the child holds its standard streams alone.
TEST(ProcessTest, ChildHoldsNoDescriptorButItsStandardStreams) {
  int loose_pipe[2];
  int loose_pair[2];
  // Neither call asks for close-on-exec, so these four descriptors would survive an exec unless
  // start keeps them back.
  ASSERT_EQ(::pipe(loose_pipe), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, loose_pair), 0);
  const std::pair<Stdio, Stdio> cases[] = {{Stdio::Pipe, Stdio::Null}, {Stdio::Null, Stdio::Inherit}};
  for (const auto& [input, error] : cases) {
    Command command{.program = testing::fake_game_path(), .arguments = {"fds"}};
    command.input = input;
    command.output = Stdio::Pipe;
    command.error = error;
    auto process = Process::start(command);
    ASSERT_TRUE(process) << process.error().debug();
    auto output = process->take_output();
    EXPECT_EQ(read_all(*output), "fds 0 1 2\n");
    EXPECT_TRUE(process->wait()->success());
  }
  for (int fd : {loose_pipe[0], loose_pipe[1], loose_pair[0], loose_pair[1]}) ::close(fd);
}

TEST(ProcessTest, NullStreamsGiveAnEmptyInputAndSwallowOutput) {
  Command command = shell("cat; echo visible-only-with-a-pipe; echo err >&2; exit 3");
  auto process = Process::start(command);
  ASSERT_TRUE(process) << process.error().debug();
  EXPECT_FALSE(process->take_output());
  EXPECT_EQ(process->wait(), (ExitStatus{.code = 3}));
  EXPECT_EQ(process->wait()->text(), "exit code 3") << "a second wait gives the same status";
}

TEST(ProcessTest, WaitForGivesUpAtTheDeadlineOfTheInjectedClock) {
  testing::FakeClock clock;
  auto process = Process::start(shell("sleep 30"));
  ASSERT_TRUE(process) << process.error().debug();

  auto status = process->wait_for(1s, clock);
  ASSERT_TRUE(status);
  // Running out of time is not an error: the outer result holds a value and the optional inside it
  // is empty.
  EXPECT_FALSE(*status);
  // One second over 100 recorded pauses is 10 ms each on average.
  EXPECT_EQ(clock.sleeps().size(), 100u);

  ASSERT_TRUE(process->terminate());
  auto ended = process->wait_for(5s);
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ(**ended, (ExitStatus{.signal = 9}));
  EXPECT_TRUE(process->terminate()) << "terminating an ended child is success";
}

TEST(ProcessTest, WritingToAnEndedChildIsBrokenPipeNotASignal) {
  Command command = shell("exit 0");
  command.input = Stdio::Pipe;
  auto process = Process::start(command);
  ASSERT_TRUE(process) << process.error().debug();
  auto input = process->take_input();
  // The child must be gone before the write; while it still held its reading end, the byte could
  // simply land in the pipe's buffer and succeed.
  ASSERT_TRUE(process->wait());
  auto written = input->write_all("x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::BrokenPipe);
}

TEST(ProcessTest, StartFailuresAreReportedAtOnce) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    Command command;
    ErrorKind kind;
  };
  // The explicit length 3 keeps the bytes after the NUL, which a plain literal would lose. As an
  // environment entry, "A=B" set to "c" would read "A=B=c", that is, A with the value "B=c".
  const Case cases[] = {
      {"missing program", {.program = dir / "missing"}, ErrorKind::NotFound},
      {"missing working folder",
       {.program = "/bin/true", .working_folder = dir / "missing"},
       ErrorKind::NotFound},
      {"NUL in an argument",
       {.program = "/bin/true", .arguments = {std::string("a\0b", 3)}},
       ErrorKind::InvalidInput},
      {"'=' in a variable name",
       {.program = "/bin/true", .set_environment = {{"A=B", "c"}}},
       ErrorKind::InvalidInput},
  };
  for (const auto& c : cases) {
    auto process = Process::start(c.command);
    ASSERT_FALSE(process) << c.name;
    EXPECT_EQ(process.error().kind(), c.kind) << c.name << ": " << process.error().debug();
  }
}

}  // namespace
}  // namespace tavrin::platform
