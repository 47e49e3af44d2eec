#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/owner_only.h"
#include "platform/process.h"
#include "platform/stop_signal.h"

extern char** environ;

namespace tavrin::platform {
namespace {

std::unexpected<OsError> last_error() { return std::unexpected(OsError::last()); }

std::expected<void, OsError> refuse_nul(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, std::string(what) + " contains a NUL byte"));
  }
  return {};
}

// A pipe whose both ends lie above the standard streams: the child's file
// actions move its ends onto 0, 1 and 2, which must not clobber another
// pipe's end when the parent itself runs with a standard stream closed.
std::expected<std::pair<int, int>, OsError> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return last_error();
  for (int& end : ends) {
    if (end > STDERR_FILENO) continue;
    int moved = ::fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
      auto error = OsError::last();
      ::close(ends[0]);
      ::close(ends[1]);
      return std::unexpected(error);
    }
    ::close(end);
    end = moved;
  }
  return std::pair{ends[0], ends[1]};
}

bool name_matches(const char* entry, std::string_view name) {
  return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

std::expected<std::vector<std::string>, OsError> child_environment(const Command& command) {
  for (const auto& name : command.remove_environment) {
    if (name.empty() || name.find('=') != std::string::npos) {
      return std::unexpected(OsError(ErrorKind::InvalidInput, "invalid environment variable name"));
    }
  }
  for (const auto& [name, value] : command.set_environment) {
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos) {
      return std::unexpected(OsError(ErrorKind::InvalidInput, "invalid environment variable name"));
    }
    if (auto ok = refuse_nul(value, "an environment value"); !ok) return std::unexpected(ok.error());
  }
  auto dropped = [&](const char* entry) {
    for (const auto& name : command.remove_environment) {
      if (name_matches(entry, name)) return true;
    }
    for (const auto& variable : command.set_environment) {
      if (name_matches(entry, variable.first)) return true;
    }
    return false;
  };
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!dropped(*entry)) out.emplace_back(*entry);
  }
  // A name set twice keeps its last value.
  for (std::size_t i = 0; i < command.set_environment.size(); ++i) {
    const auto& [name, value] = command.set_environment[i];
    bool later = false;
    for (std::size_t j = i + 1; j < command.set_environment.size(); ++j) {
      later = later || command.set_environment[j].first == name;
    }
    if (!later) out.push_back(name + "=" + value);
  }
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

ExitStatus status_of(int raw) {
  if (WIFEXITED(raw)) return {.code = WEXITSTATUS(raw)};
  if (WIFSIGNALED(raw)) return {.signal = WTERMSIG(raw)};
  return {};
}

// Owns the file actions and attributes of one spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Runs `spawn` (a posix_spawn call) so that the child starts with the umask
// this program was started with, not the private one it keeps for itself
// (owner_only.h). The umask belongs to the whole process, and another thread
// may be creating a file at this moment: the mask changes only on a thread
// of its own that first takes a private copy of the process's file-system
// attributes (unshare(CLONE_FS)); the child copies that thread's. Where the
// copy or the thread is refused, the child keeps the private mask.
template <typename Spawn>
int spawn_with_started_mask(Spawn spawn) {
  const std::optional<std::uint32_t> mask = started_file_mask();
  if (!mask || *mask == private_file_mask) return spawn();
  int rc = 0;
  try {
    // Joined as it goes out of scope.
    std::jthread worker([&] {
      if (::unshare(CLONE_FS) == 0) ::umask(static_cast<mode_t>(*mask));
      rc = spawn();
    });
  } catch (const std::system_error&) {
    return spawn();  // no thread to be had
  }
  return rc;
}

// The child's end of one standard stream; the parent's end of a pipe is kept
// in `parent_end`.
std::expected<void, OsError> connect_stream(SpawnSetup& setup, Stdio how, int target, bool child_reads,
                                            int& child_end, int& parent_end) {
  switch (how) {
    case Stdio::Inherit:
      return {};
    case Stdio::Null: {
      int rc = ::posix_spawn_file_actions_addopen(&setup.actions_, target, "/dev/null",
                                                  child_reads ? O_RDONLY : O_WRONLY, 0);
      if (rc != 0) return std::unexpected(OsError::from_code(rc));
      return {};
    }
    case Stdio::Pipe: {
      auto pipe = make_pipe();
      if (!pipe) return std::unexpected(pipe.error());
      child_end = child_reads ? pipe->first : pipe->second;
      parent_end = child_reads ? pipe->second : pipe->first;
      int rc = ::posix_spawn_file_actions_adddup2(&setup.actions_, child_end, target);
      if (rc != 0) return std::unexpected(OsError::from_code(rc));
      return {};
    }
  }
  return {};
}

}  // namespace

// ---- Pipes

std::expected<std::size_t, OsError> PipeReader::read(std::span<std::byte> buffer) {
  if (fd_ < 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "the pipe is closed"));
  for (;;) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return last_error();
  }
}

void PipeReader::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::expected<void, OsError> PipeWriter::write_all(std::string_view bytes) {
  if (fd_ < 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "the pipe is closed"));
  while (!bytes.empty()) {
    // MSG_NOSIGNAL exists only for sockets; a vanished reader raises SIGPIPE,
    // so it is blocked for this thread around the write and any pending
    // instance is consumed before the mask is restored.
    sigset_t pipe_only;
    sigset_t previous;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    int saved = errno;
    if (n < 0 && saved == EPIPE && !sigismember(&previous, SIGPIPE)) {
      const timespec no_wait{};
      ::sigtimedwait(&pipe_only, nullptr, &no_wait);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (n < 0) {
      if (saved == EINTR) continue;
      return std::unexpected(OsError::from_code(saved));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void PipeWriter::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

PipeReader take_standard_input() { return PipeReader(STDIN_FILENO); }

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) out.emplace_back(argv[i]);
  return out;
}

void kill_current_process() {
  ::raise(SIGKILL);
  std::_Exit(128 + SIGKILL);  // never reached: SIGKILL cannot be caught
}

ExitStatus killed_process_status() { return {.signal = SIGKILL}; }

std::vector<std::string> environment_names() {
  std::vector<std::string> names;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    names.emplace_back(text.substr(0, text.find('=')));
  }
  return names;
}

// ---- Process

Process::~Process() = default;

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      handle_(std::exchange(other.handle_, invalid_native_handle)),
      status_(std::exchange(other.status_, std::nullopt)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    pid_ = std::exchange(other.pid_, -1);
    handle_ = std::exchange(other.handle_, invalid_native_handle);
    status_ = std::exchange(other.status_, std::nullopt);
    input_ = std::move(other.input_);
    output_ = std::move(other.output_);
    error_ = std::move(other.error_);
  }
  return *this;
}

std::expected<Process, OsError> Process::start(const Command& command) {
  std::string program = command.program.string();
  if (auto ok = refuse_nul(program, "the program path"); !ok) return std::unexpected(ok.error());
  for (const auto& argument : command.arguments) {
    if (auto ok = refuse_nul(argument, "an argument"); !ok) return std::unexpected(ok.error());
  }
  std::string folder;
  if (command.working_folder) {
    folder = command.working_folder->string();
    if (auto ok = refuse_nul(folder, "the working folder"); !ok) return std::unexpected(ok.error());
    // The child changes folder before it runs the program: a relative
    // program path still means the parent's folder.
    if (command.program.is_relative()) {
      std::error_code ec;
      auto absolute = std::filesystem::absolute(command.program, ec);
      if (ec) return std::unexpected(OsError::from_code(ec.value()));
      program = absolute.string();
    }
  }
  auto environment = child_environment(command);
  if (!environment) return std::unexpected(environment.error());

  SpawnSetup setup;
  // Child ends are closed in the parent once the child has its copies.
  std::array<int, 3> child_ends{-1, -1, -1};
  std::array<int, 3> parent_ends{-1, -1, -1};
  auto close_all = [&] {
    for (int fd : child_ends) {
      if (fd >= 0) ::close(fd);
    }
    for (int fd : parent_ends) {
      if (fd >= 0) ::close(fd);
    }
  };
  const std::array<Stdio, 3> modes{command.input, command.output, command.error};
  for (int stream = 0; stream < 3; ++stream) {
    auto connected =
        connect_stream(setup, modes[stream], stream, stream == 0, child_ends[stream], parent_ends[stream]);
    if (!connected) {
      close_all();
      return std::unexpected(connected.error());
    }
  }
  if (command.working_folder) {
    int rc = ::posix_spawn_file_actions_addchdir_np(&setup.actions_, folder.c_str());
    if (rc != 0) {
      close_all();
      return std::unexpected(OsError::from_code(rc));
    }
  }
  // Last of the file actions: the child keeps its three standard streams and
  // nothing else. Libraries of ours open descriptors without close-on-exec
  // (wake-up socket pairs among them), and another program must not be able
  // to write to or drain them.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions_, STDERR_FILENO + 1); rc != 0) {
    close_all();
    return std::unexpected(OsError::from_code(rc));
  }
  // A parent that ignores SIGPIPE or blocks signals must not hand that on.
  sigset_t none;
  sigset_t pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::posix_spawnattr_setsigmask(&setup.attributes_, &none);
  ::posix_spawnattr_setsigdefault(&setup.attributes_, &pipe_only);
  ::posix_spawnattr_setflags(&setup.attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_texts;
  argv_texts.reserve(command.arguments.size() + 1);
  argv_texts.push_back(program);
  argv_texts.insert(argv_texts.end(), command.arguments.begin(), command.arguments.end());
  auto argv = c_strings(argv_texts);
  auto envp = c_strings(*environment);

  pid_t pid = -1;
  int rc = spawn_with_started_mask([&] {
    return ::posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attributes_, argv.data(),
                         envp.data());
  });
  for (int& fd : child_ends) {
    if (fd >= 0) ::close(std::exchange(fd, -1));
  }
  if (rc != 0) {
    close_all();
    return std::unexpected(OsError::from_code(rc));
  }
  return Process(pid, invalid_native_handle, PipeWriter(parent_ends[0]), PipeReader(parent_ends[1]),
                 PipeReader(parent_ends[2]));
}

std::expected<std::optional<ExitStatus>, OsError> Process::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "no process to wait for"));
  int raw = 0;
  pid_t rc = -1;
  do {
    rc = ::waitpid(pid_, &raw, WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return last_error();
  if (rc == 0) return std::optional<ExitStatus>();
  status_ = status_of(raw);
  return status_;
}

std::expected<ExitStatus, OsError> Process::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "no process to wait for"));
  // The child may be waiting for its input to end.
  input_.close();
  int raw = 0;
  pid_t rc = -1;
  do {
    rc = ::waitpid(pid_, &raw, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return last_error();
  status_ = status_of(raw);
  return *status_;
}

std::expected<void, OsError> Process::terminate() {
  // Once waited for, the id may already belong to another process.
  if (status_) return {};
  if (pid_ <= 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "no process to terminate"));
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return last_error();
  return {};
}

// ---- Waits that a stop ends

namespace {

// Blocks until one of `fds` is ready; false on an error.
bool poll_until_ready(std::span<pollfd> fds, int timeout_ms = -1) {
  for (;;) {
    const int rc = ::poll(fds.data(), fds.size(), timeout_ms);
    if (rc >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool ready(const pollfd& fd) { return fd.revents != 0; }

}  // namespace

std::expected<std::size_t, OsError> PipeReader::read_unless(std::span<std::byte> buffer,
                                                            const StopSignal& stop) {
  if (fd_ < 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "the pipe is closed"));
  std::array<pollfd, 2> fds{
      {{static_cast<int>(fd_), POLLIN, 0}, {static_cast<int>(stop.wait_handle()), POLLIN, 0}}};
  if (!poll_until_ready(fds)) return last_error();
  // The stop wins over more to read: a writer that never pauses must not
  // keep the reader from stopping.
  if (ready(fds[1])) return std::unexpected(OsError(ErrorKind::Interrupted, "the read was stopped"));
  return read(buffer);
}

std::expected<std::optional<ExitStatus>, OsError> Process::wait_unless(const StopSignal& stop) {
  if (status_) return status_;
  if (pid_ <= 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "no process to wait for"));
  // The child may be waiting for its input to end.
  input_.close();
  const int stop_fd = static_cast<int>(stop.wait_handle());
  // A descriptor that turns readable when the child ends; the id is ours
  // until the child is waited for, so it names this child.
  const int child = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (child >= 0) {
    std::array<pollfd, 2> fds{{{child, POLLIN, 0}, {stop_fd, POLLIN, 0}}};
    const bool polled = poll_until_ready(fds);
    const int saved = errno;
    ::close(child);
    if (!polled) return std::unexpected(OsError::from_code(saved));
    if (!ready(fds[0])) return std::optional<ExitStatus>();
    return wait();
  }
  // A system without process descriptors (Linux before 5.3): asked every
  // process_poll_interval.
  const int interval = static_cast<int>(process_poll_interval.count());
  for (;;) {
    auto ended = try_wait();
    if (!ended || *ended) return ended;
    std::array<pollfd, 1> fds{{{stop_fd, POLLIN, 0}}};
    if (!poll_until_ready(fds, interval)) return last_error();
    if (ready(fds[0])) return std::optional<ExitStatus>();
  }
}

}  // namespace tavrin::platform
