// A home screen behaviour wired to fakes of everything around it, against
// the fake identity service and a feeds server on loopback under one
// throw-away authority. Background work runs on real threads; completions
// wait in a queue until the test settles them on its own thread, as the GUI
// thread would. Time is a virtual clock whose sleeps take a few real
// milliseconds, so polls and deadlines run fast and a cancelled wait ends at
// its next slice.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/auth/accounts.h"
#include "launcher/ui/home/home_behaviour.h"
#include "platform/credential_store.h"
#include "testing/fake_clock.h"
#include "testing/fake_identity_service.h"
#include "testing/https_server.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"

namespace tavrin::launcher::ui::testing {

// Virtual time that moves on by every sleep, after a short real pause so
// threads waiting on each other get to run.
class SteppingClock final : public platform::Clock {
 public:
  platform::WallTime wall_now() const override { return clock_.wall_now(); }
  platform::SteadyTime steady_now() const override { return clock_.steady_now(); }
  void advance(platform::Duration duration) { clock_.advance(duration); }

 protected:
  bool sleep_or_stop(platform::Duration duration, const std::stop_token& stop) override;

 private:
  tavrin::testing::FakeClock clock_;
};

class QueuedRunner final : public TaskRunner {
 public:
  ~QueuedRunner() override;
  void run(std::function<Completion()> work) override;
  void after(std::chrono::milliseconds delay, Completion done) override;

  // Runs queued completions until `done` holds; false after a few seconds
  // without it.
  bool settle_until(const std::function<bool()>& done);
  // Runs every completion of work finished or finishing now.
  void settle();
  // Waits until no work runs, and runs no completion (they stay queued, as
  // on a busy GUI thread); false after a few seconds.
  bool wait_for_work();
  // Runs the delayed completions, as if their time had come.
  void fire_delayed();
  std::vector<std::chrono::milliseconds> delays() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Completion> done_;
  std::size_t running_ = 0;
  std::vector<std::pair<std::chrono::milliseconds, Completion>> delayed_;
  std::vector<std::jthread> threads_;
};

class FakeDesktop final : public DesktopServices {
 public:
  void open_url(const std::string& url) override;
  void open_folder(const std::filesystem::path& folder) override { folders.push_back(folder); }
  void copy_to_clipboard(const std::string& text) override { clipboard = text; }

  // Waits for the first opened address.
  std::string wait_for_url();

  std::vector<std::filesystem::path> folders;
  std::optional<std::string> clipboard;

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::vector<std::string> urls_;
};

class FakeWindows final : public HomeWindows {
 public:
  std::expected<void, std::string> open_device_window(const core::auth::DeviceSignIn& sign_in) override;
  void close_device_window() override;
  void open_notes_window(NotesContent content) override { notes.push_back(std::move(content.markdown)); }
  bool activate_settings_window() override;
  std::expected<void, std::string> open_settings_window() override;
  void reset_settings_scroll() override { calls.push_back("reset-scroll"); }
  void scroll_settings_to_graphics() override { calls.push_back("scroll-graphics"); }
  void show_report_window() override { calls.push_back("report"); }
  void retranslate_all() override { calls.push_back("retranslate"); }

  // Set by the fixture: what closing the device window reports back.
  std::function<void()> on_device_released;
  std::optional<std::string> device_window_failure;
  std::optional<std::string> settings_failure;
  std::optional<std::string> device_code;  // the user code of the open window
  int device_opened = 0;
  bool settings_open = false;
  std::vector<std::string> notes;
  std::vector<std::string> calls;
};

class FakePanel final : public GamePanelPort {
 public:
  std::vector<std::string> instance_accounts() const override { return instances; }
  bool busy() const override { return is_busy; }
  std::optional<std::string> installed_version() const override { return version; }
  core::game::GameSessions game_sessions() const override { return sessions; }
  void apply_session_context(HomeSessionPush push) override { pushes.push_back(std::move(push)); }
  void press_main_button() override { calls.push_back("play"); }
  void check_for_game_updates() override { calls.push_back("check"); }
  void repair_game() override { calls.push_back("repair"); }
  void choose_game_graphics_api(core::GraphicsApi api) override {
    calls.push_back(std::string("api:") + std::string(core::wire_name(api)));
  }
  bool start_adapter_listing(
      std::function<void(std::expected<std::vector<core::Adapter>, std::string>)> done) override;

  std::vector<std::string> instances;
  bool is_busy = false;
  std::optional<std::string> version;
  core::game::GameSessions sessions;
  bool has_game_source = true;
  std::vector<HomeSessionPush> pushes;
  std::vector<std::string> calls;
  std::vector<std::function<void(std::expected<std::vector<core::Adapter>, std::string>)>> listings;
};

class FakeLauncherUpdate final : public LauncherUpdatePort {
 public:
  LauncherUpdateState state() const override { return update_state; }
  bool restart_waiting() const override { return waiting; }
  void check_launcher_update() override { calls.push_back("check"); }
  void download_launcher_update(bool requested) override {
    calls.push_back(requested ? "download:1" : "download:0");
  }
  void apply_launcher_update() override { calls.push_back("apply"); }

  LauncherUpdateState update_state = LauncherUpdateState::Idle;
  bool waiting = false;
  std::vector<std::string> calls;
};

struct RememberedToken {
  std::string subject;
  std::string token;
  platform::Duration life;
};

class FakeTokens final : public TokenSlots {
 public:
  void remember(const std::string& subject, const std::string& token, platform::Duration life) override {
    remembered.push_back({subject, token, life});
  }
  void forget(const std::string& subject) override { forgotten.push_back(subject); }
  void set_report_uploads_enabled(bool enabled) override { uploads_enabled = enabled; }
  void feature_flag_evaluated(const FlagEvaluation& flag) override { flags.push_back(flag); }

  std::vector<RememberedToken> remembered;
  std::vector<std::string> forgotten;
  std::optional<bool> uploads_enabled;
  std::vector<FlagEvaluation> flags;
};

// A setup over `folder` without services: preferences, data and profiles
// there, accounts in accounts.json with secrets in memory.
HomeSetup memory_home_setup(const std::filesystem::path& folder);

// Which services the fixture's configuration names.
struct HomeOptions {
  bool sign_in = true;
  bool servers = true;
  bool news = true;
  bool game_release = true;
  // The credential store cannot be opened: sign-ins last for this run only.
  bool broken_credential_store = false;
};

class HomeFixture : public ::testing::Test {
 protected:
  HomeFixture();
  ~HomeFixture() override;

  // Builds the behaviour; call once per test after adjusting options.
  void make(HomeOptions options = {});
  HomeBehaviour& home() { return *home_; }
  HomeState& state() { return home_->state; }
  const std::filesystem::path& config() const { return config_; }
  const std::filesystem::path& data() const { return data_; }

  bool settle_until(const std::function<bool()>& done) { return runner.settle_until(done); }
  bool sign_in_idle() {
    return settle_until([this] { return !state().sign_in_task; });
  }
  std::string message() const;
  std::vector<std::string> saved_subjects() const;

  // A saved account whose refresh token the identity service accepts.
  core::StoredAccount save_account(const std::string& subject, const std::string& name);
  // Visits the address the launcher opened, as the player's browser would.
  void approve_in_browser();

  SteppingClock clock;
  std::shared_ptr<const tavrin::testing::TestCa> ca = std::make_shared<tavrin::testing::TestCa>();
  tavrin::testing::FakeIdentityService identity{clock, ca};
  tavrin::testing::HttpsServer feeds{ca};
  QueuedRunner runner;
  FakeDesktop desktop;
  FakeWindows windows;
  FakePanel panel;
  FakeLauncherUpdate launcher_update;
  FakeTokens tokens;
  std::shared_ptr<platform::MemoryCredentialStore> credentials =
      std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<core::auth::AccountsStore> accounts;
  i18n::UiLanguage system_language = i18n::UiLanguage::En;
  int redraws = 0;

 private:
  tavrin::testing::TempDir dir_;
  std::filesystem::path config_;
  std::filesystem::path data_;
  std::unique_ptr<HomeBehaviour> home_;
  std::vector<std::jthread> browsers_;
};

}  // namespace tavrin::launcher::ui::testing
