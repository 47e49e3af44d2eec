/*
 * Takes one reserved start to a registered, running game, and routes what the game and its token
 * broker say back to the launcher. launch_game builds one output sink first and hands copies to
 * the status context, the exit watcher and the starter, so broker troubles and game lines pass
 * through the same line handler. It then makes broker, pipe, stop signal, watcher and process in
 * that order. An error at one of these steps leaves through one local function that gives back the
 * hold and the start in flight. The hold passes to the watcher only with the final handover.
 */
#include "core/game/game_launch.h"

#include <atomic>

#include "core/base/uuid.h"
#include "core/json/record.h"
#include "crash/panic.h"

namespace tavrin::core::game {
namespace {

constexpr StaticText telemetry_target = "tavrin_start::services::telemetry";
constexpr StaticText game_target = "tavrin_start::services::game";

// Everything after the prefix must parse as a JSON string: `TAVRIN_PANIC "boom"` gives boom,
// `TAVRIN_FAILURE not a string` gives none.
std::optional<std::string> json_string_after(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  auto text = json::from_json<std::string>(line.substr(prefix.size()));
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Makes the account's broker: one refresh before any game may use it.
std::expected<std::shared_ptr<TokenBroker>, LaunchError> make_broker(const LaunchRequest& request,
                                                                     const StatusContext& context) {
  // The callback copies the context, because the broker is shared with later games and can outlive
  // the launch that made it.
  auto broker = std::make_shared<TokenBroker>(
      request.session, request.accounts, request.clock, request.jitter,
      [context](const BrokerStatus& status) { forward_game_event(context, status); });
  auto refreshed = broker->refresh_game_token();
  if (!refreshed) return std::unexpected(LaunchError(refreshed.error()));
  // Rejected, or nothing to refresh with: either way the player must sign in again.
  if (*refreshed != RefreshOutcome::Refreshed)
    return std::unexpected(LaunchError(AuthError(AuthError::Expired{})));
  // Started only after a successful refresh, so a broker given up above never gets its thread.
  start_token_broker(broker);
  return broker;
}

}  // namespace

// One instance can serve every launch, since the default LaunchShell has no state.
std::shared_ptr<LaunchShell> quiet_shell() {
  static const auto shell = std::make_shared<LaunchShell>();
  return shell;
}

void forward_game_event(const StatusContext& context, const BrokerStatus& status) {
  // An empty sink skips only the text; the status is still queued below.
  if (const auto* trouble = std::get_if<BrokerStatus::Trouble>(&status.value)) {
    if (context.sink) context.sink(game_stderr_stream, trouble->trouble->text());
  }
  context.events.send(SessionEvent{context.account, context.account_name, status});
}

std::optional<GraphicsReport> game_graphics_report(std::string_view line) {
  if (!line.starts_with(graphics_report_prefix)) return std::nullopt;
  auto report = parse_graphics_report(line.substr(graphics_report_prefix.size()));
  if (!report) return std::nullopt;
  return std::move(*report);
}

std::string game_graphics_telemetry(const GraphicsReport& report) {
  std::string text = report.api.value_or("unknown");
  // Needs both the flag and a requested API: with the flag set but no requested name there is
  // nothing to fall back from, and the text shows the API alone.
  if (report.fallback.value_or(false) && report.requested)
    text += " (fallback from " + *report.requested + ")";
  return text + ", " + report.adapter + ", driver " + report.driver + " " + report.driver_info;
}

// The checks are independent and none consumes the line. A report line that does not parse changes
// nothing in the report, and is still relayed at the end.
void handle_game_output_line(GameReportState& report, const GameOutputSink& relay, LaunchShell& shell,
                             std::uint8_t stream, std::string_view line) {
  if (line.starts_with(session_line_prefix))
    record_last_game_session(std::string(line.substr(session_line_prefix.size())));
  if (auto graphics = game_graphics_report(line)) {
    // The summary and the game version are taken first, because the last step of this block moves
    // the report away.
    std::string summary = game_graphics_telemetry(*graphics);
    log_event(Level::Info, game_target, "game graphics: {}", summary)
        .field("event.name", "tavrin.launcher.game_graphics");
    shell.record_game_version(graphics->game_version);
    record_game_graphics(std::move(summary));
    report.set_graphics(std::move(*graphics));
  }
  if (auto failure = json_string_after(line, failure_line_prefix)) report.record_failure(std::move(*failure));
  if (auto panic = json_string_after(line, panic_line_prefix)) report.record_panic(std::move(*panic));
  if (relay) relay(stream, line);
}

// Neither report nor shell may be null, as both are dereferenced for every line; an empty relay is
// allowed.
GameOutputSink game_output_sink(std::shared_ptr<GameReportState> report, GameOutputSink relay,
                                std::shared_ptr<LaunchShell> shell) {
  return [report = std::move(report), relay = std::move(relay), shell = std::move(shell)](
             std::uint8_t stream, std::string_view line) {
    handle_game_output_line(*report, relay, *shell, stream, line);
  };
}

// The request must hold a reservation and a shell, because both are dereferenced before anything
// is checked.
std::expected<OneShotReceiver<GameExit>, LaunchFailure> launch_game(LaunchRequest request) {
  LaunchShell& shell = *request.shell;
  GameOutputSink sink = game_output_sink(request.report, request.relay, request.shell);
  StatusContext context{request.hold->account(), request.session.display_name, sink, request.events};

  // Every failure from here ends the hold and the start in flight.
  auto fail = [&](LaunchError error) -> std::unexpected<LaunchFailure> {
    // Moving out of the optional leaves it engaged with a moved-from hold, hence the reset. Use
    // fail only while the hold is still here, and return its result at once.
    HoldEnd end = end_game_session_hold(std::move(*request.hold));
    request.hold.reset();
    request.instances.finish_instance_start();
    // The account has no live session left: its sign-in is what failed.
    if (end.ticket && !end.last_session) error = LaunchError(AuthError(AuthError::Expired{}));
    return std::unexpected(LaunchFailure{std::move(error), std::move(end)});
  };

  auto broker = request.sessions.claim_broker(*request.hold, [&] { return make_broker(request, context); });
  if (!broker) return fail(broker.error());
  shell.use_game_token_provider(*broker);

  auto ipc = request.pipe_folder.empty() ? create_ipc_server(request.ipc)
                                         : create_ipc_server_in(request.pipe_folder, request.ipc);
  if (!ipc) {
    // The player only learns that the game could not start; the log says why
    // (a pipe folder refused as not private, for one).
    log_event(Level::Warn, game_target, "game pipe could not be made: {}", ipc.error().text());
    return fail(ipc.error());
  }
  // The first refresh may have taken long, so a quit that began meanwhile is noticed here, before
  // a thread or a process exists. Returning destroys the pipe server.
  if (request.instances.is_closing()) return fail(StartError(StartError::Quitting{}));

  auto quit = platform::StopSignal::create();
  if (!quit) return fail(quit.error());
  auto stop = std::make_shared<platform::StopSignal>(std::move(*quit));
  // The first channel tells the watcher which game to watch, the second carries the exit to the
  // caller. The watcher is spawned before the game, so a thread that cannot be made never leaves a
  // game unwatched.
  auto [handover, started] = one_shot<StartedGame>();
  auto [exit_sender, exit_receiver] = one_shot<GameExit>();
  ExitWatch watch{std::move(started), std::move(exit_sender), request.instances,
                  request.instance,   request.requested_api,  sink,
                  request.report,     request.clock,          stop};
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto watcher = crash::spawn_thread("game-wait", [watch = std::move(watch), ended]() mutable {
    watch_game_exit(std::move(watch));
    ended->store(true);
  });
  if (!watcher) return fail(watcher.error());
  // The watcher lives as long as the game, owning all it touches, or until
  // the quit stops and joins it.
  request.instances.keep_exit_watcher(std::move(*watcher), std::move(stop), std::move(ended));

  // The watcher already runs from here on. An early return destroys handover unsent, so it never
  // receives a game.
  auto session_id = new_uuid();
  if (!session_id) return fail(session_id.error());
  Span span(Level::Info, "tavrin.telemetry", "tavrin.launcher.launch_game",
            {{"tavrin.session_id", *session_id}});
  log_event(Level::Info, telemetry_target, "launching game")
      .field("event.name", "tavrin.launcher.game_launch")
      .field("gpu.requested_backend",
             request.requested_api ? wire_name(*request.requested_api) : std::string_view());

  std::vector<std::pair<std::string, std::string>> extra{
      {"TAVRIN_SESSION_ID", *session_id},
      {"TAVRIN_LAUNCHER_VERSION", request.launcher.version},
      {"TAVRIN_LAUNCHER_BUILD", request.launcher.build},
  };
  if (auto traceparent = shell.traceparent(span.data()))
    extra.emplace_back("TRACEPARENT", std::move(*traceparent));
  extra.emplace_back("TAVRIN_LOCALE", wire_name(request.language));
  // The game gets the API to use, while the telemetry above records the one the player asked for;
  // they may differ, such as vulkan here and dx12 there.
  extra.emplace_back("WGPU_BACKEND", wire_name(request.api));

  auto process = request.starter(request.server, ipc->pipe_name, ipc->nonce, extra, sink);
  if (!process) return fail(process.error());

  auto slot = std::make_shared<RuntimeSlot>();
  // Serving needs the process id, so it waits for the game; the pipe had to exist earlier because
  // its name and nonce go to the starter.
  slot->put(start_ipc_server(std::move(*ipc), process->id(), *broker));
  request.instances.register_instance(request.instance, slot);
  // Sent last: a game may exit at once, and its instance must be registered before the watcher can
  // deal with that. The hold goes along, so fail can no longer be used.
  handover.send(StartedGame{std::move(*process), std::move(slot), std::move(*request.hold)});
  return std::move(exit_receiver);
}

}  // namespace tavrin::core::game
