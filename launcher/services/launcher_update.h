// The home screen's launcher self-update: a check for a newer launcher release
// at start and every 300 s, its download and verification (at once when the
// player wants automatic updates), and on request the hand-over to the update
// helper, after which the launcher quits.
//
// LauncherUpdateFlow holds the LauncherUpdateStatus and moves it; it never
// blocks. Each action starts one background operation and applies its result
// on the GUI thread through the host's post_to_gui; a result that arrives
// after the flow is gone is dropped. The staging's progress travels through a
// channel of 8 messages: progress that does not fit is dropped, the final
// result waits for room. Every action requires its own starting state, so at
// most one operation runs at a time.
//
// Qt-free: the window's model binds it to timers, the pool and the views.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/base/install_errors.h"
#include "core/patch/install_progress.h"
#include "core/patch/launcher_release.h"
#include "launcher/i18n/localization.h"
#include "platform/clock.h"
#include "platform/error.h"

namespace tavrin::launcher::services {

inline constexpr std::chrono::seconds launcher_check_interval{300};
inline constexpr std::size_t launcher_progress_capacity = 8;

struct LauncherUpdateStatus {
  struct Idle {};
  struct Checking {};
  struct Available {
    std::shared_ptr<const core::patch::LauncherRelease> release;
  };
  struct Downloading {
    std::string version;
    float fraction = 0;
  };
  struct Ready {
    std::shared_ptr<const core::patch::StagedLauncher> staged;
  };
  struct Applying {
    std::string version;
  };
  struct Blocked {
    i18n::LocalizedText message;
  };
  std::variant<Idle, Checking, Available, Downloading, Ready, Applying, Blocked> value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  // The version label of Available, Downloading, Ready and Applying.
  std::optional<std::string> version() const;
};

// The blocking operations, run on a background thread.
struct LauncherUpdateOperations {
  std::function<std::expected<std::optional<core::patch::LauncherRelease>, core::InstallError>()> check;
  std::function<std::expected<core::patch::StagedLauncher, core::InstallError>(
      const core::patch::LauncherRelease&, const core::patch::ProgressCallback&)>
      stage;
  std::function<std::expected<void, core::InstallError>(const core::patch::StagedLauncher&,
                                                        const std::filesystem::path& install_folder)>
      hand_over;
};

// The real operations on a shared updater.
LauncherUpdateOperations launcher_update_operations(
    std::shared_ptr<const core::patch::LauncherUpdater> updater);

// What the flow uses of the rest of the launcher. Every callback but
// run_in_background is called on the GUI thread.
struct LauncherUpdateHost {
  std::function<void(std::function<void()>)> run_in_background;
  // Runs the work later on the GUI thread.
  std::function<void(std::function<void()>)> post_to_gui;
  std::function<bool()> auto_update;    // the preference
  std::function<bool()> games_running;  // games started from the panel still run
  std::function<bool()> game_run_busy;  // an install, update, repair or activation run
  std::function<void(bool)> set_panel_applying;
  // The running launcher's folder; nothing when it cannot be found.
  std::function<std::optional<std::filesystem::path>()> install_folder;
  std::function<void(i18n::LocalizedText)> show_message;  // the message bar
  std::function<void(std::string)> log_info;
  std::function<void()> quit;     // after a successful hand-over
  std::function<void()> changed;  // redraw
};

// The error's English text, then each source's text after ": " unless the
// text built so far already holds it.
std::string error_chain_text(const platform::Error& error);

class LauncherUpdateFlow : public std::enable_shared_from_this<LauncherUpdateFlow> {
 public:
  // Without operations (no launcher feed configured) every action does
  // nothing. A roll-back failure reason at start-up makes the status Blocked
  // for the whole run and marks the game panel busy. The first periodic
  // check is due 300 s after `now`.
  static std::shared_ptr<LauncherUpdateFlow> create(std::optional<LauncherUpdateOperations> operations,
                                                    LauncherUpdateHost host,
                                                    const std::optional<std::string>& rollback_failure,
                                                    platform::SteadyTime now);
  ~LauncherUpdateFlow();
  LauncherUpdateFlow(const LauncherUpdateFlow&) = delete;
  LauncherUpdateFlow& operator=(const LauncherUpdateFlow&) = delete;

  bool configured() const { return operations_.has_value(); }
  const LauncherUpdateStatus& status() const { return status_; }
  const i18n::LocalizedText& notice() const { return notice_; }
  bool restart_waiting() const { return restart_waiting_; }

  void check_launcher_update();
  void download_launcher_update(bool apply_when_ready);
  void apply_launcher_update();
  // The periodic check: every 300 s from creation, a check when Idle.
  void tick(platform::SteadyTime now);

  struct Channel;

 private:
  LauncherUpdateFlow(std::optional<LauncherUpdateOperations> operations, LauncherUpdateHost host,
                     platform::SteadyTime now);
  void drain(const std::shared_ptr<Channel>& channel, bool apply_when_ready);
  void changed();

  std::optional<LauncherUpdateOperations> operations_;
  LauncherUpdateHost host_;
  LauncherUpdateStatus status_;
  i18n::LocalizedText notice_;
  bool restart_waiting_ = false;
  platform::SteadyTime next_check_;
  std::shared_ptr<Channel> channel_;
};

}  // namespace tavrin::launcher::services
