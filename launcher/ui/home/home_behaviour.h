// The home screen's behaviour without its views: the state (home_state.h)
// and the classes that change it, wired to the world through HomePorts.
// The LauncherModel owns one and forwards its invokables to it; everything
// here runs on the GUI thread, and blocking work goes to the ports' runner,
// whose completions are dropped once this object is gone.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/auth/accounts.h"
#include "core/auth/auth_client.h"
#include "core/auth/tokens.h"
#include "core/game/preferences.h"
#include "core/net/service_config.h"
#include "launcher/ui/home/feeds_loader.h"
#include "launcher/ui/home/home_ports.h"
#include "launcher/ui/home/home_state.h"
#include "launcher/ui/home/menu_actions.h"
#include "launcher/ui/home/preference_saver.h"
#include "launcher/ui/home/session_context.h"
#include "launcher/ui/home/settings_hand_off.h"
#include "launcher/ui/home/sign_in_flows.h"

namespace tavrin::launcher::ui {

inline constexpr std::chrono::milliseconds status_fade_duration{160};

// What the behaviour starts from, made once at start-up.
struct HomeSetup {
  core::ServiceConfig services;
  core::Preferences preferences;
  std::filesystem::path preferences_path;
  // The local data folder: game/, logs/, adapters.json.
  std::filesystem::path data_folder;
  std::filesystem::path profiles_folder;
  std::shared_ptr<const core::auth::AccountsStore> accounts;
  std::shared_ptr<core::auth::RefreshCoordinator> refreshes;
  // Absent when sign-in is not configured.
  std::optional<core::auth::AuthClient> auth_client;
};

class HomeBehaviour {
 public:
  HomeBehaviour(HomeSetup setup, HomePorts ports);
  HomeBehaviour(const HomeBehaviour&) = delete;
  HomeBehaviour& operator=(const HomeBehaviour&) = delete;

  HomeState state;
  const HomeSetup setup;
  HomePorts ports;

  SignInFlows sign_in{*this};
  SessionContext session{*this};
  PreferenceSaver preferences{*this};
  FeedsLoader feeds{*this};
  MenuActions menu{*this};
  SettingsHandOff settings{*this};

  // Start-up: push the state once, read the saved accounts and resume the
  // most recently used one, then fetch the feeds.
  void start();

  // Quit: cancels the sign-in under way and the fetches of the feeds and
  // patch notes, so none of them holds the launcher's end.
  void shut_down();
  // What the behaviour's network work hands its requests; stopped by shut_down().
  std::stop_token stop_token() const { return stopping_.get_token(); }

  // Escape and the message bar's ×: fades the message out, then clears it.
  // Nothing while there is no message or it is already fading.
  void dismiss_status_message();

  // Runs `work` in the background and its completion here, unless this
  // object is gone by then.
  void run(std::function<Completion()> work);
  void after(std::chrono::milliseconds delay, Completion done);
  void redraw() const;

 private:
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::stop_source stopping_;
};

}  // namespace tavrin::launcher::ui
