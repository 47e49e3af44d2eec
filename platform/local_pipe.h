// Private local stream connections between the launcher and a game it started:
// a Unix-domain stream socket here, a named pipe on Windows.
//
// The server end lives at a path inside a folder that only this user can
// enter (private_pipe_folder()); on Windows the "folder" is the pipe
// namespace \\.\pipe and the pipe itself carries the protection. Guarantees:
// - A server never takes over an existing path: creation fails with
//   AlreadyExists, so a second server of the same name cannot exist (on
//   Windows the first instance is created with FILE_FLAG_FIRST_PIPE_INSTANCE).
// - The endpoint is reachable by its owner only: socket mode 0600 inside a
//   0700 folder here, and nothing is ever bound in the abstract namespace,
//   which has no permissions at all; on Windows a protected DACL that grants
//   access to this process's user alone, who is also the pipe's owner, and
//   remote clients are refused.
// - Every accepted connection carries the peer's process id, as the system
//   saw it when the peer connected, and whether the peer runs as our user.
//   A peer the system cannot name (on Windows a client that vanished before
//   it was identified) comes without an id and as another user's: the
//   caller closes it, and accept() goes on with the next client.
// - stop() and shut_down() may be called from any thread and wake a thread
//   blocked in accept(), read_some() or write_all() on the same object.
// - Writes never raise SIGPIPE; a vanished peer gives BrokenPipe.
// The server removes its path when dropped (on Windows the name lives on
// while connections it accepted are still open).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/clock.h"
#include "platform/os_error.h"
#include "platform/process_info.h"

namespace tavrin::platform {

// The folder for this user's pipe endpoints: $XDG_RUNTIME_DIR when it is an
// absolute path to a folder of ours closed to everyone else, otherwise a
// folder made fresh for this call under the temporary folder, "tavrin-start-"
// and six random characters (as mkdtemp makes it: new, mode 0700), so no
// other user can have taken its name, and checked the same way: ours, a real
// folder (no link), closed to group and others (PermissionDenied when not).
// A fresh folder is removed when the last server created in it is dropped.
// On Windows always \\.\pipe, the namespace of named pipes.
std::expected<std::filesystem::path, OsError> private_pipe_folder();

struct PeerIdentity {
  std::optional<ProcessId> pid;  // none when the system could not name the peer
  bool same_user = false;
};

class LocalPipeConnection {
 public:
  LocalPipeConnection();
  ~LocalPipeConnection();
  LocalPipeConnection(LocalPipeConnection&& other) noexcept;
  LocalPipeConnection& operator=(LocalPipeConnection&& other) noexcept;
  LocalPipeConnection(const LocalPipeConnection&) = delete;
  LocalPipeConnection& operator=(const LocalPipeConnection&) = delete;

  bool is_open() const { return state_ != nullptr; }
  // Up to buffer.size() bytes; 0 means the peer closed (or shut_down() ran).
  // TimedOut when a read time-out is set and passes first.
  std::expected<std::size_t, OsError> read_some(std::span<char> buffer);
  std::expected<void, OsError> write_all(std::string_view bytes);
  // A limit for each later read; std::nullopt waits without limit.
  std::expected<void, OsError> set_read_timeout(std::optional<Duration> timeout);
  // Ends both directions at once: the peer reads what was already sent and
  // then the end. The object stays usable until dropped (reads give 0,
  // writes BrokenPipe).
  void shut_down();

  // The platform's end of the connection (a descriptor, or a handle with
  // what overlapped I/O needs beside it).
  struct State;
  explicit LocalPipeConnection(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// One accepted connection and who is on the other end.
struct AcceptedPipe {
  LocalPipeConnection connection;
  PeerIdentity peer;
};

class LocalPipeServer {
 public:
  // Binds and listens at `path`, which must not exist yet.
  static std::expected<LocalPipeServer, OsError> create(const std::filesystem::path& path);

  ~LocalPipeServer();
  LocalPipeServer(LocalPipeServer&&) noexcept;
  LocalPipeServer& operator=(LocalPipeServer&&) noexcept;
  LocalPipeServer(const LocalPipeServer&) = delete;
  LocalPipeServer& operator=(const LocalPipeServer&) = delete;

  const std::filesystem::path& path() const;
  // The next connection; std::nullopt once stop() was called. Connections
  // made before the first accept() wait in the backlog.
  std::expected<std::optional<AcceptedPipe>, OsError> accept();
  void stop();

 private:
  struct State;
  explicit LocalPipeServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

std::expected<LocalPipeConnection, OsError> connect_local_pipe(const std::filesystem::path& path);

}  // namespace tavrin::platform
