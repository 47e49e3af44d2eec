// The launcher's panic hooks: a panic counts as a crash and must leave a trace.
//
// The log hook writes one ERROR line "panic: ..." whose text (an exception's
// message, anything the failing code put there) is cleaned as every text
// the launcher did not write itself (redact_foreign_text: credentials,
// e-mail addresses and the home folder hidden). When
// telemetry is on, the crash hook runs the log hook first, counts the crash,
// writes the "launcher crashed" event (to the log file and, through the log
// layers, to the collector) with the native stack and the build id, and
// pushes telemetry out. Last, the log writer writes out what it holds, so the
// lines are on disk before the process aborts.
//
// The hooks never deadlock a crashing process: each wait is bounded, the
// telemetry flush is skipped on a telemetry export thread (it would wait for
// itself), and no lock that the crashing code may hold is waited for (the
// last game version is read only when its lock is free).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/events/events.h"
#include "crash/panic.h"
#include "launcher/services/log_writer.h"

namespace tavrin::launcher::services {

// What the crash hook needs of telemetry; the telemetry set-up implements it.
// Called on the panicking thread: count_crash() and on_export_thread() must
// not block; flush() may, the hook waits for it at most
// crash_telemetry_flush_limit.
class CrashTelemetry {
 public:
  virtual ~CrashTelemetry() = default;
  // Adds 1 to tavrin.client.crashes with its attributes.
  virtual void count_crash() = 0;
  // True on the telemetry export threads.
  virtual bool on_export_thread() const = 0;
  // Asks the trace, log and meter providers to export what they hold.
  virtual void flush() = 0;
};

// Names the crash as a panic of the C++ program in crash events.
inline constexpr core::StaticText crash_exception_type = "cpp.panic";
inline constexpr std::chrono::seconds crash_telemetry_flush_limit{2};
inline constexpr std::chrono::seconds panic_log_flush_limit{1};

crash::PanicHook make_log_hook();
// Runs `previous` (the log hook), then reports the crash to telemetry
// (just `previous` without telemetry).
crash::PanicHook make_crash_hook(crash::PanicHook previous, std::shared_ptr<CrashTelemetry> telemetry);

// Installs the log hook, and the crash hook over it when telemetry is given;
// every panic then ends by writing out the log. Once, at start-up.
void install_panic_hooks(std::shared_ptr<LogWriter> log_writer, std::shared_ptr<CrashTelemetry> telemetry);

// The version the running game reported last; crash events carry it. None
// clears it (a report without a game version).
void record_last_game_version(std::optional<std::string> version);

}  // namespace tavrin::launcher::services
