/*
 * Starts an installed game as a child process and keeps its files in place until the game has been
 * waited for. A start runs in a fixed order: world check, verification under the shared lock, pin,
 * spawn with the output readers, nonce, and only then does the GameProcess receive the guard made
 * of lock and pin. From there the guard leaves by a reap that releases it, by a dropped
 * GameProcess that passes it to a background thread, or by a stopped reap that moves it into a
 * process-wide store. The `reaped` flag keeps these paths from handling the same child twice.
 */
#include "core/game/game_process.h"

#include <array>
#include <chrono>
#include <mutex>

#include "core/events/events.h"
#include "core/net/http_fetch.h"
#include "crash/panic.h"
#include "platform/utf8.h"

namespace tavrin::core::game {
namespace {

constexpr StaticText installation_target = "tavrin_launcher_core::installation";
constexpr std::string_view otlp_variable_prefix = "TAVRIN_OTLP_";
// Variables meant for the launcher itself: a game that saw them could pass
// them on to a launcher it starts, or leak the telemetry settings.
constexpr std::array<std::string_view, 2> launcher_only_variables = {"TAVRIN_UPDATE_HEALTH",
                                                                     "TAVRIN_UPDATE_ROLLED_BACK"};

// Uses the steady clock, so a change of the wall clock cannot distort a duration. The cast
// truncates: 2.9 ms is reported as 2.
std::int64_t elapsed_ms(platform::SteadyTime since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(platform::real_clock().steady_now() - since)
      .count();
}

void log_validation(std::string_view stage, std::int64_t elapsed) {
  log_event(Level::Info, installation_target, "game metadata validation completed")
      .field("event.name", "tavrin.launcher.validation")
      .field("stage", stage)
      .field("elapsed_ms", elapsed);
}

// What a game that runs on unwatched must keep while the launcher lives: its
// guard, since releasing it would let an activation or clean-up pull the
// files from under the game; and the pipes of its output, since a game that
// writes into a pipe nobody holds is ended by the system.
struct KeptForRunningGames {
  // Guards both lists, since reaps and dropped processes may add to them from different threads.
  // The lists only grow.
  std::mutex mutex;
  std::vector<RunningGuard> guards;
  std::vector<std::shared_ptr<platform::PipeReader>> pipes;
};

// Holding a pointer instead of a plain static object means no destructor runs at exit, so the kept
// guards and pipes last until the process itself is gone. The first call creates the object, and
// C++ makes that initialisation thread-safe.
KeptForRunningGames& kept_until_exit() {
  static KeptForRunningGames* const kept = new KeptForRunningGames;  // never destroyed
  return *kept;
}

// Takes the guard by value, so the caller hands over ownership. The pin is told to stay before the
// guard is stored.
void keep_until_exit(RunningGuard guard) {
  guard.pin.keep();
  auto& kept = kept_until_exit();
  std::lock_guard lock(kept.mutex);
  kept.guards.push_back(std::move(guard));
}

void keep_until_exit(std::vector<std::shared_ptr<platform::PipeReader>> pipes) {
  auto& kept = kept_until_exit();
  std::lock_guard lock(kept.mutex);
  for (auto& pipe : pipes) kept.pipes.push_back(std::move(pipe));
}

bool server_is_startable(const patch::Server& server) {
  return server.availability == patch::Availability::Online && server.endpoint &&
         check_service_url(*server.endpoint) && !server.endpoint->query();
}

}  // namespace

std::expected<std::optional<CheckedGame>, InstallError> check_installed_game(
    const install::Installation& installation, const InstalledGameVerifier& verify) {
  auto game = install::resolve_installation_folder(installation.folder);
  if (!game) return std::unexpected(InstallError(game.error()));
  auto stored = install::read_generation_manifest(game->root, game->active);
  if (!stored) return std::unexpected(InstallError(stored.error()));
  // Having no active generation, or no stored manifest for it, is a normal "nothing installed" and
  // not an error. It also makes the dereferences below valid.
  if (!*stored || !game->active) return std::nullopt;
  auto verified = verify(installation, *game, **stored);
  if (!verified) return std::unexpected(verified.error());
  // Computed before the return statement, which moves `game` away.
  auto generation = game->root / install::generation_dir(game->active->slot);
  return CheckedGame{std::move(*game), std::move(*verified), std::move(generation)};
}

// Members are destroyed in reverse order, so the threads in `readers` are joined first, while the
// pipes, the stop signal and the child still exist. A jthread's own stop request does not end a
// reader here; only the end of the output, a read error or `stop_reading` does.
struct GameProcess::Inner {
  explicit Inner(platform::Process process) : child(std::move(process)) {}

  platform::Process child;
  bool reaped = false;
  std::optional<RunningGuard> guard;
  // Ends the readers of a game left running.
  std::shared_ptr<platform::StopSignal> stop_reading;
  std::vector<std::shared_ptr<platform::PipeReader>> pipes;  // what the readers read
  std::vector<std::jthread> readers;                         // stdout first; an empty entry did not start
};

namespace {

// Blocks until each reader has seen the end of its pipe or the raised stop signal. The joinable
// test allows for entries that hold no thread.
void join_readers(GameProcess::Inner& inner) {
  for (auto& reader : inner.readers) {
    if (reader.joinable()) reader.join();
  }
}

// After the wait: every output line handled, then the pin and the lock let go.
void end_reap(GameProcess::Inner& inner, bool waited) {
  if (waited) {
    join_readers(inner);
  } else if (inner.guard) {
    // A failed wait does not prove that the game has ended, so the pin must survive the reset
    // below, and the readers are not joined here because the output may still be open.
    inner.guard->pin.keep();
  }
  // RunningGuard declares `game` before `pin`, so this destroys the pin first and gives up the
  // shared lock after it.
  inner.guard.reset();
}

// The body of "game-reaper": wait, join the readers, then unpin and release.
void wait_game_process(std::unique_ptr<GameProcess::Inner> inner) {
  auto status = inner->child.wait();
  end_reap(*inner, status.has_value());
}

void reap_game_in_background(std::unique_ptr<GameProcess::Inner> inner) {
  // Ownership travels as a raw pointer so that a failed thread start, which discards the lambda,
  // does not destroy Inner with it. Exactly one side takes it back: the thread's lambda, or the
  // fallback below.
  auto* raw = inner.release();
  auto thread = crash::spawn_thread("game-reaper",
                                    [raw] { wait_game_process(std::unique_ptr<GameProcess::Inner>(raw)); });
  if (thread) {
    // The reaper lives as long as the game, which may outlive every owner here.
    thread->detach();
    return;
  }
  std::unique_ptr<GameProcess::Inner> kept(raw);
  if (kept->guard) keep_until_exit(std::move(*kept->guard));
  // The readers end with the game's output; nobody must wait for that here.
  for (auto& reader : kept->readers) {
    // Without the detach, destroying the jthread would join it and block the caller until the
    // game's output ends. A detached reader stays valid because its lambda shares ownership of the
    // pipe and the stop signal.
    if (reader.joinable()) reader.detach();
  }
}

}  // namespace

GameProcess::GameProcess(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}
// Moving leaves the source with a null `inner_`, which the destructor tests for. These members are
// defined here because destroying a unique_ptr<Inner> needs the complete type.
GameProcess::GameProcess(GameProcess&&) noexcept = default;

GameProcess::~GameProcess() {
  // Hands the wait to another thread, so dropping a running game does not block its owner until
  // the game ends.
  if (inner_ && !inner_->reaped) reap_game_in_background(std::move(inner_));
}

platform::ProcessId GameProcess::id() const { return inner_->child.id(); }

// ---- output

void read_game_output(platform::PipeReader& reader, const GameOutputSink& sink, std::uint8_t stream,
                      const platform::StopSignal* stop) {
  // The buffer only sets the size of one read. `piece` carries an unfinished line over from one
  // read to the next, so a line may span several buffers.
  std::array<std::byte, output_reader_buffer_bytes> buffer{};
  std::string piece;
  auto deliver = [&] {
    std::string_view text = piece;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    sink(stream, platform::replace_invalid_utf8(text));
    piece.clear();
  };
  for (;;) {
    auto n = stop ? reader.read_unless(buffer, *stop) : reader.read(buffer);
    // A read error, a raised stop and the end of the output all finish the loop the same way;
    // whatever is left in `piece` is still delivered afterwards.
    if (!n || *n == 0) break;
    for (std::size_t i = 0; i < *n; ++i) {
      char c = static_cast<char>(buffer[i]);
      piece += c;
      // Cuts at a line feed or at the size limit, whichever comes first, so output without line
      // feeds cannot grow `piece` without bound. 40,000 bytes and a line feed give pieces of
      // 16,384, 16,384 and 7,232. A line of exactly 16,384 bytes is delivered at once, and its
      // line feed then arrives as an empty piece.
      if (c == '\n' || piece.size() == max_output_piece_bytes) deliver();
    }
  }
  if (!piece.empty()) deliver();
}

// ---- start

void remove_launcher_variables(platform::Command& command) {
  for (auto name : launcher_only_variables) command.remove_environment.emplace_back(name);
  // Removal works by exact name, so the prefix has to be matched against the names in the
  // launcher's environment at this moment. TAVRIN_OTLP_ENDPOINT, for one, is caught this way.
  for (auto& name : platform::environment_names()) {
    if (name.starts_with(otlp_variable_prefix)) command.remove_environment.push_back(std::move(name));
  }
}

platform::Command set_game_environment(const std::filesystem::path& executable, const Url& endpoint,
                                       std::string_view server_name, std::string_view pipe_name,
                                       const std::optional<Url>& news_url,
                                       const std::vector<std::pair<std::string, std::string>>& extra) {
  platform::Command command{.program = executable};
  remove_launcher_variables(command);
  auto& env = command.set_environment;
  env.emplace_back("TAVRIN_SERVER_URL", endpoint.serialize());
  env.emplace_back("TAVRIN_SERVER_NAME", server_name);
  env.emplace_back("TAVRIN_LAUNCHER_IPC", pipe_name);
  if (news_url) env.emplace_back("TAVRIN_NEWS_URL", news_url->serialize());
  env.insert(env.end(), extra.begin(), extra.end());
  command.input = platform::Stdio::Pipe;
  command.output = platform::Stdio::Pipe;
  command.error = platform::Stdio::Pipe;
  return command;
}

std::expected<GameProcess, platform::OsError> spawn_game_process(const platform::Command& command,
                                                                 std::string_view nonce,
                                                                 GameOutputSink sink) {
  // Created before the child, so that a failure here leaves no process to clean up.
  auto stop_reading = platform::StopSignal::create();
  if (!stop_reading) return std::unexpected(stop_reading.error());
  auto child = platform::Process::start(command);
  if (!child) return std::unexpected(child.error());
  auto inner = std::make_unique<GameProcess::Inner>(std::move(*child));
  inner->stop_reading = std::make_shared<platform::StopSignal>(std::move(*stop_reading));

  // Order matters: ending the child closes its side of the pipes, which lets the readers already
  // started reach the end of the output; joining them before that could block for as long as the
  // game runs.
  auto abandon = [&](platform::OsError error) -> std::unexpected<platform::OsError> {
    (void)inner->child.terminate();
    (void)inner->child.wait();
    inner->reaped = true;
    join_readers(*inner);
    return std::unexpected(std::move(error));
  };

  for (std::uint8_t stream : {game_stdout_stream, game_stderr_stream}) {
    auto reader = stream == game_stdout_stream ? inner->child.take_output() : inner->child.take_error();
    // A stream the command did not ask to be piped has no reader, and that is not a failure.
    if (!reader) continue;
    auto pipe = std::make_shared<platform::PipeReader>(std::move(*reader));
    // Each lambda gets its own copy of the sink and shares the pipe and the stop signal, so a
    // reader does not depend on Inner staying alive.
    auto thread =
        crash::spawn_thread("game-output", [pipe, sink, stream, stop = inner->stop_reading]() mutable {
          read_game_output(*pipe, sink, stream, stop.get());
        });
    // An unread pipe would stall the game once it fills: no reader, no game.
    if (!thread) return abandon(thread.error());
    inner->pipes.push_back(std::move(pipe));
    inner->readers.push_back(std::move(*thread));
  }

  // The nonce is written only once the readers run, so a game that prints a lot before it reads
  // its input cannot stall on a full output pipe.
  auto input = inner->child.take_input();
  if (!input) return abandon(platform::OsError(platform::ErrorKind::BrokenPipe, "game stdin unavailable"));
  std::string line(nonce);
  line += '\n';
  if (auto written = input->write_all(line); !written) return abandon(written.error());
  // Closing the pipe gives the game an end of input right after the nonce line.
  input->close();
  return GameProcess(std::move(inner));
}

std::expected<GameProcess, InstallError> start_game(
    const install::Installation& installation, const InstalledGameVerifier& verify,
    const patch::Server& server, std::string_view pipe_name, std::string_view nonce,
    const std::vector<std::pair<std::string, std::string>>& extra, GameOutputSink sink) {
  // Tested before anything else, so a world that cannot be played costs no verification and
  // touches no installation file.
  if (!server_is_startable(server)) return std::unexpected(InstallError(InstallError::ServerUnavailable{}));
  const auto verification_started = platform::real_clock().steady_now();
  auto checked = check_installed_game(installation, verify);
  if (!checked) return std::unexpected(checked.error());
  if (!*checked) return std::unexpected(InstallError(InstallError::NotInstalled{}));
  // These names refer to the parts of `checked`, which holds the shared lock until `game` is moved
  // into the guard at the end.
  auto& [game, verified, generation] = **checked;
  const auto verification_ms = elapsed_ms(verification_started);
  log_validation("play", verification_ms);

  // Pinned before the spawn, so there is no moment at which the game runs from an unpinned
  // generation.
  auto pin = install::pin_running_generation(game);
  if (!pin) return std::unexpected(InstallError(pin.error()));
  platform::Command command = set_game_environment(verified.executable, *server.endpoint, server.name,
                                                   pipe_name, installation.news_url, extra);
  const auto spawn_started = platform::real_clock().steady_now();
  command.working_folder = generation;
  // A failed spawn drops the pin, which deletes its file.
  auto process = spawn_game_process(command, nonce, std::move(sink));
  if (!process) return std::unexpected(InstallError(InstallError::Launch{process.error()}));
  if (auto recorded = pin->record_process(process->id()); !recorded) {
    // The pin still keeps the generation while game.lock is shared; only a
    // launcher crash would now leave it to the one-minute stale rule.
    log_event(Level::Warn, installation_target, "could not record the game in its pin: {}",
              recorded.error().text());
  }
  log_event(Level::Info, installation_target, "game process started")
      .field("verification_ms", verification_ms)
      .field("spawn_ms", elapsed_ms(spawn_started));
  // Until here the lock and the pin are locals of this function; from now on they live and end
  // with the GameProcess.
  process->inner_->guard.emplace(RunningGuard{std::move(game), std::move(*pin)});
  return std::move(*process);
}

std::expected<std::optional<std::string>, InstallError> validate_installed_game(
    const install::Installation& installation, const InstalledGameVerifier& verify,
    const std::function<void(std::uint64_t, std::uint64_t)>& checked) {
  const auto started = platform::real_clock().steady_now();
  auto result = check_installed_game(installation, verify);
  if (!result) return std::unexpected(result.error());
  if (!*result) return std::nullopt;
  // Reached only after a successful check of an installed game. An empty callback is allowed and
  // skipped.
  if (checked) checked(1, 1);
  log_validation("startup", elapsed_ms(started));
  return (*result)->verified.version;
}

// ---- reap

namespace {

std::expected<void, platform::OsError> begin_reap(GameProcess::Inner& inner) {
  if (inner.reaped) {
    return std::unexpected(
        platform::OsError(platform::ErrorKind::Other, "game process has already been reaped"));
  }
  // Set before the wait, so even a failed wait uses up the one reap, and the destructor will not
  // start a second one.
  inner.reaped = true;
  return {};
}

}  // namespace

std::expected<platform::ExitStatus, platform::OsError> reap_game_process(GameProcess& game) {
  auto& inner = *game.inner_;
  if (auto begun = begin_reap(inner); !begun) return std::unexpected(begun.error());
  auto status = inner.child.wait();
  end_reap(inner, status.has_value());
  return status;
}

std::expected<std::optional<platform::ExitStatus>, platform::OsError> reap_game_process(
    GameProcess& game, const platform::StopSignal& stop) {
  auto& inner = *game.inner_;
  if (auto begun = begin_reap(inner); !begun) return std::unexpected(begun.error());
  auto status = inner.child.wait_unless(stop);
  // wait_unless has three results: an error, an empty value when the stop came first, and an exit
  // status. Only the empty one is handled here; the others go through end_reap as in the plain
  // reap.
  if (status && !*status) {
    // The game runs on, no longer watched: what it writes from now on is
    // not read, and its pipes and generation stay kept while this launcher
    // lives.
    inner.stop_reading->raise();
    // Must follow the raise, or the join would last as long as the game's output. The pipes are
    // moved only once no reader uses them.
    join_readers(inner);
    keep_until_exit(std::move(inner.pipes));
    if (inner.guard) keep_until_exit(std::move(*inner.guard));
    // Moving from the guard leaves the optional engaged, so it is emptied explicitly.
    inner.guard.reset();
    return status;
  }
  end_reap(inner, status.has_value());
  return status;
}

}  // namespace tavrin::core::game
