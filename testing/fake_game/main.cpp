// tavrin-fake-game: stands in for the game in the launch tests.
//
// It runs a script of actions, one per line (or one per argument when given
// arguments other than --list-adapters). The script comes from a file beside
// its executable: fake-game.txt for a normal start, fake-game-adapters.txt
// when run with the single argument --list-adapters. Actions:
//   read-nonce          read the first line of standard input; print
//                       "nonce <line>" and "stdin <eof|more>"
//   env NAME            print "env NAME=<value>" or "env NAME unset"
//   require-unset NAME  exit 3 when NAME is set
//   pwd                 print "pwd <working folder>"
//   connect             connect to the pipe in TAVRIN_LAUNCHER_IPC; print
//                       "connected" or "connect-failed"
//   hello               send the hello with the nonce read before
//   get-token           send get_token, then as read-reply
//   ask-token           send get_token without waiting for the answer
//   read-reply          print "reply <line>", or "reply-closed" at its end
//   session             read-nonce, connect, hello and get-token printing no
//                       secret: "session ready" once a token came back, else
//                       "session failed: <why>"
//   print TEXT          print TEXT on standard output
//   eprint TEXT         print TEXT on standard error
//   flood N             write N lines of 100 bytes on standard output
//   sleep MS            sleep
//   hang                sleep until killed
//   wait-file PATH      sleep until the file PATH exists
//   touch PATH          create the empty file PATH
//   exit CODE           exit with CODE
//   signal NAME         die by SEGV, ABRT, KILL, TERM, INT, BUS, ILL or FPE
//   cat FILE            copy FILE (beside the executable) to standard output
//   umask               print "umask" and the process's umask in four octal
//                       digits ("umask 0022")
//   fds                 print "fds" and the numbers of the descriptors this
//                       process holds, ascending ("fds 0 1 2")
// At the end of the script it exits 0.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_pipe.h"
#include "platform/process.h"
#include "platform/system_paths.h"

namespace {

using tavrin::platform::LocalPipeConnection;

struct Game {
  std::filesystem::path folder;
  std::string nonce;
  std::optional<LocalPipeConnection> pipe;
  std::string pending;

  void out(const std::string& line) { std::cout << line << std::endl; }

  void send(const std::string& text) {
    if (!pipe || !pipe->write_all(text)) out("send-failed");
  }

  // The next line from the pipe, or nothing at its end.
  std::optional<std::string> next_reply() {
    for (;;) {
      auto end = pending.find('\n');
      if (end != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return line;
      }
      char buffer[4096];
      auto n = pipe ? pipe->read_some(buffer) : std::expected<std::size_t, tavrin::platform::OsError>(0);
      if (!n || *n == 0) return std::nullopt;
      pending.append(buffer, *n);
    }
  }

  void read_reply() {
    auto line = next_reply();
    out(line ? "reply " + *line : "reply-closed");
  }

  bool connect() {
    const char* path = std::getenv("TAVRIN_LAUNCHER_IPC");
    if (path == nullptr) return false;
    auto connected = tavrin::platform::connect_local_pipe(path);
    if (!connected) return false;
    pipe = std::move(*connected);
    return true;
  }

  void hello() { send(R"({"type":"hello","nonce":")" + nonce + "\"}\n"); }

  void get_token() {
    send(R"({"type":"get_token"})"
         "\n");
  }

  // The game's opening as a player would run it, printing no secret.
  void session() {
    read_nonce(false);
    if (!connect()) return out("session failed: no pipe");
    hello();
    get_token();
    const auto reply = next_reply();
    out(reply && reply->starts_with(R"({"type":"token")") ? "session ready" : "session failed: no token");
  }

  void read_nonce(bool show = true) {
    auto input = tavrin::platform::take_standard_input();
    std::string line;
    char c = 0;
    std::span<std::byte> one(reinterpret_cast<std::byte*>(&c), 1);
    for (;;) {
      auto n = input.read(one);
      if (!n || *n == 0 || c == '\n') break;
      line += c;
    }
    nonce = line;
    auto more = input.read(one);
    if (!show) return;
    out("nonce " + line);
    out(std::string("stdin ") + (more && *more == 0 ? "eof" : "more"));
  }

  // What /proc/self/fd lists, less the descriptor that reads the listing.
  static std::string open_descriptors() {
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return "fds unreadable";
    std::vector<int> numbers;
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != ::dirfd(listing)) numbers.push_back(fd);
    }
    ::closedir(listing);
    std::ranges::sort(numbers);
    std::string text = "fds";
    for (int fd : numbers) text += " " + std::to_string(fd);
    return text;
  }

  [[noreturn]] static void die_by(const std::string& name) {
    static const std::map<std::string, int> signals = {
        {"SEGV", SIGSEGV}, {"ABRT", SIGABRT}, {"KILL", SIGKILL}, {"TERM", SIGTERM},
        {"INT", SIGINT},   {"BUS", SIGBUS},   {"ILL", SIGILL},   {"FPE", SIGFPE}};
    auto it = signals.find(name);
    int number = it == signals.end() ? SIGUSR1 : it->second;
    std::cout.flush();
    // The sanitizers catch some of these; the game under test must die by them.
    ::signal(number, SIG_DFL);
    ::raise(number);
    std::_Exit(99);
  }

  void run(const std::string& action) {
    std::istringstream words(action);
    std::string verb;
    words >> verb;
    std::string rest;
    std::getline(words >> std::ws, rest);
    if (verb == "read-nonce") {
      read_nonce();
    } else if (verb == "env") {
      const char* value = std::getenv(rest.c_str());
      out(value ? "env " + rest + "=" + value : "env " + rest + " unset");
    } else if (verb == "require-unset") {
      if (std::getenv(rest.c_str())) std::exit(3);
    } else if (verb == "pwd") {
      out("pwd " + std::filesystem::current_path().string());
    } else if (verb == "connect") {
      out(connect() ? "connected" : "connect-failed");
    } else if (verb == "hello") {
      hello();
    } else if (verb == "get-token") {
      get_token();
      read_reply();
    } else if (verb == "ask-token") {
      get_token();
    } else if (verb == "session") {
      session();
    } else if (verb == "read-reply") {
      read_reply();
    } else if (verb == "print") {
      out(rest);
    } else if (verb == "eprint") {
      std::cerr << rest << std::endl;
    } else if (verb == "flood") {
      std::string line(99, 'x');
      for (unsigned long i = 0, n = std::stoul(rest); i < n; ++i) std::cout << line << '\n';
      std::cout.flush();
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(rest)));
    } else if (verb == "hang") {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    } else if (verb == "wait-file") {
      while (!std::filesystem::exists(rest)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (verb == "touch") {
      std::ofstream created(rest);
    } else if (verb == "exit") {
      std::cout.flush();
      std::_Exit(static_cast<int>(std::stoul(rest)));
    } else if (verb == "signal") {
      die_by(rest);
    } else if (verb == "umask") {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      char digits[8];
      std::snprintf(digits, sizeof digits, "%04o", static_cast<unsigned>(mask));
      out(std::string("umask ") + digits);
    } else if (verb == "fds") {
      out(open_descriptors());
    } else if (verb == "cat") {
      std::ifstream file(folder / rest, std::ios::binary);
      std::cout << file.rdbuf() << std::flush;
    } else if (!verb.empty()) {
      out("unknown-action " + verb);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  auto exe = tavrin::platform::current_exe();
  if (!exe) return 2;
  Game game{.folder = exe->parent_path()};
  std::vector<std::string> script;
  bool listing = argc == 2 && std::string(argv[1]) == "--list-adapters";
  if (argc > 1 && !listing) {
    script.assign(argv + 1, argv + argc);
  } else {
    std::ifstream file(game.folder / (listing ? "fake-game-adapters.txt" : "fake-game.txt"));
    for (std::string line; std::getline(file, line);) script.push_back(line);
  }
  for (const auto& action : script) game.run(action);
  std::cout.flush();
  return 0;
}
