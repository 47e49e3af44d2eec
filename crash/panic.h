// Fatal errors ("panics") and the hook that reports them.
//
// A panic ends the process. It is either an explicit call of panic() where
// the program cannot go on (a broken invariant), or an exception that escapes
// a thread started with spawn_thread(), or escapes main or any other thread
// (through the terminate handler of install_panic_handling()). Each panic
// prints one line on standard error, runs the installed hook once on the
// panicking thread, and aborts.
//
// Guarantees:
//   - The hook sees the message (when the payload was text), the source
//     location (explicit panics) and the name of the panicking thread.
//   - A hook that throws is cut short; the process still aborts.
//   - A panic on a thread that is already panicking (inside the hook) aborts
//     at once, without running the hook again.
// Not guaranteed: when two threads panic at once, both hooks start and the
// first to finish ends the process.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <source_location>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os_error.h"

namespace tavrin::crash {

struct PanicLocation {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct PanicInfo {
  // The payload when it is text: panic()'s message or an exception's what().
  std::optional<std::string> message;
  // Where panic() was called; none for exceptions.
  std::optional<PanicLocation> location;
  // "main", the name given to spawn_thread(), or "<unnamed>".
  std::string thread_name;

  // "file:line:column", or "<unknown>" without a location.
  std::string location_text() const;
  // "thread 'name' panicked at file:line:column: message", one line.
  std::string to_string() const;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Replaces the hook; an empty hook means none.
void set_panic_hook(PanicHook hook);
// The installed hook, leaving none installed (to wrap it in a new one).
PanicHook take_panic_hook();

// Ends the process as a panic with this message.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Makes exceptions that escape any thread (or main) panics, and names the
// calling thread "main" in panic reports (the system keeps the program's
// name for the process on Linux). Call it first thing in main.
void install_panic_handling();

// The threads started with spawn_thread() whose body has not returned yet
// (its captures destroyed), joined or detached alike.
std::size_t running_threads();
// Waits until at most `count` of them run, or until `deadline`: false when
// more still run then.
bool wait_for_running_threads(std::size_t count, std::chrono::steady_clock::time_point deadline);

namespace detail {
// The calling thread's name for panic reports (and the OS, cut to its limit).
void name_current_thread(std::string name);
// The census of running_threads().
void thread_started();
void thread_ended();
// Ends the process as a panic with the exception being handled.
[[noreturn]] void panic_with_current_exception();
}  // namespace detail

// Starts a named thread whose escaping exception becomes a panic carrying the
// thread's name. The body takes a std::stop_token or nothing. Fails only when
// the system cannot start a thread. The thread counts in running_threads()
// until its body returned and what the body captured is destroyed.
template <typename Body>
requires std::invocable<Body&, std::stop_token> || std::invocable<Body&>
    std::expected<std::jthread, platform::OsError> spawn_thread(std::string name, Body body) {
  detail::thread_started();
  try {
    return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token stop) mutable {
      detail::name_current_thread(std::move(name));
      try {
        Body running = std::move(body);
        if constexpr (std::invocable<Body&, std::stop_token>) {
          std::invoke(running, std::move(stop));
        } else {
          std::invoke(running);
        }
      } catch (...) {
        detail::panic_with_current_exception();
      }
      detail::thread_ended();
    });
  } catch (const std::system_error& error) {
    detail::thread_ended();
    return std::unexpected(platform::OsError::from_code(error.code().value()));
  }
}

}  // namespace tavrin::crash
