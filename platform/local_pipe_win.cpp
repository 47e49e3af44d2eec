#include <windows.h>
// After windows.h, which it builds on.
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/local_pipe.h"
#include "platform/native_handle_win.h"
#include "platform/system_call_win.h"
#include "platform/wide_text_win.h"

// Named pipes, one server instance per client. Every handle is overlapped, so
// a read, a write and a shut-down on different threads never queue behind
// each other inside the system, and a wait can be cut short: by a time-out,
// by shut_down() (CancelIoEx), or by stop() (an event).

namespace tavrin::platform {
namespace {

constexpr std::wstring_view pipe_namespace = L"\\\\.\\pipe\\";
constexpr DWORD pipe_buffer_bytes = 64 * 1024;
// How long a client waits for a free instance while the server is between
// taking one client and offering the next instance.
constexpr auto busy_wait_limit = std::chrono::seconds(5);
constexpr std::size_t max_transfer_bytes = std::size_t{1} << 30;

std::unexpected<OsError> error_of(DWORD code) {
  return std::unexpected(OsError::from_code(static_cast<int>(code)));
}

// A manual-reset event, not yet set; empty when none could be made
// (GetLastError() tells why).
UniqueHandle new_event() { return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

// The full name of a pipe: \\.\pipe\ and one name without further
// backslashes (the namespace has no folders).
std::expected<std::wstring, OsError> pipe_name(const std::filesystem::path& path) {
  auto name = wide_path(path);
  if (!name) return name;
  if (name->size() <= pipe_namespace.size() || !name->starts_with(pipe_namespace) ||
      name->find(L'\\', pipe_namespace.size()) != std::wstring::npos) {
    return std::unexpected(
        OsError(ErrorKind::InvalidInput, "pipe path must name a pipe under \\\\.\\pipe\\"));
  }
  return name;
}

// Frees a descriptor made by the SDDL conversion.
struct LocalDescriptor {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ~LocalDescriptor() {
    if (descriptor != nullptr) ::LocalFree(descriptor);
  }
};

std::expected<UniqueHandle, OsError> create_instance(const std::wstring& name, const std::wstring& descriptor,
                                                     bool first) {
  LocalDescriptor owner_only;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1,
                                                              &owner_only.descriptor, nullptr)) {
    return last_error();
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, owner_only.descriptor, FALSE};
  const DWORD open_mode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  HANDLE pipe = ::CreateNamedPipeW(name.c_str(), open_mode, pipe_mode, PIPE_UNLIMITED_INSTANCES,
                                   pipe_buffer_bytes, pipe_buffer_bytes, 0, &attributes);
  if (pipe != INVALID_HANDLE_VALUE) return UniqueHandle(pipe);
  const DWORD code = ::GetLastError();
  // The first-instance flag turns an existing name into "access denied".
  if (first && (code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY)) {
    return std::unexpected(OsError(ErrorKind::AlreadyExists, "pipe name already exists: " + from_wide(name)));
  }
  return error_of(code);
}

// The user a process runs as, as the bytes of its TOKEN_USER.
std::expected<std::vector<std::byte>, OsError> user_of(HANDLE process) {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return last_error();
  UniqueHandle token(raw_token);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return last_error();
  std::vector<std::byte> user(size);
  if (!::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return last_error();
  return user;
}

PSID sid_of(const std::vector<std::byte>& user) {
  return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
}

// A protected DACL (nothing inherited) whose one entry grants everything to
// the user this process runs as, who is also the pipe's owner. Not the
// owner-rights entry (OW): an elevated process's objects belong to the
// Administrators group, which would admit every elevated process.
std::expected<std::wstring, OsError> own_user_only_descriptor() {
  const auto user = user_of(::GetCurrentProcess());
  if (!user) return std::unexpected(user.error());
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid_of(*user), &text)) return last_error();
  const std::wstring sid(text);
  ::LocalFree(text);
  return L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
}

// False whenever it cannot be told: a process we may not query is not ours.
bool runs_as_this_user(ProcessId pid) {
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  const auto theirs = user_of(process.get());
  const auto ours = user_of(::GetCurrentProcess());
  if (!theirs || !ours) return false;
  return ::EqualSid(sid_of(*theirs), sid_of(*ours)) != FALSE;
}

}  // namespace

std::expected<std::filesystem::path, OsError> private_pipe_folder() {
  return std::filesystem::path(L"\\\\.\\pipe");
}

// ---- LocalPipeConnection

// The handle stays open until every operation under way has returned, so
// that no thread ever uses a closed (and perhaps reused) handle value.
struct LocalPipeConnection::State {
  explicit State(UniqueHandle h) : handle(std::move(h)) {}

  std::mutex mutex;
  std::condition_variable idle;
  UniqueHandle handle;
  int in_flight = 0;
  bool shut = false;
  std::optional<Duration> read_timeout;
};

namespace {

enum class Transfer { Read, Write };

// One overlapped read or write, waited for up to `limit`: the bytes moved, or
// the Windows error code, WAIT_TIMEOUT when the limit passed and
// ERROR_OPERATION_ABORTED when the connection was shut down. It is started
// under the lock, so a shut-down either comes first (and it never starts) or
// cancels it.
std::expected<DWORD, DWORD> transfer(LocalPipeConnection::State& s, Transfer kind, char* data,
                                     std::size_t size, std::optional<Duration> limit) {
  const UniqueHandle event = new_event();
  if (!event) return std::unexpected(::GetLastError());
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  const auto length = static_cast<DWORD>(std::min(size, max_transfer_bytes));
  {
    std::lock_guard lock(s.mutex);
    if (s.shut) return std::unexpected(ERROR_OPERATION_ABORTED);
    const HANDLE pipe = s.handle.get();
    const BOOL started = kind == Transfer::Read ? ::ReadFile(pipe, data, length, nullptr, &overlapped)
                                                : ::WriteFile(pipe, data, length, nullptr, &overlapped);
    if (!started) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_IO_PENDING) return std::unexpected(code);
    }
    ++s.in_flight;
  }
  bool timed_out = false;
  if (::WaitForSingleObject(overlapped.hEvent, limit ? timeout_ms(*limit) : INFINITE) == WAIT_TIMEOUT) {
    timed_out = true;
    ::CancelIoEx(s.handle.get(), &overlapped);
  }
  DWORD moved = 0;
  // Waits for the end even after a cancel: the buffer is in use until then.
  const BOOL finished = ::GetOverlappedResult(s.handle.get(), &overlapped, &moved, TRUE);
  const DWORD code = finished ? ERROR_SUCCESS : ::GetLastError();
  {
    std::lock_guard lock(s.mutex);
    if (--s.in_flight == 0) s.idle.notify_all();
  }
  // Bytes that arrived as the limit passed are kept, never dropped.
  if (finished) return moved;
  if (code == ERROR_OPERATION_ABORTED && timed_out) return std::unexpected(WAIT_TIMEOUT);
  return std::unexpected(code);
}

std::unexpected<OsError> not_open() {
  return std::unexpected(OsError(ErrorKind::InvalidInput, "pipe connection is not open"));
}

}  // namespace

LocalPipeConnection::LocalPipeConnection() = default;
LocalPipeConnection::LocalPipeConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
LocalPipeConnection::~LocalPipeConnection() = default;
LocalPipeConnection::LocalPipeConnection(LocalPipeConnection&& other) noexcept = default;
LocalPipeConnection& LocalPipeConnection::operator=(LocalPipeConnection&& other) noexcept = default;

std::expected<std::size_t, OsError> LocalPipeConnection::read_some(std::span<char> buffer) {
  if (!state_) return not_open();
  std::optional<Duration> limit;
  {
    std::lock_guard lock(state_->mutex);
    limit = state_->read_timeout;
  }
  auto read = transfer(*state_, Transfer::Read, buffer.data(), buffer.size(), limit);
  if (read) return *read;
  const DWORD code = read.error();
  if (code == WAIT_TIMEOUT) return std::unexpected(OsError(ErrorKind::TimedOut, "pipe read timed out"));
  // Shut down, or the peer closed its end: the end of the stream, as a
  // socket reports it.
  if (code == ERROR_OPERATION_ABORTED || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) {
    return 0;
  }
  return error_of(code);
}

std::expected<void, OsError> LocalPipeConnection::write_all(std::string_view bytes) {
  if (!state_) return not_open();
  while (!bytes.empty()) {
    auto written =
        transfer(*state_, Transfer::Write, const_cast<char*>(bytes.data()), bytes.size(), std::nullopt);
    if (!written) {
      if (written.error() == ERROR_OPERATION_ABORTED) {
        return std::unexpected(OsError(ErrorKind::BrokenPipe, "pipe connection was shut down"));
      }
      return error_of(written.error());
    }
    bytes.remove_prefix(*written);
  }
  return {};
}

std::expected<void, OsError> LocalPipeConnection::set_read_timeout(std::optional<Duration> timeout) {
  if (!state_) return not_open();
  std::lock_guard lock(state_->mutex);
  state_->read_timeout = timeout;
  return {};
}

void LocalPipeConnection::shut_down() {
  if (!state_) return;
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.shut) return;
  s.shut = true;
  ::CancelIoEx(s.handle.get(), nullptr);
  s.idle.wait(lock, [&] { return s.in_flight == 0; });
  // Closing (not disconnecting) lets the peer read what is still in the pipe
  // before it sees the end.
  s.handle.reset();
}

std::expected<LocalPipeConnection, OsError> connect_local_pipe(const std::filesystem::path& path) {
  auto name = pipe_name(path);
  if (!name) return std::unexpected(name.error());
  const auto deadline = std::chrono::steady_clock::now() + busy_wait_limit;
  for (;;) {
    // Identification only: a server may learn who we are, never act as us.
    HANDLE pipe =
        ::CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      return LocalPipeConnection(std::make_unique<LocalPipeConnection::State>(UniqueHandle(pipe)));
    }
    if (::GetLastError() != ERROR_PIPE_BUSY) return last_error();
    // Every instance has its client: wait for the server to offer the next.
    const Duration left = deadline - std::chrono::steady_clock::now();
    if (left <= Duration::zero()) {
      return std::unexpected(OsError(ErrorKind::TimedOut, "no instance of the pipe became free"));
    }
    if (!::WaitNamedPipeW(name->c_str(), timeout_ms(left)) && ::GetLastError() != ERROR_SEM_TIMEOUT) {
      return last_error();
    }
  }
}

// ---- LocalPipeServer

struct LocalPipeServer::State {
  std::filesystem::path path;
  std::wstring name;
  std::wstring descriptor;  // SDDL text
  UniqueHandle listening;   // the instance offered to the next client
  UniqueHandle stop_event;
  std::atomic<bool> stopped{false};
};

LocalPipeServer::LocalPipeServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
LocalPipeServer::~LocalPipeServer() = default;
LocalPipeServer::LocalPipeServer(LocalPipeServer&&) noexcept = default;
LocalPipeServer& LocalPipeServer::operator=(LocalPipeServer&&) noexcept = default;

const std::filesystem::path& LocalPipeServer::path() const { return state_->path; }

std::expected<LocalPipeServer, OsError> LocalPipeServer::create(const std::filesystem::path& path) {
  auto name = pipe_name(path);
  if (!name) return std::unexpected(name.error());
  auto state = std::make_unique<State>();
  state->stop_event = new_event();
  if (!state->stop_event) return last_error();
  auto descriptor = own_user_only_descriptor();
  if (!descriptor) return std::unexpected(descriptor.error());
  state->descriptor = std::move(*descriptor);
  auto first = create_instance(*name, state->descriptor, true);
  if (!first) return std::unexpected(first.error());
  state->listening = std::move(*first);
  state->path = path;
  state->name = std::move(*name);
  return LocalPipeServer(std::move(state));
}

std::expected<std::optional<AcceptedPipe>, OsError> LocalPipeServer::accept() {
  State& s = *state_;
  for (;;) {
    if (s.stopped.load()) return std::nullopt;
    // An earlier accept could not offer a new instance.
    if (!s.listening)
      return std::unexpected(OsError(ErrorKind::BrokenPipe, "pipe server has no instance left"));
    const UniqueHandle event = new_event();
    if (!event) return last_error();
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD code = ::ConnectNamedPipe(s.listening.get(), &overlapped) ? ERROR_SUCCESS : ::GetLastError();
    if (code == ERROR_IO_PENDING) {
      const HANDLE waits[] = {overlapped.hEvent, s.stop_event.get()};
      const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0) ::CancelIoEx(s.listening.get(), &overlapped);
      DWORD unused = 0;
      code = ::GetOverlappedResult(s.listening.get(), &overlapped, &unused, TRUE) ? ERROR_SUCCESS
                                                                                  : ::GetLastError();
    }
    if (s.stopped.load()) return std::nullopt;
    // A client that connected before we asked is as good as a new one.
    if (code == ERROR_PIPE_CONNECTED) code = ERROR_SUCCESS;
    if (code == ERROR_NO_DATA) {
      // It came and went before we took it: offer the instance again.
      ::DisconnectNamedPipe(s.listening.get());
      continue;
    }
    if (code != ERROR_SUCCESS) return error_of(code);

    UniqueHandle connected = std::move(s.listening);
    // The next client's instance exists before this one is served; without
    // it no one can connect any more, and this client is dropped.
    auto next = create_instance(s.name, s.descriptor, false);
    if (!next) return std::unexpected(next.error());
    s.listening = std::move(*next);

    // A client that is gone before it could be named is handed over
    // unnamed: the caller closes it and goes on accepting.
    PeerIdentity peer;
    if (ULONG pid = 0; ::GetNamedPipeClientProcessId(connected.get(), &pid)) {
      peer = {.pid = static_cast<ProcessId>(pid),
              .same_user = runs_as_this_user(static_cast<ProcessId>(pid))};
    }
    return AcceptedPipe{
        LocalPipeConnection(std::make_unique<LocalPipeConnection::State>(std::move(connected))), peer};
  }
}

void LocalPipeServer::stop() {
  State& s = *state_;
  if (s.stopped.exchange(true)) return;
  ::SetEvent(s.stop_event.get());
}

}  // namespace tavrin::platform
