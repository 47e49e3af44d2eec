// Child processes and the pipes to them (POSIX, and the Windows twin
// process_win.cpp).
//
// Process::start runs a program with its arguments, an environment built from
// the inherited one (variables set and removed), a working folder and the three
// standard streams each connected to nothing, to a pipe the parent keeps, or
// (output and error only) to the parent's own. It never waits for the child.
//
// Guarantees:
// - Every failure is an OsError value; a program that cannot be started fails
//   the start itself (NotFound for a missing program), never later.
// - The parent's ends of the pipes are not inherited by any other child, so a
//   child's input ends exactly when the parent closes or drops its writer, or
//   when the parent process ends.
// - The child inherits its three standard streams and no other descriptor or
//   handle of the parent, whatever the parent's libraries left inheritable.
// - Dropping a Process closes its pipes and nothing else: the child is neither
//   ended nor waited for. Here an unwaited child stays a zombie until the
//   parent waits for it or ends; long-lived parents wait for their children.
// - No console window is opened for the child (a no-op on POSIX).
// - A program that keeps its own new files private (keep_new_files_to_owner,
//   owner_only.h) starts its children with the umask it was started with.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/native_handle.h"
#include "platform/os_error.h"

namespace tavrin::platform {

class StopSignal;  // stop_signal.h

// The read end of a pipe; closed when dropped.
class PipeReader {
 public:
  PipeReader() = default;
  explicit PipeReader(NativeHandle fd) : fd_(fd) {}
  ~PipeReader();
  PipeReader(PipeReader&& other) noexcept : fd_(std::exchange(other.fd_, invalid_native_handle)) {}
  PipeReader& operator=(PipeReader&& other) noexcept;
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Up to buffer.size() bytes; 0 means the writing side has closed.
  std::expected<std::size_t, OsError> read(std::span<std::byte> buffer);
  // The same, but Interrupted once `stop` is raised (at once when it already
  // was), even while the pipe holds more; what it holds stays in it. On
  // Windows only a pipe from a child's output (Process::start) can be cut
  // short while a read waits.
  std::expected<std::size_t, OsError> read_unless(std::span<std::byte> buffer, const StopSignal& stop);
  void close();

 private:
  NativeHandle fd_ = invalid_native_handle;
};

// The write end of a pipe; closed when dropped, which ends the reader's input.
class PipeWriter {
 public:
  PipeWriter() = default;
  explicit PipeWriter(NativeHandle fd) : fd_(fd) {}
  ~PipeWriter();
  PipeWriter(PipeWriter&& other) noexcept : fd_(std::exchange(other.fd_, invalid_native_handle)) {}
  PipeWriter& operator=(PipeWriter&& other) noexcept;
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // A reader that has gone away gives BrokenPipe, never a signal.
  std::expected<void, OsError> write_all(std::string_view bytes);
  void close();

 private:
  NativeHandle fd_ = invalid_native_handle;
};

// This process's own standard input, taken over by the caller.
PipeReader take_standard_input();

// This program's command line as UTF-8 texts, the program itself first. POSIX
// hands main() its arguments as they are; Windows re-reads its own UTF-16
// command line, since main()'s copy went through the ANSI code page.
std::vector<std::string> program_arguments(int argc, char** argv);

// The names of this process's environment variables, in the order the system
// keeps them (to drop a whole family of variables from a child's copy).
std::vector<std::string> environment_names();

enum class Stdio {
  Null,     // connected to nothing (the null device)
  Pipe,     // a pipe whose other end the parent keeps
  Inherit,  // the parent's own stream
};

struct Command {
  std::filesystem::path program;       // run as given: no search along PATH
  std::vector<std::string> arguments;  // without the program itself
  // Applied to a copy of this process's environment: removals first, then
  // the variables set, in order.
  std::vector<std::string> remove_environment;
  std::vector<std::pair<std::string, std::string>> set_environment;
  std::optional<std::filesystem::path> working_folder;  // else the parent's
  Stdio input = Stdio::Null;
  Stdio output = Stdio::Null;
  Stdio error = Stdio::Null;
};

// How a process ended: its exit code, or the signal that ended it (POSIX only).
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;

  bool success() const { return code == 0; }
  // "exit code 3" or "signal 9".
  std::string text() const;
  bool operator==(const ExitStatus&) const = default;
};

// Ends this process at once, as a kill from outside would: no clean-up, no
// flushing. For tests that stop a program dead at a chosen step.
[[noreturn]] void kill_current_process();
// The status that a parent sees for a process ended by kill_current_process().
ExitStatus killed_process_status();

// How often wait_for() asks whether the child has ended, unless told otherwise.
inline constexpr std::chrono::milliseconds process_poll_interval{10};

class Process {
 public:
  static std::expected<Process, OsError> start(const Command& command);

  // Closes the pipes and the handle of the child; never ends the child.
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  std::uint32_t id() const { return static_cast<std::uint32_t>(pid_); }

  // The parent's ends of the pipes asked for; each can be taken once.
  std::optional<PipeWriter> take_input();
  std::optional<PipeReader> take_output();
  std::optional<PipeReader> take_error();

  // Whether the child has ended, without blocking.
  std::expected<std::optional<ExitStatus>, OsError> try_wait();
  // Blocks until the child ends; a pipe to its input still held here is
  // closed first, so a child reading it is not left waiting. Asking again
  // after the end gives the same status.
  std::expected<ExitStatus, OsError> wait();
  // The same, but none once `stop` is raised while the child still runs (at
  // once when it already was): the child runs on, and may be waited for
  // again later.
  std::expected<std::optional<ExitStatus>, OsError> wait_unless(const StopSignal& stop);
  // Waits at most `timeout` by the given clock, polling every `poll`;
  // nullopt when the child still runs.
  std::expected<std::optional<ExitStatus>, OsError> wait_for(Duration timeout, Clock& clock = real_clock(),
                                                             Duration poll = process_poll_interval);
  // Ends the child at once (exit code 1 on Windows, SIGKILL here). A child
  // that has already ended is success.
  std::expected<void, OsError> terminate();

 private:
  Process(int pid, NativeHandle handle, PipeWriter input, PipeReader output, PipeReader error)
      : pid_(pid),
        handle_(handle),
        input_(std::move(input)),
        output_(std::move(output)),
        error_(std::move(error)) {}

  int pid_ = -1;
  // The process handle where the system names a child by one (Windows);
  // unused here, where the id is enough.
  NativeHandle handle_ = invalid_native_handle;
  std::optional<ExitStatus> status_;  // set once the child has been waited for
  PipeWriter input_;
  PipeReader output_;
  PipeReader error_;
};

}  // namespace tavrin::platform
