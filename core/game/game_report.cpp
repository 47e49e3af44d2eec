/*
 * Keeps what games reported behind mutexes, per game in GameReportState and process-wide in two
 * function-local statics that are built on first use. Readers get copies made under the lock, so
 * later reports do not change what they hold.
 */
#include "core/game/game_report.h"

namespace tavrin::core::game {
namespace {

struct SessionSlot {
  std::mutex mutex;
  std::optional<std::string> value;
};
SessionSlot& session_slot() {
  static SessionSlot slot;
  return slot;
}

struct DiagnosticsSlot {
  std::mutex mutex;
  GameDiagnostics value;
};
DiagnosticsSlot& diagnostics_slot() {
  static DiagnosticsSlot slot;
  return slot;
}

}  // namespace

GameReportState::Snapshot GameReportState::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void GameReportState::set_graphics(GraphicsReport report) {
  std::lock_guard lock(mutex_);
  state_.graphics = std::move(report);
}

// Later failures replace earlier ones until a panic is recorded; after that they are dropped.
void GameReportState::record_failure(std::string text) {
  std::lock_guard lock(mutex_);
  if (!state_.panicked) state_.failure = std::move(text);
}

// Text and flag change under one lock, so no snapshot pairs the flag with an older failure text.
void GameReportState::record_panic(std::string text) {
  std::lock_guard lock(mutex_);
  state_.failure = std::move(text);
  state_.panicked = true;
}

std::optional<std::string> last_game_session() {
  auto& slot = session_slot();
  std::lock_guard lock(slot.mutex);
  return slot.value;
}

void record_last_game_session(std::string session) {
  auto& slot = session_slot();
  std::lock_guard lock(slot.mutex);
  slot.value = std::move(session);
}

GameDiagnostics game_diagnostics() {
  auto& slot = diagnostics_slot();
  std::lock_guard lock(slot.mutex);
  return slot.value;
}

// Replaces this half alone, so the ended summary beside it may belong to an earlier game.
void record_game_graphics(std::string summary) {
  auto& slot = diagnostics_slot();
  std::lock_guard lock(slot.mutex);
  slot.value.graphics = std::move(summary);
}

void record_game_ended(std::string summary) {
  auto& slot = diagnostics_slot();
  std::lock_guard lock(slot.mutex);
  slot.value.ended = std::move(summary);
}

}  // namespace tavrin::core::game
