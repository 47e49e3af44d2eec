// tavrin-probe: a small child program for the Windows tests.
//   tavrin-probe args ARG...    writes each argument as it arrived, one a line
//   tavrin-probe env NAME...    writes each variable's value, or "<unset>"
//   tavrin-probe hold PATH      opens PATH the way many Windows programs do,
//                               sharing reading and writing but not deletion,
//                               writes "held" and keeps it open until its
//                               standard input ends
//   tavrin-probe delete PATH    opens PATH sharing everything, deletes it, so
//                               that its deletion is pending while the handle
//                               is open, writes "held" and keeps it open until
//                               its standard input ends
//   tavrin-probe pipe PATH      connects to the local pipe PATH, sends
//                               "hello\n" and writes the line it gets back
//   tavrin-probe wait           writes "waiting" and then nothing more until
//                               its standard input ends
// Output goes through the standard output handle, UTF-8, lines ending "\n".
#include <windows.h>

#include <string>
#include <vector>

#include "platform/local_pipe.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "platform/wide_text_win.h"

namespace {

void say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD wrote = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &wrote,
              nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = tavrin::platform::program_arguments(argc, argv);
  if (arguments.size() < 2) return 2;
  const std::string& mode = arguments[1];
  if (mode == "args") {
    for (std::size_t i = 2; i < arguments.size(); ++i) say(arguments[i]);
    return 0;
  }
  if (mode == "env") {
    for (std::size_t i = 2; i < arguments.size(); ++i) {
      auto name = tavrin::platform::to_wide(arguments[i]);
      if (!name) return 2;
      std::wstring value(32767, L'\0');
      DWORD n = ::GetEnvironmentVariableW(name->c_str(), value.data(), static_cast<DWORD>(value.size()));
      say(n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND
              ? "<unset>"
              : tavrin::platform::from_wide(std::wstring_view(value.data(), n)));
    }
    return 0;
  }
  if ((mode == "hold" || mode == "delete") && arguments.size() == 3) {
    auto path = tavrin::platform::to_wide(arguments[2]);
    if (!path) return 2;
    const bool deleting = mode == "delete";
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (deleting ? FILE_SHARE_DELETE : 0);
    HANDLE file = ::CreateFileW(path->c_str(), GENERIC_READ | (deleting ? DELETE : 0), share, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    FILE_DISPOSITION_INFO dispose{.DeleteFile = TRUE};
    if (deleting && !::SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose))
      return 4;
    say("held");
    char buffer[64];
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    ::CloseHandle(file);
    return 0;
  }
  if (mode == "wait") {
    say("waiting");
    char buffer[64];
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    return 0;
  }
  if (mode == "pipe" && arguments.size() == 3) {
    auto pipe = tavrin::platform::connect_local_pipe(tavrin::platform::path_from_utf8(arguments[2]));
    if (!pipe) return 3;
    if (!pipe->write_all("hello\n")) return 4;
    std::string line;
    char c = 0;
    while (!line.ends_with('\n')) {
      auto n = pipe->read_some(std::span(&c, 1));
      if (!n || *n == 0) return 5;
      line += c;
    }
    line.pop_back();
    say(line);
    return 0;
  }
  return 2;
}
