#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cwctype>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "platform/native_handle_win.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/stop_signal.h"
#include "platform/system_call_win.h"
#include "platform/wide_text_win.h"

namespace tavrin::platform {
namespace {

// A quick exit code that no program of ours uses for itself.
constexpr UINT killed_exit_code = 137;
// Wine (a player's Windows launcher on Linux or a handheld) now and then
// fails a process creation with "internal error" while other processes
// start; nothing was created, so the call is simply made again.
constexpr int create_process_attempts = 4;
constexpr DWORD create_process_pause_ms = 25;
constexpr DWORD output_pipe_buffer_bytes = 64 * 1024;

void close_native(NativeHandle& h) {
  if (h >= 0) ::CloseHandle(handle_of(std::exchange(h, invalid_native_handle)));
}

// One argument as the C runtime's and CommandLineToArgvW's parser read it
// back: quoted when it is empty or holds a blank or a quote; backslashes
// doubled only where a quote follows them.
void append_quoted(std::wstring& line, std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring upper(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = static_cast<wchar_t>(std::towupper(c));
  return out;
}

// NAME=value entries of this process's environment, the hidden "=C:" ones included.
std::vector<std::wstring> own_environment() {
  std::vector<std::wstring> out;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return out;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
    out.emplace_back(entry);
  ::FreeEnvironmentStringsW(block);
  return out;
}

std::wstring_view name_of(std::wstring_view entry) {
  // A hidden per-drive entry starts with '=': its name runs to the second one.
  const auto equals = entry.find(L'=', entry.starts_with(L'=') ? 1 : 0);
  return entry.substr(0, equals);
}

// The child's environment block: the inherited one less the removed names,
// plus the set ones, sorted by name without regard to case as Windows keeps it.
std::expected<std::wstring, OsError> environment_block(const Command& command) {
  auto valid_name = [](std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos;
  };
  std::vector<std::wstring> dropped;
  for (const auto& name : command.remove_environment) {
    if (!valid_name(name))
      return std::unexpected(OsError(ErrorKind::InvalidInput, "invalid environment variable name"));
    auto w = to_wide(name);
    if (!w) return std::unexpected(OsError(ErrorKind::InvalidInput, "invalid environment variable name"));
    dropped.push_back(upper(*w));
  }
  std::vector<std::pair<std::wstring, std::wstring>> set;
  for (const auto& [name, value] : command.set_environment) {
    if (!valid_name(name))
      return std::unexpected(OsError(ErrorKind::InvalidInput, "invalid environment variable name"));
    auto w_name = to_wide(name);
    if (!w_name)
      return std::unexpected(OsError(ErrorKind::InvalidInput, "invalid environment variable name"));
    auto w_value = to_wide(value);
    if (!w_value) return std::unexpected(w_value.error());
    // A name set twice keeps its last value.
    std::erase_if(set, [&](const auto& s) { return upper(s.first) == upper(*w_name); });
    set.emplace_back(std::move(*w_name), std::move(*w_value));
  }
  for (const auto& [name, value] : set) dropped.push_back(upper(name));

  std::vector<std::wstring> entries;
  for (auto& entry : own_environment()) {
    const auto key = upper(name_of(entry));
    if (std::find(dropped.begin(), dropped.end(), key) == dropped.end()) entries.push_back(std::move(entry));
  }
  for (const auto& [name, value] : set) entries.push_back(name + L"=" + value);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return upper(name_of(a)) < upper(name_of(b)); });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// A pipe for a child's output, as CreatePipe makes one (a named pipe of one
// instance under a name nobody can guess, its writing end opened at once),
// except that the parent's reading end is overlapped, so that a read waiting
// on it can be cut short (PipeReader::read_unless). Neither end is
// inheritable.
std::expected<std::pair<HANDLE, HANDLE>, OsError> make_output_pipe() {
  static std::atomic<std::uint32_t> made{0};
  auto unique = random_alphanumeric(16);
  if (!unique) return std::unexpected(unique.error());
  const std::wstring name = L"\\\\.\\pipe\\tavrin-output-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++made) + L"-" + std::wstring(unique->begin(), unique->end());
  UniqueHandle read_end(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      output_pipe_buffer_bytes, output_pipe_buffer_bytes, 0, nullptr));
  if (!read_end) return last_error();
  HANDLE write_end =
      ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (write_end == INVALID_HANDLE_VALUE) return last_error();
  return std::pair{read_end.release(), write_end};
}

// The child's end of one standard stream, inheritable; the parent's end of a
// pipe, not inheritable, goes to `parent_end`.
std::expected<HANDLE, OsError> child_stream(Stdio how, DWORD standard, bool child_reads,
                                            NativeHandle& parent_end) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto null_device = [&]() -> std::expected<HANDLE, OsError> {
    HANDLE h = ::CreateFileW(L"NUL", child_reads ? GENERIC_READ : GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    return h;
  };
  switch (how) {
    case Stdio::Null:
      return null_device();
    case Stdio::Inherit: {
      HANDLE own = ::GetStdHandle(standard);
      if (own == nullptr || own == INVALID_HANDLE_VALUE) return null_device();
      HANDLE copy = nullptr;
      if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                             DUPLICATE_SAME_ACCESS)) {
        return last_error();
      }
      return copy;
    }
    case Stdio::Pipe: {
      // Neither end is inheritable at first; only the child's end is made so,
      // and only the child is handed it (the handle list below).
      HANDLE read_end = nullptr;
      HANDLE write_end = nullptr;
      if (child_reads) {
        if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) return last_error();
      } else {
        auto pipe = make_output_pipe();
        if (!pipe) return std::unexpected(pipe.error());
        std::tie(read_end, write_end) = *pipe;
      }
      HANDLE child = child_reads ? read_end : write_end;
      if (!::SetHandleInformation(child, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        auto error = OsError::last();
        ::CloseHandle(read_end);
        ::CloseHandle(write_end);
        return std::unexpected(error);
      }
      parent_end = native_of(child_reads ? write_end : read_end);
      return child;
    }
  }
  return null_device();
}

class AttributeList {
 public:
  std::expected<void, OsError> init(std::array<HANDLE, 3>& handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<std::byte[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return last_error();
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return last_error();
    }
    return {};
  }
  ~AttributeList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::unique_ptr<std::byte[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

// ---- Pipes

namespace {

// One read of a pipe, overlapped (a child's output) or not (the others: the
// call then returns once it is done). A wait that `stop` (when given) ends
// first cancels the read: Interrupted.
std::expected<std::size_t, OsError> read_pipe(HANDLE pipe, std::span<std::byte> buffer, HANDLE stop) {
  UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return last_error();
  OVERLAPPED overlapped{};
  overlapped.hEvent = done.get();
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!::ReadFile(pipe, buffer.data(), want, nullptr, &overlapped)) {
    const DWORD code = ::GetLastError();
    // The writing side has closed its end: the end of the input.
    if (code == ERROR_BROKEN_PIPE) return 0;
    if (code != ERROR_IO_PENDING) return std::unexpected(OsError::from_code(static_cast<int>(code)));
    if (stop != nullptr) {
      const HANDLE waits[] = {done.get(), stop};
      if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
        ::CancelIoEx(pipe, &overlapped);
    }
  }
  DWORD got = 0;
  if (!::GetOverlappedResult(pipe, &overlapped, &got, TRUE)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_BROKEN_PIPE) return 0;
    if (code == ERROR_OPERATION_ABORTED)
      return std::unexpected(OsError(ErrorKind::Interrupted, "the read was stopped"));
    return std::unexpected(OsError::from_code(static_cast<int>(code)));
  }
  return static_cast<std::size_t>(got);
}

}  // namespace

std::expected<std::size_t, OsError> PipeReader::read(std::span<std::byte> buffer) {
  if (fd_ < 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "the pipe is closed"));
  return read_pipe(handle_of(fd_), buffer, nullptr);
}

void PipeReader::close() { close_native(fd_); }

std::expected<void, OsError> PipeWriter::write_all(std::string_view bytes) {
  if (fd_ < 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "the pipe is closed"));
  while (!bytes.empty()) {
    DWORD wrote = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(handle_of(fd_), bytes.data(), want, &wrote, nullptr)) return last_error();
    bytes.remove_prefix(wrote);
  }
  return {};
}

void PipeWriter::close() { close_native(fd_); }

PipeReader take_standard_input() {
  HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return PipeReader();
  return PipeReader(native_of(h));
}

std::vector<std::string> program_arguments(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return out;
  for (int i = 0; i < count; ++i) out.push_back(from_wide(argv[i]));
  ::LocalFree(argv);
  return out;
}

void kill_current_process() {
  ::TerminateProcess(::GetCurrentProcess(), killed_exit_code);
  ::ExitProcess(killed_exit_code);  // never reached
}

ExitStatus killed_process_status() { return {.code = static_cast<int>(killed_exit_code)}; }

std::vector<std::string> environment_names() {
  std::vector<std::string> names;
  for (const auto& entry : own_environment()) {
    if (entry.starts_with(L'=')) continue;  // the hidden per-drive folders
    names.push_back(from_wide(name_of(entry)));
  }
  return names;
}

// ---- Process

Process::~Process() { close_native(handle_); }

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      handle_(std::exchange(other.handle_, invalid_native_handle)),
      status_(std::exchange(other.status_, std::nullopt)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    close_native(handle_);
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
  std::filesystem::path program = command.program;
  if (command.working_folder && program.is_relative()) {
    // The child starts in its own folder: a relative program path still
    // means the parent's folder.
    std::error_code ec;
    program = std::filesystem::absolute(program, ec);
    if (ec) return std::unexpected(OsError::from_code(ec.value()));
  }
  auto application = wide_path(program);
  if (!application) return std::unexpected(application.error());
  std::wstring line;
  append_quoted(line, program.native());
  for (const auto& argument : command.arguments) {
    auto w = to_wide(argument);
    if (!w) {
      return std::unexpected(OsError(
          ErrorKind::InvalidInput,
          "an argument " + std::string(argument.find('\0') == std::string::npos ? "is not valid UTF-8"
                                                                                : "contains a NUL byte")));
    }
    line += L' ';
    append_quoted(line, *w);
  }
  std::optional<std::wstring> folder;
  if (command.working_folder) {
    auto w = wide_path(*command.working_folder);
    if (!w) return std::unexpected(w.error());
    folder = std::move(*w);
  }
  auto environment = environment_block(command);
  if (!environment) return std::unexpected(environment.error());

  std::array<HANDLE, 3> child_ends{nullptr, nullptr, nullptr};
  std::array<NativeHandle, 3> parent_ends{invalid_native_handle, invalid_native_handle,
                                          invalid_native_handle};
  auto close_child_ends = [&] {
    for (HANDLE& h : child_ends) {
      if (h != nullptr) ::CloseHandle(std::exchange(h, nullptr));
    }
  };
  auto fail = [&](OsError error) -> std::expected<Process, OsError> {
    close_child_ends();
    for (auto& h : parent_ends) close_native(h);
    return std::unexpected(std::move(error));
  };
  const std::array<Stdio, 3> modes{command.input, command.output, command.error};
  const std::array<DWORD, 3> standard{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (std::size_t stream = 0; stream < 3; ++stream) {
    auto end = child_stream(modes[stream], standard[stream], stream == 0, parent_ends[stream]);
    if (!end) return fail(end.error());
    child_ends[stream] = *end;
  }

  // Only these three handles reach the child, whatever else is inheritable.
  AttributeList attributes;
  if (auto ready = attributes.init(child_ends); !ready) return fail(ready.error());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_ends[0];
  startup.StartupInfo.hStdOutput = child_ends[1];
  startup.StartupInfo.hStdError = child_ends[2];
  startup.lpAttributeList = attributes.get();

  PROCESS_INFORMATION info{};
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  // The program is named apart from the command line: no search along PATH
  // and no guessing where an unquoted path with blanks ends.
  BOOL started = FALSE;
  for (int attempt = 1; !started; ++attempt) {
    started = ::CreateProcessW(application->c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                               environment->data(), folder ? folder->c_str() : nullptr, &startup.StartupInfo,
                               &info);
    if (started) break;
    const DWORD code = ::GetLastError();
    if (code != ERROR_INTERNAL_ERROR || attempt == create_process_attempts) {
      return fail(OsError::from_code(static_cast<int>(code)));
    }
    ::Sleep(create_process_pause_ms);
  }
  close_child_ends();
  ::CloseHandle(info.hThread);
  return Process(static_cast<int>(info.dwProcessId), native_of(info.hProcess), PipeWriter(parent_ends[0]),
                 PipeReader(parent_ends[1]), PipeReader(parent_ends[2]));
}

namespace {

std::expected<ExitStatus, OsError> exit_status_of(HANDLE process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return last_error();
  return ExitStatus{.code = static_cast<int>(code)};
}

}  // namespace

std::expected<std::optional<ExitStatus>, OsError> Process::try_wait() {
  if (status_) return status_;
  if (handle_ < 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "no process to wait for"));
  DWORD rc = ::WaitForSingleObject(handle_of(handle_), 0);
  if (rc == WAIT_TIMEOUT) return std::optional<ExitStatus>();
  if (rc != WAIT_OBJECT_0) return last_error();
  auto status = exit_status_of(handle_of(handle_));
  if (!status) return std::unexpected(status.error());
  status_ = *status;
  return status_;
}

std::expected<ExitStatus, OsError> Process::wait() {
  if (status_) return *status_;
  if (handle_ < 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "no process to wait for"));
  // The child may be waiting for its input to end.
  input_.close();
  if (::WaitForSingleObject(handle_of(handle_), INFINITE) != WAIT_OBJECT_0) return last_error();
  auto status = exit_status_of(handle_of(handle_));
  if (!status) return std::unexpected(status.error());
  status_ = *status;
  return *status_;
}

std::expected<void, OsError> Process::terminate() {
  if (status_) return {};
  if (handle_ < 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "no process to terminate"));
  if (::TerminateProcess(handle_of(handle_), 1)) return {};
  auto error = OsError::last();
  // A child that has ended already refuses with "access denied".
  if (::WaitForSingleObject(handle_of(handle_), 0) == WAIT_OBJECT_0) return {};
  return std::unexpected(error);
}

// ---- Waits that a stop ends

std::expected<std::size_t, OsError> PipeReader::read_unless(std::span<std::byte> buffer,
                                                            const StopSignal& stop) {
  if (fd_ < 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "the pipe is closed"));
  // The stop wins over more to read: a writer that never pauses must not
  // keep the reader from stopping.
  if (stop.raised()) return std::unexpected(OsError(ErrorKind::Interrupted, "the read was stopped"));
  return read_pipe(handle_of(fd_), buffer, handle_of(stop.wait_handle()));
}

std::expected<std::optional<ExitStatus>, OsError> Process::wait_unless(const StopSignal& stop) {
  if (status_) return status_;
  if (handle_ < 0) return std::unexpected(OsError(ErrorKind::InvalidInput, "no process to wait for"));
  // The child may be waiting for its input to end.
  input_.close();
  // With both set the child's end comes first: its lower index wins.
  const HANDLE waits[] = {handle_of(handle_), handle_of(stop.wait_handle())};
  const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (woke == WAIT_OBJECT_0 + 1) return std::optional<ExitStatus>();
  if (woke != WAIT_OBJECT_0) return last_error();
  auto status = exit_status_of(handle_of(handle_));
  if (!status) return std::unexpected(status.error());
  status_ = *status;
  return status_;
}

}  // namespace tavrin::platform
