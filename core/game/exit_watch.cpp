/*
 * Turns the way a game process ended into a reason, and runs the watcher that waits for that end
 * and closes the session after it. An exit status becomes a 32-bit code, the code becomes an
 * ExitInfo, and that one ExitInfo feeds the summary line, the diagnostics text and the log event.
 * Between the last two steps a panic noted in the game's report may still replace the reason. The
 * watcher writes its records first, then shuts down the runtime, ends the hold and removes the
 * instance, and sends the GameExit last.
 */
#include "core/game/exit_watch.h"

#include <fmt/format.h>
#include <signal.h>

#include <array>
#include <utility>

#include "core/events/events.h"

namespace tavrin::core::game {
namespace {

constexpr StaticText telemetry_target = "tavrin_start::services::telemetry";
constexpr StaticText game_target = "tavrin_start::services::game";
// The top bit is set, so the classifier sees a negative code without a name. Signal 10 gives
// 0xE000000A: Failed, or LauncherClosed during a quit.
constexpr std::uint32_t unnamed_signal_base = 0xE0000000;

struct NamedCode {
  std::uint32_t code;
  std::string_view name;
};

// An entry here decides more than the text: exit_code_name calls a named code a Crash, except
// control_c_exit. It looks up negative codes only, so an entry below 0x80000000 would have no
// effect there. Keep the array size exact, since a spare element would be a zero code with an
// empty name.
constexpr std::array<NamedCode, 14> named_codes = {{
    {0x80000003, "BREAKPOINT"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000017, "NO_MEMORY"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000094, "INTEGER_DIVIDE_BY_ZERO"},
    {0xC0000096, "PRIVILEGED_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
    {0xC0000135, "DLL_NOT_FOUND"},
    {0xC0000139, "ENTRYPOINT_NOT_FOUND"},
    {control_c_exit, "CONTROL_C_EXIT"},
    {0xC0000142, "DLL_INIT_FAILED"},
    {0xC0000374, "HEAP_CORRUPTION"},
    {0xC0000409, "STACK_BUFFER_OVERRUN"},
}};

struct SignalCode {
  int signal;
  std::uint32_t code;
};

// Each code used here is also in named_codes. The faults therefore end as Crash, and the four
// signals that share control_c_exit as Killed or, during a quit, LauncherClosed.
constexpr std::array<SignalCode, 10> signal_codes = {{
    {SIGSEGV, 0xC0000005},
    {SIGBUS, 0xC0000006},
    {SIGILL, 0xC000001D},
    {SIGFPE, 0xC0000094},
    {SIGABRT, 0xC0000409},
    {SIGTRAP, 0x80000003},
    {SIGKILL, control_c_exit},
    {SIGTERM, control_c_exit},
    {SIGINT, control_c_exit},
    {SIGHUP, control_c_exit},
}};

double seconds_of(platform::Duration duration) { return std::chrono::duration<double>(duration).count(); }

// Cuts fractions off, so 42.9 s gives 42. A negative duration becomes 0, as the unsigned
// conversion would turn it into a huge number.
std::uint64_t whole_seconds(platform::Duration duration) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

void log_exit(const ExitInfo& info, platform::Duration duration, const GameReportState::Snapshot& report,
              const std::optional<GraphicsApi>& requested) {
  bool normal = info.reason == ExitReason::Normal;
  auto event = log_event(normal ? Level::Info : Level::Warn, telemetry_target, "{}",
                         normal ? "game closed" : "game exited unexpectedly");
  event.field("event.name", "tavrin.launcher.game_exit");
  if (report.graphics && report.graphics->game_version)
    event.field("game.version", *report.graphics->game_version);
  // Missing values are still written, as an empty string or as "unknown" for the backend; only
  // game.version is left out.
  event.field("exit_code", info.code_text)
      .field("exit_name", info.name.value_or(""))
      .field("exit_cause", exit_reason_name(info.reason))
      .field("session_seconds", whole_seconds(duration))
      .field("gpu.requested_backend", requested ? wire_name(*requested) : std::string_view())
      .field("gpu.backend",
             report.graphics && report.graphics->api ? std::string_view(*report.graphics->api) : "unknown")
      .field("gpu.name", report.graphics ? std::string_view(report.graphics->adapter) : std::string_view())
      .field("gpu.driver",
             report.graphics ? report.graphics->driver + " " + report.graphics->driver_info : std::string());
}

}  // namespace

std::string_view exit_reason_name(ExitReason reason) {
  // Without a default case, compilers can warn when a new reason is not handled here.
  switch (reason) {
    case ExitReason::Normal:
      return "normal";
    case ExitReason::Panic:
      return "panic";
    case ExitReason::DeviceLost:
      return "device_lost";
    case ExitReason::Crash:
      return "crash";
    case ExitReason::Killed:
      return "killed";
    case ExitReason::LauncherClosed:
      return "launcher_closed";
    case ExitReason::Failed:
      break;
  }
  return "failed";
}

std::optional<std::string_view> exit_status_name(std::uint32_t code) {
  for (const auto& named : named_codes) {
    if (named.code == code) return named.name;
  }
  return std::nullopt;
}

// The sign of the code picks the branch: 0xC0000005 is -1073741819 and is shown in hex, while 1
// stays decimal. Quitting changes only Killed and an otherwise unexplained Failed into
// LauncherClosed; a crash, a panic or a lost device keeps its reason. Without a code the result is
// Failed even during a quit.
ExitInfo exit_code_name(std::optional<std::uint32_t> exit_code, bool quitting) {
  if (!exit_code) return {"unknown", std::nullopt, std::nullopt, ExitReason::Failed};
  auto code = static_cast<std::int32_t>(*exit_code);
  if (code < 0) {
    ExitInfo info{fmt::format("0x{:08X}", *exit_code), code, exit_status_name(*exit_code),
                  ExitReason::Failed};
    // Must come before the name check: CONTROL_C_EXIT has a name too and would count as a Crash.
    if (*exit_code == control_c_exit) {
      info.reason = quitting ? ExitReason::LauncherClosed : ExitReason::Killed;
    } else if (info.name) {
      info.reason = ExitReason::Crash;
    } else if (quitting) {
      info.reason = ExitReason::LauncherClosed;
    }
    return info;
  }
  // Non-negative: BREAKPOINT and the rest are all negative, so no name here.
  ExitInfo info{std::to_string(code), code, std::nullopt, ExitReason::Failed};
  if (code == 0) {
    info.reason = ExitReason::Normal;
  } else if (code == device_lost_exit_code) {
    info.reason = ExitReason::DeviceLost;
  } else if (code == panic_exit_code) {
    info.reason = ExitReason::Panic;
  } else if (quitting) {
    info.reason = ExitReason::LauncherClosed;
  }
  return info;
}

// An exit code wins over a signal. A status with neither is treated as signal 0, which is not in
// the table, and gives 0xE0000000.
std::uint32_t posix_exit_code(const platform::ExitStatus& status) {
  if (status.code) return static_cast<std::uint32_t>(*status.code);
  int signal = status.signal.value_or(0);
  for (const auto& entry : signal_codes) {
    if (entry.signal == signal) return entry.code;
  }
  return unnamed_signal_base + static_cast<std::uint32_t>(signal);
}

std::string exit_summary_line(const ExitInfo& info, platform::Duration duration,
                              const std::optional<std::string>& failure) {
  return fmt::format("game exit: exit_code={} name={} reason={} session_seconds={:.3f} detail={}",
                     info.code_text, info.name.value_or("none"), exit_reason_name(info.reason),
                     seconds_of(duration), failure.value_or("none"));
}

std::string exit_diagnostics_text(const ExitInfo& info, platform::Duration duration) {
  std::string name = info.name ? " " + std::string(*info.name) : "";
  return fmt::format("exit code {}{}, {}, after {} s", info.code_text, name, exit_reason_name(info.reason),
                     whole_seconds(duration));
}

// Needs clock and quit to be set; sink and report may be empty. The watch is taken by value, so an
// early return destroys the exit sender and its receiver learns that no GameExit will come.
void watch_game_exit(ExitWatch watch) {
  auto started = watch.started.receive();
  // No game: the launch failed and has cleaned up itself.
  if (!started) return;
  // The session time counts from the hand-over of the started game.
  const auto began = watch.clock->steady_now();
  auto watched = reap_game_process(started->process, *watch.quit);
  // Three outcomes are possible: an error, a value holding no status because the quit came first,
  // or the exit status.
  if (watched && !*watched) {
    log_event(Level::Info, game_target, "the launcher quits while the game runs: its exit is not watched");
    // The quit has shut the runtime down and stopped the broker; the hold
    // goes with `started`.
    return;
  }
  const std::expected<platform::ExitStatus, platform::OsError> waited =
      watched ? std::expected<platform::ExitStatus, platform::OsError>(**watched)
              : std::unexpected(watched.error());
  const auto duration = watch.clock->steady_now() - began;

  std::optional<std::uint32_t> code;
  // After a failed wait the code stays empty, which is classified as "unknown" and Failed.
  if (waited) code = posix_exit_code(*waited);
  ExitInfo info = exit_code_name(code, watch.instances.is_closing());
  auto report = watch.report ? watch.report->snapshot() : GameReportState::Snapshot{};
  // A game that panics may die with another code: an abort, 0xC0000409, would be a Crash but is
  // reported as Panic. Exit code 0 stays Normal whatever the report says.
  if (report.panicked && info.reason != ExitReason::Normal) info.reason = ExitReason::Panic;

  if (watch.sink) watch.sink(game_stderr_stream, exit_summary_line(info, duration, report.failure));
  record_game_ended(exit_diagnostics_text(info, duration));
  log_exit(info, duration, report, watch.requested_api);

  if (started->runtime) shut_down_runtime(*started->runtime);
  HoldEnd end = end_game_session_hold(std::move(started->hold));
  watch.instances.remove_instance(watch.instance);

  // Carries the mapped code, so a death by SIGSEGV arrives as 0xC0000005. The reason, with a panic
  // taken from the report, is not part of it.
  std::expected<std::uint32_t, platform::OsError> status =
      waited ? std::expected<std::uint32_t, platform::OsError>(*code) : std::unexpected(waited.error());
  // A panel that is gone loses only this notice: everything is cleaned up.
  watch.exit.send(GameExit{std::move(end.ticket), std::move(end.last_session), std::move(status), duration});
}

}  // namespace tavrin::core::game
