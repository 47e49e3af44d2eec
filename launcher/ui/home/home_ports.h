// What the home screen's behaviour needs of the world around it, each behind
// a small interface so the behaviour runs, and is tested, without Qt, a
// window system or a real game panel:
//   - TaskRunner: blocking work off the GUI thread, its result back on it;
//   - the system's default handlers (browser, file manager) and clipboard;
//   - the secondary windows (device sign-in, patch notes, settings, report);
//   - the game panel, the launcher's self-update and the token slots.
// The program wires the real ones (Qt's desktop services, the Qt Quick
// windows, the GamePanel model); tests wire fakes. Every call here is made on
// the GUI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/accounts.h"
#include "core/auth/auth_client.h"
#include "core/auth/device_sign_in.h"
#include "core/auth/tokens.h"
#include "core/game/game_records.h"
#include "core/game/game_sessions.h"
#include "core/game/preferences.h"
#include "core/net/http_client.h"
#include "core/patch/notes_and_servers.h"
#include "launcher/i18n/localization.h"
#include "platform/clock.h"
#include "platform/os_error.h"

namespace tavrin::launcher::ui {

// A completion: what runs on the GUI thread once the work is done.
using Completion = std::function<void()>;

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Runs `work` on a background thread, then the completion it returns on
  // the GUI thread. The runner may drop the completion when its owner is gone.
  virtual void run(std::function<Completion()> work) = 0;
  // Runs `done` on the GUI thread once `delay` has passed.
  virtual void after(std::chrono::milliseconds delay, Completion done) = 0;
};

// Hands an address or a folder to the system's default handler; the outcome
// is not reported back.
class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  virtual void open_url(const std::string& url) = 0;
  virtual void open_folder(const std::filesystem::path& folder) = 0;
  virtual void copy_to_clipboard(const std::string& text) = 0;
};

// The content of a patch-notes window: the notes, or the failure text.
struct NotesContent {
  std::string markdown;  // already resolved in the current language
};

// The secondary windows the home screen opens. Closing the device window in
// any way must end in HomeBehaviour::on_device_window_released().
class HomeWindows {
 public:
  virtual ~HomeWindows() = default;
  // Opens the device sign-in window; the error's text on failure.
  virtual std::expected<void, std::string> open_device_window(const core::auth::DeviceSignIn& sign_in) = 0;
  // Closes it when it is open; an already closed window is not an error.
  virtual void close_device_window() = 0;
  // Opens a new patch-notes window; failures are the host's to log.
  virtual void open_notes_window(NotesContent content) = 0;
  // Raises the open settings window: false when none is open any more.
  virtual bool activate_settings_window() = 0;
  // Opens the settings window; the error's text on failure.
  virtual std::expected<void, std::string> open_settings_window() = 0;
  // Sets the settings list back to the top.
  virtual void reset_settings_scroll() = 0;
  // Brings the graphics section to the top (now, or when the window lays out).
  virtual void scroll_settings_to_graphics() = 0;
  // Raises the open report window, or opens a new one.
  virtual void show_report_window() = 0;
  // Every open window translates its texts again (the UI language changed).
  virtual void retranslate_all() = 0;
};

// The signed-in account as handed to the game panel.
struct SignInContext {
  core::auth::AuthClient client;
  std::shared_ptr<const core::auth::AccountsStore> accounts;
  core::auth::AccountSession session;
};

// What the home screen pushes into the game panel after every change.
struct HomeSessionPush {
  std::optional<core::patch::Server> selected_world;
  std::optional<SignInContext> sign_in;
  bool restart_after_update = false;
  bool parallel_downloads = true;
  bool auto_update = true;
  // As the player last chose it, a save still under way included; none when
  // never chosen.
  std::optional<core::GraphicsApi> graphics_api;
  bool sign_in_running = false;
  bool sign_in_available = false;
};

// What the home screen reads of, and asks of, the game panel.
class GamePanelPort {
 public:
  virtual ~GamePanelPort() = default;
  // The account id of every running game instance, one entry per instance.
  virtual std::vector<std::string> instance_accounts() const = 0;
  // An installation run is in progress.
  virtual bool busy() const = 0;
  virtual std::optional<std::string> installed_version() const = 0;
  virtual core::game::GameSessions game_sessions() const = 0;

  virtual void apply_session_context(HomeSessionPush push) = 0;
  virtual void press_main_button() = 0;
  virtual void check_for_game_updates() = 0;
  virtual void repair_game() = 0;
  virtual void choose_game_graphics_api(core::GraphicsApi api) = 0;
  // Starts listing the graphics adapters for the settings window and calls
  // `done` on the GUI thread; false (and no call) without a game source.
  virtual bool start_adapter_listing(
      std::function<void(std::expected<std::vector<core::Adapter>, std::string>)> done) = 0;
};

// The launcher's own update, as far as the home screen drives it.
enum class LauncherUpdateState { Idle, Checking, Available, Downloading, Ready, Applying, Notice };

class LauncherUpdatePort {
 public:
  virtual ~LauncherUpdatePort() = default;
  virtual LauncherUpdateState state() const = 0;
  virtual bool restart_waiting() const = 0;
  virtual void check_launcher_update() = 0;
  virtual void download_launcher_update(bool requested) = 0;
  virtual void apply_launcher_update() = 0;
};

// One flag of the active account that changed, for telemetry: `variant` is
// its variant text when it has one.
struct FlagEvaluation {
  std::string key;
  std::optional<std::string> variant;
  bool enabled = false;
};

// Where the active account's access token goes: telemetry and bug reports.
class TokenSlots {
 public:
  virtual ~TokenSlots() = default;
  // The token of `subject`, usable for `life` from now.
  virtual void remember(const std::string& subject, const std::string& token, platform::Duration life) = 0;
  // Drops every token (and a running game's provider) of `subject`.
  virtual void forget(const std::string& subject) = 0;
  // The bug-report uploader's enabled flag, when an uploader exists.
  virtual void set_report_uploads_enabled(bool enabled) = 0;
  virtual void feature_flag_evaluated(const FlagEvaluation& flag) = 0;
};

// Everything the behaviour is wired to. The references outlive it.
struct HomePorts {
  TaskRunner& tasks;
  DesktopServices& desktop;
  HomeWindows& windows;
  GamePanelPort& panel;
  LauncherUpdatePort& launcher_update;
  TokenSlots& tokens;
  platform::Clock& clock;
  // The blocking client of the feeds and the patch notes.
  std::function<std::expected<core::HttpClient, platform::OsError>()> make_http_client;
  // The language the operating system prefers.
  std::function<i18n::UiLanguage()> system_language;
  // Asks the views to draw again.
  std::function<void()> redraw;
};

}  // namespace tavrin::launcher::ui
