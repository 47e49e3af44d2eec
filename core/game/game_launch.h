// The launcher-side start of one game instance, and the two callbacks
// through which a running game talks to the user interface: the broker's
// status sink (forward_game_event) and the handler of the game's output
// lines, which picks out its report lines.
//
// launch_game, in order: claims the account's token broker (making it with a
// first refresh only for the account's first game; later games share it),
// creates the game's pipe server, checks the quit flag, starts the exit
// watcher "game-wait", draws the session id, builds the game's environment,
// has the game started, serves the pipe to that process and registers the
// instance. From then on the instance ends only through its exit watcher or
// the quit path.
//
// Guarantees:
// - A failed launch leaves no game, no pipe server and no instance; it has
//   released its session hold and its in-flight start, and hands back the
//   hold's end for the panel to finish as after an exit.
// - No registry lock is held during the first refresh or the game start.
// - Broker statuses reach the panel's queue in order and are never dropped.
// The parts of the launcher shell it calls (telemetry token provider, trace
// context, the crash reports' game version) go through LaunchShell; its
// default does nothing.
//
// Lifetime rule: a game may outlive the window, the panel and every caller.
// The threads that live as long as the game ("game-wait", the two
// "game-output" readers, "game-reaper", "token-refresh"), or until the
// quit's close of the sessions stops and joins them, therefore own what
// they touch: the shell hooks, the output relay, the report state, the
// clock and the event queue are held by shared pointer or by value, never
// borrowed. Whatever a relay or shell captures, it must own the same way.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/events/events.h"
#include "core/game/account_link.h"
#include "core/game/channel.h"
#include "core/game/exit_watch.h"
#include "core/game/game_process.h"
#include "core/game/game_report.h"
#include "core/game/game_sessions.h"
#include "core/game/ipc_server.h"
#include "core/game/launch_error.h"
#include "core/game/preferences.h"
#include "core/game/token_broker.h"

namespace tavrin::core::game {

inline constexpr std::string_view session_line_prefix = "TAVRIN_SESSION ";
inline constexpr std::string_view failure_line_prefix = "TAVRIN_FAILURE ";
inline constexpr std::string_view panic_line_prefix = "TAVRIN_PANIC ";

// The launcher shell as the launch sees it.
class LaunchShell {
 public:
  virtual ~LaunchShell() = default;
  // Telemetry export reads the playing account's token from this broker.
  virtual void use_game_token_provider(const std::shared_ptr<TokenBroker>&) {}
  // The W3C trace context of the launch span, when it has a valid one.
  virtual std::optional<std::string> traceparent(const SpanRef&) { return std::nullopt; }
  // Crash reports carry the game version the game reported last.
  virtual void record_game_version(const std::optional<std::string>&) {}
};

// A shell that does nothing (never freed).
std::shared_ptr<LaunchShell> quiet_shell();

// What the panel's broker-event loop receives.
struct SessionEvent {
  std::string account;       // the subject of the account whose broker spoke
  std::string account_name;  // its display name, for the player
  BrokerStatus status;
};
using SessionEvents = Queue<SessionEvent>;
// The game panel's name for it.
using BrokerEvent = SessionEvent;

struct StatusContext {
  std::string account;
  std::string account_name;
  GameOutputSink sink;
  SessionEvents events;
};

// The broker's status sink: a trouble's text goes into the game's relayed
// output too; every status is queued for the panel.
void forward_game_event(const StatusContext& context, const BrokerStatus& status);

// The GraphicsReport of a "TAVRIN_GRAPHICS " line; none for any other line
// or one that does not parse.
std::optional<GraphicsReport> game_graphics_report(std::string_view line);
// "vulkan (fallback from dx12), Adapter, driver 1.2 info".
std::string game_graphics_telemetry(const GraphicsReport& report);

// Reads the report lines of one line of the game's output, then passes the
// line on to `relay` unchanged.
void handle_game_output_line(GameReportState& report, const GameOutputSink& relay, LaunchShell& shell,
                             std::uint8_t stream, std::string_view line);
// The instance's output sink: every line through handle_game_output_line.
GameOutputSink game_output_sink(std::shared_ptr<GameReportState> report, GameOutputSink relay,
                                std::shared_ptr<LaunchShell> shell);

// Starts the installed game: start_game with the panel's installation.
using GameStarter = std::function<std::expected<GameProcess, InstallError>(
    const patch::Server& server, std::string_view pipe_name, std::string_view nonce,
    const std::vector<std::pair<std::string, std::string>>& extra, GameOutputSink sink)>;

// The launcher's own identity, handed to the game.
struct LauncherIdentity {
  std::string version;  // "2026.11.11-1+cbd5ab69"
  std::string build;    // "cbd5ab69945a"
};

struct LaunchRequest {
  std::uint64_t instance = 0;
  // The reservation (reserve_game_start): the hold and one start in flight.
  std::optional<SessionHold> hold;
  GameSessions sessions;
  GameInstances instances;
  // Used only when the account's broker is made here.
  AccountSession session;
  std::shared_ptr<AccountLink> accounts;

  patch::Server server;
  GameStarter starter;
  // The relay of the game's lines into the log and the panel's output list.
  GameOutputSink relay;
  std::shared_ptr<GameReportState> report;
  SessionEvents events;
  Language language = Language::En;
  GraphicsApi api = GraphicsApi::Dx12;
  std::optional<GraphicsApi> requested_api;  // as the player set it, for telemetry

  LauncherIdentity launcher;
  std::shared_ptr<LaunchShell> shell = quiet_shell();
  std::shared_ptr<platform::Clock> clock = platform::shared_real_clock();
  JitterSource jitter = refresh_jitter;
  IpcOptions ipc;
  // The pipe folder; the user's private one when empty.
  std::filesystem::path pipe_folder;
};

struct LaunchFailure {
  LaunchError error;
  HoldEnd end;  // finish it as after an exit
};

// See above. Success: the game process exists; exactly one GameExit follows
// on the returned receiver.
std::expected<OneShotReceiver<GameExit>, LaunchFailure> launch_game(LaunchRequest request);

}  // namespace tavrin::core::game
