// The launcher's self-update steps in its start-up and shutdown.
//
// run_launcher calls run_self_update_start_steps after the preferences lock
// was taken; when it says exit_now, the previous launcher files were just
// restored and a restarted launcher takes over: the program ends at once.
// build_app creates the LauncherUpdateModel with make_launcher_update_model,
// shows rolled_back_message in the message bar, and after the window opened
// calls confirm_update_health with the health marker. After a successful
// hand-over the quit path calls arm_exit_deadline first, so the update
// helper's 60 s wait for the launcher's exit is never missed.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/net/service_config.h"
#include "launcher/i18n/localization.h"
#include "launcher/ui/launcher_update_model.h"

namespace tavrin::launcher::app {

inline constexpr std::uint64_t running_launcher_release = TAVRIN_RUNNING_RELEASE;
inline constexpr std::chrono::seconds hand_over_exit_deadline{20};
inline constexpr std::chrono::seconds health_confirmation_delay{3};

struct SelfUpdateStart {
  std::optional<std::filesystem::path> health_marker;  // TAVRIN_UPDATE_HEALTH
  std::optional<std::string> rolled_back_sequence;     // TAVRIN_UPDATE_ROLLED_BACK, as text
  std::optional<std::string> rollback_failure;         // blocks launcher updates for the run
  bool exit_now = false;
};

// Reads the two update variables, rolls back an unfinished swap (without the
// health variable), removes leftover swap copies, records the running release
// and removes dropped files, logging each outcome. `command_line` is the
// program's, program path first.
SelfUpdateStart run_self_update_start_steps(std::span<const std::string> command_line,
                                            const std::filesystem::path& data_folder);

// "update-rolled-back" with the variable's text, when the helper rolled back.
std::optional<i18n::LocalizedText> rolled_back_message(const SelfUpdateStart& start);

// Without a launcher feed the model says updates are not configured.
std::unique_ptr<ui::LauncherUpdateModel> make_launcher_update_model(
    const std::optional<core::ReleaseFeed>& feed, const std::filesystem::path& data_folder,
    std::vector<std::string> command_line, const SelfUpdateStart& start, QObject* parent = nullptr);

// Writes "ok" to the marker `delay` after now, off the GUI thread.
void confirm_update_health(QObject* owner, const std::filesystem::path& marker,
                           std::chrono::milliseconds delay = health_confirmation_delay);

// Ends the process with status 0 once `deadline` has passed, whatever the
// rest of the shutdown still waits for.
void arm_exit_deadline(std::chrono::milliseconds deadline = hand_over_exit_deadline);

}  // namespace tavrin::launcher::app
