// What a running game reported about itself, and the process-wide texts the
// bug-report and crash-report code read about the latest games.
//
// GameReportState is one per game instance: its output-line handler fills
// it from the game's report lines, the exit watcher reads it once after the
// output readers have been joined. The process-wide texts are replaced as
// new games report and end; they are never cleared. Everything here is
// thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/game/game_records.h"

namespace tavrin::core::game {

class GameReportState {
 public:
  struct Snapshot {
    std::optional<GraphicsReport> graphics;
    std::optional<std::string> failure;
    bool panicked = false;
  };

  Snapshot snapshot() const;
  void set_graphics(GraphicsReport report);
  // A failure line's text; a recorded panic keeps its own text.
  void record_failure(std::string text);
  void record_panic(std::string text);

 private:
  mutable std::mutex mutex_;
  Snapshot state_;
};

// The rest of the latest "TAVRIN_SESSION " line of any game.
std::optional<std::string> last_game_session();
void record_last_game_session(std::string session);

struct GameDiagnostics {
  std::optional<std::string> graphics;  // summary of the latest graphics report
  std::optional<std::string> ended;     // summary of the latest exit
};
GameDiagnostics game_diagnostics();
void record_game_graphics(std::string summary);
void record_game_ended(std::string summary);

}  // namespace tavrin::core::game
