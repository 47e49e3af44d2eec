/*
 * Starts a program with posix_spawn and talks to it over two pipes. spawn() hands the parent's
 * pipe ends and the pid to a ChildProcess, which owns them from then on; -1 in a member means
 * there is nothing left to close or wait for. read_line() buffers output in pending_, and wait()
 * reaps the child and clears the pid, which the destructor and send_signal() check first.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

extern char** environ;

namespace tavrin::testing {

std::expected<ChildProcess, platform::OsError> ChildProcess::spawn(
    const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // Close-on-exec everywhere: only the dup2'ed copies reach the child, so its
  // input really ends when we close our end.
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return std::unexpected(platform::OsError::last());
  if (::pipe2(output, O_CLOEXEC) != 0) {
    // Saved before the close calls, which may overwrite errno.
    auto error = platform::OsError::last();
    ::close(input[0]);
    ::close(input[1]);
    return std::unexpected(error);
  }

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);

  std::string program_text = program.string();
  std::vector<char*> argv;
  argv.push_back(program_text.data());
  // posix_spawn takes non-const char pointers, hence a copy of the arguments. argv points into
  // these strings, so args must not change or go away before the spawn.
  std::vector<std::string> args = arguments;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // Returns the error code instead of setting errno, so the failure path uses rc. The parent then
  // closes its copies of the child's ends; while it held output[1], read_line() could never see
  // the end of the output.
  int rc = ::posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  if (rc != 0) {
    ::close(input[1]);
    ::close(output[0]);
    return std::unexpected(platform::OsError::from_code(rc));
  }
  return ChildProcess(pid, input[1], output[0]);
}

// Leaves -1 behind, so the moved-from object's destructor neither waits nor closes.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      pending_(std::move(other.pending_)) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) wait();
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

std::optional<std::string> ChildProcess::read_line() {
  for (;;) {
    // One read may bring several lines or part of one: with "ab\ncd" pending, this returns "ab"
    // and keeps "cd" for the next call.
    if (auto newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    char buffer[256];
    ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of output, or a read error other than EINTR. A last line without a line feed is returned
    // once, and the next call gives std::nullopt.
    if (n <= 0) {
      if (pending_.empty()) return std::nullopt;
      return std::exchange(pending_, {});
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(std::exchange(stdin_fd_, -1));
}

void ChildProcess::send_signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

int ChildProcess::wait() {
  close_stdin();
  if (pid_ <= 0) return -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be reused by the system, so it is forgotten here; a second wait()
  // returns -1.
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::filesystem::path lock_holder_path() { return TAVRIN_LOCK_HOLDER_PATH; }

}  // namespace tavrin::testing
