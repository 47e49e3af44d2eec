/*
 * Funnels panics into run_panic, which prints a line, runs the hook and aborts. Explicit panics,
 * escaped exceptions and the terminate handler differ only in the PanicInfo they build. Beside
 * that, a locked count of running threads is kept: spawn_thread raises it before it starts a
 * thread, and waiters watch it through a condition variable.
 */
#include "crash/panic.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/thread_name.h"

namespace tavrin::crash {
namespace {

struct HookSlot {
  std::mutex mutex;
  std::shared_ptr<const PanicHook> hook;
};

// Never destroyed: a thread may panic while statics are being torn down.
HookSlot& hook_slot() {
  static HookSlot* slot = new HookSlot;
  return *slot;
}

thread_local std::string thread_name;
thread_local bool panicking = false;

std::string current_thread_name() { return thread_name.empty() ? std::string("<unnamed>") : thread_name; }

[[noreturn]] void run_panic(PanicInfo info) {
  const std::string line = info.to_string() + "\n";
  std::fputs(line.c_str(), stderr);
  // The line is already printed by now, so a panic inside the hook is still reported before the
  // process ends.
  if (panicking) {
    std::fputs("thread panicked while processing a panic; aborting\n", stderr);
    std::abort();
  }
  panicking = true;
  std::fflush(stderr);

  // A shared copy is taken under the lock and called outside it. The hook may therefore set or
  // take the hook itself without a deadlock, and replacing it from another thread does not destroy
  // it while it runs.
  std::shared_ptr<const PanicHook> hook;
  {
    HookSlot& slot = hook_slot();
    std::lock_guard lock(slot.mutex);
    hook = slot.hook;
  }
  if (hook && *hook) {
    try {
      (*hook)(info);
    } catch (...) {
      // The process ends below whatever the hook did.
    }
  }
  std::abort();
}

[[noreturn]] void on_terminate() {
  if (std::current_exception()) detail::panic_with_current_exception();
  run_panic(PanicInfo{"terminate called without an active exception", std::nullopt, current_thread_name()});
}

}  // namespace

std::string PanicInfo::location_text() const {
  if (!location) return "<unknown>";
  return location->file + ":" + std::to_string(location->line) + ":" + std::to_string(location->column);
}

std::string PanicInfo::to_string() const {
  std::string text = "thread '" + thread_name + "' panicked at " + location_text();
  if (message) text += ": " + *message;
  return text;
}

void set_panic_hook(PanicHook hook) {
  auto next = hook ? std::make_shared<const PanicHook>(std::move(hook)) : nullptr;
  HookSlot& slot = hook_slot();
  std::lock_guard lock(slot.mutex);
  slot.hook = std::move(next);
}

PanicHook take_panic_hook() {
  HookSlot& slot = hook_slot();
  std::lock_guard lock(slot.mutex);
  auto taken = std::exchange(slot.hook, nullptr);
  // Copied rather than moved out, since a panicking thread may hold the same hook.
  return taken ? *taken : PanicHook();
}

void panic(std::string_view message, std::source_location where) {
  run_panic(PanicInfo{std::string(message), PanicLocation{where.file_name(), where.line(), where.column()},
                      current_thread_name()});
}

void install_panic_handling() {
  detail::name_current_thread("main");
  std::set_terminate(on_terminate);
}

namespace {

struct Census {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
};

// Never destroyed: a thread may end after the statics went.
Census& census() {
  static Census* const kept = new Census;
  return *kept;
}

}  // namespace

std::size_t running_threads() {
  std::lock_guard lock(census().mutex);
  return census().running;
}

bool wait_for_running_threads(std::size_t count, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(census().mutex);
  // The condition is tested before any waiting, so a count that is already low enough gives true
  // even after the deadline.
  return census().changed.wait_until(lock, deadline, [&] { return census().running <= count; });
}

namespace detail {

void thread_started() {
  std::lock_guard lock(census().mutex);
  ++census().running;
}

void thread_ended() {
  Census& counted = census();
  {
    std::lock_guard lock(counted.mutex);
    // Lowered under the lock so that a waiter cannot miss the change between its test and its
    // sleep.
    --counted.running;
  }
  counted.changed.notify_all();
}

void name_current_thread(std::string name) {
  // The OS name only helps debuggers; the panic report keeps the whole name.
  (void)platform::set_current_thread_name(name);
  thread_name = std::move(name);
}

// Must be called while an exception is being handled: the bare throw raises it again to learn its
// type, and with none active it would call std::terminate.
void panic_with_current_exception() {
  std::optional<std::string> message;
  try {
    throw;
  } catch (const std::exception& error) {
    message = error.what();
  } catch (...) {
    // Not text: the report says so by carrying no message.
  }
  run_panic(PanicInfo{std::move(message), std::nullopt, current_thread_name()});
}

}  // namespace detail
}  // namespace tavrin::crash
