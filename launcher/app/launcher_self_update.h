// The launcher's self-update around its window and its shutdown. Start-up's
// own steps (roll-back, tidy-up, the restart into a restored launcher) are
// the shared library's (core/patch/launcher_startup.h), run by start-up.
//
// build_app creates the LauncherUpdateModel with make_launcher_update_model,
// shows rolled_back_message in the message bar, and once the window opened
// starts a HealthConfirmation with the health marker; a launcher whose
// window opened and which quits through its ordinary quit path before the
// marker was due writes it on the way out, so a player who closes a freshly
// updated launcher at once keeps the update. After a
// successful hand-over the quit path calls arm_exit_deadline first, so the
// update helper's 60 s wait for the launcher's exit is never missed.
#pragma once

#include <QObject>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/net/service_config.h"
#include "launcher/i18n/localization.h"
#include "launcher/ui/self_update/launcher_update_model.h"

namespace tavrin::launcher::app {

inline constexpr std::chrono::seconds hand_over_exit_deadline{20};
inline constexpr std::chrono::seconds health_confirmation_delay{3};

// "update-rolled-back" with the text of TAVRIN_UPDATE_ROLLED_BACK, when the
// helper rolled back.
std::optional<i18n::LocalizedText> rolled_back_message(const std::optional<std::string>& rolled_back);

// Without a launcher feed the model says updates are not configured; a
// roll-back failure blocks launcher updates for the run.
std::unique_ptr<ui::LauncherUpdateModel> make_launcher_update_model(
    const std::optional<core::ReleaseFeed>& feed, const std::filesystem::path& data_folder,
    std::vector<std::string> command_line, std::optional<std::string> rollback_failure,
    QObject* parent = nullptr);

// The update helper's sign that this launcher started well: "ok" in the
// marker, written once, `delay` after the window opened (off the GUI thread)
// or, when the launcher quits through its quit path before then, on the way
// out. A failure is logged.
class HealthConfirmation : public QObject {
 public:
  HealthConfirmation(std::filesystem::path marker, std::chrono::milliseconds delay);
  void confirm_before_quit();

 private:
  std::filesystem::path marker_;
  bool confirmed_ = false;
};

// Ends the process with status 0 once `deadline` has passed, whatever the
// rest of the shutdown still waits for.
void arm_exit_deadline(std::chrono::milliseconds deadline = hand_over_exit_deadline);

}  // namespace tavrin::launcher::app
