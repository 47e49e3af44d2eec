// A real child process for tests, with a pipe on its standard input and one
// on its standard output (standard error is shared with the test). Dropping
// it closes the child's input and waits for the child to exit, so programs
// that run until their input closes (tavrin-lock-holder) end with it.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace tavrin::testing {

class ChildProcess {
 public:
  static std::expected<ChildProcess, platform::OsError> spawn(const std::filesystem::path& program,
                                                              const std::vector<std::string>& arguments);

  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of the child's output without its line feed; std::nullopt
  // once the output has ended. Blocks until the line is complete.
  std::optional<std::string> read_line();
  void close_stdin();
  // Sends the signal to the child, unless it was already waited for.
  void send_signal(int signal);
  // Closes the input and waits for the exit: the exit code, or 128 + the
  // signal number when a signal ended it.
  int wait();

 private:
  ChildProcess(pid_t pid, int stdin_fd, int stdout_fd)
      : pid_(pid), stdin_fd_(stdin_fd), stdout_fd_(stdout_fd) {}

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;
};

// The path of the tavrin-lock-holder program built with the tests.
std::filesystem::path lock_holder_path();

}  // namespace tavrin::testing
