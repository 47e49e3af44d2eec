// The start of the installed game as a child process, and its release.
//
// start_game checks the chosen world, shares the installation's game.lock,
// verifies the active generation, pins it, starts the game executable in the
// generation folder with its environment, writes the session nonce as the one
// line of its standard input and closes it, and relays its standard output
// and standard error line by line to an output sink.
//
// Guarantees:
// - A game that started is always read: both output readers ("game-output")
//   run, or the start fails and the game is ended, waited for and unpinned.
//   So the game never blocks on a full output pipe.
// - While a GameProcess is not reaped, its generation stays pinned and
//   game.lock stays shared (no activation or clean-up under a running game).
// - A GameProcess dropped unreaped is waited for by a "game-reaper" thread
//   that then unpins and releases; if that thread cannot start, the lock and
//   the pin stay held until the launcher exits rather than be released under
//   a running game.
// - A reap that a stop ends (the launcher quits) leaves the game running:
//   its readers are stopped and joined, and its output pipes, the lock and
//   the pin stay held until the launcher exits (a game writing into a pipe
//   that nobody holds any more would be ended by the system).
// - The game does not inherit the launcher's own variables
//   (TAVRIN_UPDATE_HEALTH, TAVRIN_UPDATE_ROLLED_BACK, TAVRIN_OTLP_*).
// Everything here blocks; never call it on the GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/install_errors.h"
#include "core/install/installation.h"
#include "core/install/running_pin.h"
#include "core/net/url.h"
#include "core/patch/notes_and_servers.h"
#include "platform/process.h"
#include "platform/stop_signal.h"

namespace tavrin::core::game {

inline constexpr std::uint8_t game_stdout_stream = 1;
inline constexpr std::uint8_t game_stderr_stream = 2;
inline constexpr std::size_t output_reader_buffer_bytes = 8192;
inline constexpr std::size_t max_output_piece_bytes = 16384;

// Called once per output line, from two reader threads at once.
using GameOutputSink = std::function<void(std::uint8_t stream, std::string_view line)>;

// The verified installed release: its version and the game executable.
struct VerifiedGame {
  std::string version;
  std::filesystem::path executable;
};

// Verifies the stored root of the active generation (manifest.json and
// manifest.sig under the release key, no older than current.json's sequence)
// and finds its executable. The launcher passes verify_installed_game
// (installed_game.h); tests that need no signed release pass their own.
using InstalledGameVerifier = std::function<std::expected<VerifiedGame, InstallError>(
    const install::Installation& installation, const install::InstalledGame& game,
    const install::GenerationManifest& stored)>;

// The verified active generation, with game.lock shared while it lives.
struct CheckedGame {
  install::InstalledGame game;
  VerifiedGame verified;
  std::filesystem::path generation;  // versions/<slot> under the root
};

// Shares game.lock, reads the active generation's stored root and verifies
// it. None when nothing is installed.
std::expected<std::optional<CheckedGame>, InstallError> check_installed_game(
    const install::Installation& installation, const InstalledGameVerifier& verify);

// What keeps the generation of a running game: game.lock shared and the pin.
struct RunningGuard {
  install::InstalledGame game;
  install::RunningPin pin;
};

class GameProcess {
 public:
  ~GameProcess();
  GameProcess(GameProcess&&) noexcept;
  GameProcess& operator=(GameProcess&&) = delete;
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  platform::ProcessId id() const;

  struct Inner;

 private:
  friend std::expected<GameProcess, platform::OsError> spawn_game_process(const platform::Command&,
                                                                          std::string_view, GameOutputSink);
  friend std::expected<GameProcess, InstallError> start_game(
      const install::Installation&, const InstalledGameVerifier&, const patch::Server&, std::string_view,
      std::string_view, const std::vector<std::pair<std::string, std::string>>&, GameOutputSink);
  friend std::expected<platform::ExitStatus, platform::OsError> reap_game_process(GameProcess& game);
  friend std::expected<std::optional<platform::ExitStatus>, platform::OsError> reap_game_process(
      GameProcess& game, const platform::StopSignal& stop);
  explicit GameProcess(std::unique_ptr<Inner> inner);
  std::unique_ptr<Inner> inner_;
};

// See the guarantees above. `pipe_name` and `nonce` come from the session's
// pipe server; `extra` are the launch's variables, set after ours in order.
std::expected<GameProcess, InstallError> start_game(
    const install::Installation& installation, const InstalledGameVerifier& verify,
    const patch::Server& server, std::string_view pipe_name, std::string_view nonce,
    const std::vector<std::pair<std::string, std::string>>& extra, GameOutputSink sink);

// The start-up check: the same checks as start_game, nothing started. The
// installed version, or none when nothing is installed. `checked` is told
// once, done 1 of 1, after the checks passed.
std::expected<std::optional<std::string>, InstallError> validate_installed_game(
    const install::Installation& installation, const InstalledGameVerifier& verify,
    const std::function<void(std::uint64_t done, std::uint64_t total)>& checked);

// Marks for removal from `command`'s environment what only the launcher may
// see: the self-update variables and every TAVRIN_OTLP_ variable. Every
// program of the game the launcher starts goes through it.
void remove_launcher_variables(platform::Command& command);

// The game's command: its executable, the environment in order
// (TAVRIN_SERVER_URL, TAVRIN_SERVER_NAME, TAVRIN_LAUNCHER_IPC, TAVRIN_NEWS_URL
// when given, then `extra`), all three standard streams piped.
platform::Command set_game_environment(const std::filesystem::path& executable, const Url& endpoint,
                                       std::string_view server_name, std::string_view pipe_name,
                                       const std::optional<Url>& news_url,
                                       const std::vector<std::pair<std::string, std::string>>& extra);

// Starts the command, its two output readers, and writes the nonce line.
// No running guard yet. On any failure after the start the game is ended and
// waited for.
std::expected<GameProcess, platform::OsError> spawn_game_process(const platform::Command& command,
                                                                 std::string_view nonce, GameOutputSink sink);

// The body of one "game-output" reader: pieces of at most 16,384 bytes up
// to a line feed, trailing CR and LF removed, invalid UTF-8 replaced; until
// the output ends or `stop` (when given) is raised.
void read_game_output(platform::PipeReader& reader, const GameOutputSink& sink, std::uint8_t stream,
                      const platform::StopSignal* stop = nullptr);

// Waits for the game, joins its readers (so every output line was handled),
// removes the pin and releases game.lock. Once only: a second call fails.
// When the wait fails the pin stays (it turns stale once the game is gone).
std::expected<platform::ExitStatus, platform::OsError> reap_game_process(GameProcess& game);
// The same, but once `stop` is raised while the game runs: none, the game
// left running with its readers stopped and joined, its output pipes, pin
// and game.lock kept until the launcher exits. Once only, as above.
std::expected<std::optional<platform::ExitStatus>, platform::OsError> reap_game_process(
    GameProcess& game, const platform::StopSignal& stop);

}  // namespace tavrin::core::game
