#include "launcher/services/panic_hooks.h"

#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "crash/build_id.h"
#include "crash/native_stack.h"
#include "launcher/services/log.h"

namespace tavrin::launcher::services {
namespace {

struct GameVersionSlot {
  std::mutex mutex;
  std::optional<std::string> version;
};

GameVersionSlot& game_version_slot() {
  static auto* slot = new GameVersionSlot;
  return *slot;
}

// None also when the slot is busy: the crashing thread may be its holder.
std::optional<std::string> last_game_version() {
  GameVersionSlot& slot = game_version_slot();
  std::unique_lock lock(slot.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return slot.version;
}

// Runs the flush on a helper thread so a stuck export cannot hold the crash
// longer than the limit; a helper that cannot start means no flush.
void flush_with_limit(const std::shared_ptr<CrashTelemetry>& telemetry) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  try {
    std::thread([telemetry, done] {
      try {
        telemetry->flush();
      } catch (...) {
      }
      done->set_value();
    }).detach();
  } catch (...) {
    return;
  }
  finished.wait_for(crash_telemetry_flush_limit);
}

}  // namespace

crash::PanicHook make_log_hook() {
  return [](const crash::PanicInfo& info) {
    if (!core::enabled(core::Level::Error, log_target)) return;
    core::log_event(core::Level::Error, log_target, "panic: {}", redact_foreign_text(info.to_string()));
  };
}

crash::PanicHook make_crash_hook(crash::PanicHook previous, std::shared_ptr<CrashTelemetry> telemetry) {
  if (!telemetry) return previous;
  return [previous = std::move(previous), telemetry = std::move(telemetry)](const crash::PanicInfo& info) {
    if (previous) previous(info);
    telemetry->count_crash();
    if (core::enabled(core::Level::Error, telemetry_target)) {
      // The message alone is foreign: a key in it must not take the location.
      const std::string message =
          redact_foreign_text(info.message.value_or("")) + " at " + redact_home_paths(info.location_text());
      const std::string stack = crash::capture_native_stack();
      auto event = core::log_event(core::Level::Error, telemetry_target, "launcher crashed");
      event.field("event.name", "tavrin.client.crash")
          .field("exception.type", crash_exception_type.view())
          .field("build.guid", crash::executable_build_id());
      if (auto version = last_game_version()) event.field("game.version", std::move(*version));
      event.field("exception.message", message).field("exception.stacktrace", redact_home_paths(stack));
    }
    if (!telemetry->on_export_thread()) flush_with_limit(telemetry);
  };
}

void install_panic_hooks(std::shared_ptr<LogWriter> log_writer, std::shared_ptr<CrashTelemetry> telemetry) {
  crash::set_panic_hook(make_log_hook());
  if (telemetry) crash::set_panic_hook(make_crash_hook(crash::take_panic_hook(), std::move(telemetry)));
  crash::PanicHook hook = crash::take_panic_hook();
  crash::set_panic_hook(
      [hook = std::move(hook), log_writer = std::move(log_writer)](const crash::PanicInfo& info) {
        hook(info);
        if (log_writer) log_writer->flush(panic_log_flush_limit);
      });
}

void record_last_game_version(std::optional<std::string> version) {
  GameVersionSlot& slot = game_version_slot();
  std::lock_guard lock(slot.mutex);
  slot.version = std::move(version);
}

}  // namespace tavrin::launcher::services
