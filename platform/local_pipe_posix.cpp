#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/local_pipe.h"

namespace tavrin::platform {
namespace {

std::unexpected<OsError> last_error() { return std::unexpected(OsError::last()); }

std::unexpected<OsError> not_open() {
  return std::unexpected(OsError(ErrorKind::InvalidInput, "pipe connection is not open"));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A folder that only we can enter: ours, a real folder, no access for group
// or others. lstat, so a link planted in its place is refused too.
std::expected<void, OsError> check_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return last_error();
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return std::unexpected(
        OsError(ErrorKind::PermissionDenied, "pipe folder is not private: " + folder.string()));
  }
  return {};
}

// The folders private_pipe_folder() made fresh, each with the number of live
// servers in it: the last one to go removes the folder.
class FreshFolders {
 public:
  void add(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    servers_.emplace(folder, 0);
  }
  // The folder a new server at `path` counts in, or nothing when its folder
  // was not made fresh.
  std::filesystem::path enter(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    auto found = servers_.find(path.parent_path());
    if (found == servers_.end()) return {};
    ++found->second;
    return found->first;
  }
  void leave(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    auto found = servers_.find(folder);
    if (found == servers_.end() || --found->second > 0) return;
    ::rmdir(folder.c_str());
    servers_.erase(found);
  }

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, int> servers_;
};

FreshFolders& fresh_folders() {
  // Never destroyed: a server may still be dropped while the process exits.
  static auto* folders = new FreshFolders;
  return *folders;
}

std::expected<sockaddr_un, OsError> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // A leading NUL would name the abstract namespace, which has no permissions.
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "pipe path must be absolute"));
  }
  if (text.size() >= sizeof address.sun_path) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "pipe path is too long"));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

}  // namespace

std::expected<std::filesystem::path, OsError> private_pipe_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    if (check_private_folder(runtime)) return std::filesystem::path(runtime);
  }
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  // A name nobody can know in advance, so another user cannot have made it
  // first: mkdtemp creates it new, mode 0700, or fails.
  std::string name = (temp / "tavrin-start-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return last_error();
  std::filesystem::path folder(name);
  if (auto ok = check_private_folder(folder); !ok) {
    ::rmdir(folder.c_str());
    return std::unexpected(ok.error());
  }
  fresh_folders().add(folder);
  return folder;
}

// ---- LocalPipeConnection

struct LocalPipeConnection::State {
  explicit State(int descriptor) : fd(descriptor) {}
  ~State() { close_fd(fd); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  int fd;
};

LocalPipeConnection::LocalPipeConnection() = default;
LocalPipeConnection::LocalPipeConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
LocalPipeConnection::~LocalPipeConnection() = default;
LocalPipeConnection::LocalPipeConnection(LocalPipeConnection&& other) noexcept = default;
LocalPipeConnection& LocalPipeConnection::operator=(LocalPipeConnection&& other) noexcept = default;

std::expected<std::size_t, OsError> LocalPipeConnection::read_some(std::span<char> buffer) {
  if (!state_) return not_open();
  for (;;) {
    ssize_t n = ::recv(state_->fd, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return std::unexpected(OsError(ErrorKind::TimedOut, "pipe read timed out"));
    }
    return last_error();
  }
}

std::expected<void, OsError> LocalPipeConnection::write_all(std::string_view bytes) {
  if (!state_) return not_open();
  while (!bytes.empty()) {
    ssize_t n = ::send(state_->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, OsError> LocalPipeConnection::set_read_timeout(std::optional<Duration> timeout) {
  if (!state_) return not_open();
  timeval value{};
  if (timeout) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(*timeout).count();
    // Zero would mean "no limit" to the kernel; the shortest real limit is 1 µs.
    if (micros <= 0) micros = 1;
    value.tv_sec = static_cast<time_t>(micros / 1'000'000);
    value.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  }
  if (::setsockopt(state_->fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return last_error();
  return {};
}

void LocalPipeConnection::shut_down() {
  if (state_) ::shutdown(state_->fd, SHUT_RDWR);
}

std::expected<LocalPipeConnection, OsError> connect_local_pipe(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return last_error();
  LocalPipeConnection connection(std::make_unique<LocalPipeConnection::State>(fd));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return last_error();
  return connection;
}

// ---- LocalPipeServer

struct LocalPipeServer::State {
  std::filesystem::path path;
  std::filesystem::path fresh_folder;  // counted in fresh_folders()
  int listen_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  std::atomic<bool> stopped{false};

  ~State() {
    close_fd(listen_fd);
    close_fd(wake_read);
    close_fd(wake_write);
    if (!path.empty()) ::unlink(path.c_str());
    if (!fresh_folder.empty()) fresh_folders().leave(fresh_folder);
  }
};

LocalPipeServer::LocalPipeServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
LocalPipeServer::~LocalPipeServer() = default;
LocalPipeServer::LocalPipeServer(LocalPipeServer&&) noexcept = default;
LocalPipeServer& LocalPipeServer::operator=(LocalPipeServer&&) noexcept = default;

const std::filesystem::path& LocalPipeServer::path() const { return state_->path; }

std::expected<LocalPipeServer, OsError> LocalPipeServer::create(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  auto state = std::make_unique<State>();
  state->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state->listen_fd < 0) return last_error();
  if (::bind(state->listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    // bind never replaces a file: an existing path stays as it is.
    if (errno == EADDRINUSE) {
      return std::unexpected(OsError(ErrorKind::AlreadyExists, "pipe path already exists: " + path.string()));
    }
    return last_error();
  }
  // Only now is the path ours to remove again, and its fresh folder with it.
  state->path = path;
  state->fresh_folder = fresh_folders().enter(path);
  if (::chmod(path.c_str(), 0600) != 0) return last_error();
  if (::listen(state->listen_fd, SOMAXCONN) != 0) return last_error();
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return last_error();
  state->wake_read = wake[0];
  state->wake_write = wake[1];
  return LocalPipeServer(std::move(state));
}

std::expected<std::optional<AcceptedPipe>, OsError> LocalPipeServer::accept() {
  State& s = *state_;
  for (;;) {
    if (s.stopped.load()) return std::nullopt;
    pollfd fds[2] = {{s.listen_fd, POLLIN, 0}, {s.wake_read, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (s.stopped.load()) return std::nullopt;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // The peer gave up between poll and accept: wait for the next one.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      return last_error();
    }
    LocalPipeConnection connection(std::make_unique<LocalPipeConnection::State>(fd));
    // A peer whose credentials cannot be read is handed over unnamed: the
    // caller closes it and goes on accepting.
    PeerIdentity peer;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
      peer = {.pid = static_cast<ProcessId>(credentials.pid), .same_user = credentials.uid == ::geteuid()};
    }
    return AcceptedPipe{std::move(connection), peer};
  }
}

void LocalPipeServer::stop() {
  State& s = *state_;
  if (s.stopped.exchange(true)) return;
  char byte = 1;
  // A full pipe already holds a wake-up; the result does not matter.
  [[maybe_unused]] auto written = ::write(s.wake_write, &byte, 1);
}

}  // namespace tavrin::platform
