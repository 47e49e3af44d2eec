// The end of a game: the exit watcher "game-wait" of one instance, and the
// classification of exit codes into reasons.
//
// The watcher is started before the game. It receives the started game over
// a hand-over channel (a closed channel means the launch failed: it then does
// nothing), waits for the game, classifies the exit, writes one summary line
// into the game's relayed output, logs the exit event, ends the game's pipe
// server, releases the account's session use (the last use stops the
// account's broker), removes the instance, and sends one GameExit. A quit
// that raises its stop while the game runs ends the watch: the game runs on,
// no GameExit is sent, and the quit has ended the session already.
//
// Exit codes are Windows ones. On POSIX a death by signal is first mapped to
// the Windows code of the same kind of death (posix_exit_code), so the
// classifier stays one pure function over 32-bit codes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/game/channel.h"
#include "core/game/game_process.h"
#include "core/game/game_report.h"
#include "core/game/game_sessions.h"
#include "core/game/preferences.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/stop_signal.h"

namespace tavrin::core::game {

enum class ExitReason : std::uint8_t { Normal, Panic, DeviceLost, Crash, Killed, LauncherClosed, Failed };

// "normal", "panic", "device_lost", "crash", "killed", "launcher_closed", "failed".
std::string_view exit_reason_name(ExitReason reason);

inline constexpr std::uint32_t control_c_exit = 0xC000013A;
inline constexpr std::int32_t panic_exit_code = 101;
inline constexpr std::int32_t device_lost_exit_code = 3;

struct ExitInfo {
  std::string code_text;  // "0xC0000005", "1", or "unknown"
  std::optional<std::int32_t> code;
  std::optional<std::string_view> name;  // "ACCESS_VIOLATION"...
  ExitReason reason = ExitReason::Failed;

  bool operator==(const ExitInfo&) const = default;
};

// The name of a Windows exit status this launcher knows, if any.
std::optional<std::string_view> exit_status_name(std::uint32_t code);

// Pure: the exit code (none when the wait failed) and whether the launcher
// is quitting.
ExitInfo exit_code_name(std::optional<std::uint32_t> exit_code, bool quitting);

// The Windows exit code for a POSIX exit: an exit code as it is; a signal by
// this table:
//   SIGSEGV -> 0xC0000005 ACCESS_VIOLATION     SIGBUS  -> 0xC0000006 IN_PAGE_ERROR
//   SIGILL  -> 0xC000001D ILLEGAL_INSTRUCTION  SIGFPE  -> 0xC0000094 INTEGER_DIVIDE_BY_ZERO
//   SIGABRT -> 0xC0000409 STACK_BUFFER_OVERRUN SIGTRAP -> 0x80000003 BREAKPOINT
//   SIGKILL, SIGTERM, SIGINT, SIGHUP -> 0xC000013A CONTROL_C_EXIT
//   any other signal N -> 0xE0000000 + N (the customer range: unnamed, never
//   equal to a system code).
std::uint32_t posix_exit_code(const platform::ExitStatus& status);

// The one record sent when an instance's game has ended.
struct GameExit {
  // Present when this ended the account's last game: hand it to
  // remove_game_session once the outcome is shown.
  std::optional<ClosingTicket> ticket;
  std::optional<AccountSession> last_session;
  std::expected<std::uint32_t, platform::OsError> status;
  platform::Duration duration{};
};

// What the launch hands to the watcher once the game runs.
struct StartedGame {
  GameProcess process;
  std::shared_ptr<RuntimeSlot> runtime;
  SessionHold hold;
};

struct ExitWatch {
  OneShotReceiver<StartedGame> started;
  OneShotSender<GameExit> exit;
  GameInstances instances;
  std::uint64_t instance = 0;
  std::optional<GraphicsApi> requested_api;
  GameOutputSink sink;
  std::shared_ptr<GameReportState> report;
  std::shared_ptr<const platform::MonotonicClock> clock = platform::shared_real_clock();
  std::shared_ptr<const platform::StopSignal> quit;  // raised by the quit
};

// The body of "game-wait".
void watch_game_exit(ExitWatch watch);

// "game exit: exit_code=... name=... reason=... session_seconds=12.500 detail=...".
std::string exit_summary_line(const ExitInfo& info, platform::Duration duration,
                              const std::optional<std::string>& failure);
// "exit code 0xC0000005 ACCESS_VIOLATION, crash, after 42 s".
std::string exit_diagnostics_text(const ExitInfo& info, platform::Duration duration);

}  // namespace tavrin::core::game
