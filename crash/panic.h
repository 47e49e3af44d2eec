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

#include <concepts>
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

namespace detail {
// The calling thread's name for panic reports (and the OS, cut to its limit).
void name_current_thread(std::string name);
// Ends the process as a panic with the exception being handled.
[[noreturn]] void panic_with_current_exception();
}  // namespace detail

// Starts a named thread whose escaping exception becomes a panic carrying the
// thread's name. The body takes a std::stop_token or nothing. Fails only when
// the system cannot start a thread.
template <typename Body>
requires std::invocable<Body&, std::stop_token> || std::invocable<Body&>
    std::expected<std::jthread, platform::OsError> spawn_thread(std::string name, Body body) {
  try {
    return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token stop) mutable {
      detail::name_current_thread(std::move(name));
      try {
        if constexpr (std::invocable<Body&, std::stop_token>) {
          std::invoke(body, std::move(stop));
        } else {
          std::invoke(body);
        }
      } catch (...) {
        detail::panic_with_current_exception();
      }
    });
  } catch (const std::system_error& error) {
    return std::unexpected(platform::OsError::from_code(error.code().value()));
  }
}

}  // namespace tavrin::crash
