// The home screen's state as its behaviour keeps it: the signed-in account,
// the running sign-in job, the saved preferences, the feeds, the message bar.
// Plain values, changed only on the GUI thread by the behaviour classes
// (sign_in_flows.h, session_context.h, preference_saver.h, feeds_loader.h,
// menu_actions.h, settings_hand_off.h); the views read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/auth/account_flags.h"
#include "core/auth/account_records.h"
#include "core/auth/auth_client.h"
#include "core/auth/profile.h"
#include "core/auth/tokens.h"
#include "core/game/game_records.h"
#include "core/game/preferences.h"
#include "core/net/service_config.h"
#include "core/patch/notes_and_servers.h"
#include "launcher/i18n/localization.h"
#include "launcher/ui/shell/graphics_choice.h"

namespace tavrin::launcher::ui {

enum class SignInKind { DeviceCode, Browser, Resume, SignOut };

// The one running sign-in job. Device-code and browser flows carry a stop
// source, shared with their background step; a stop is only ever requested.
struct SignInTask {
  SignInKind kind = SignInKind::Browser;
  std::shared_ptr<std::stop_source> cancel;  // null for resume and sign-out
  std::uint64_t id = 0;
  // When it started: the saved accounts in their order and the active one.
  // A Cancel that lands after the tokens were stored puts them back.
  std::vector<std::string> saved_before;
  std::optional<std::string> active_before;
  // The message bar's text before the task set its own.
  i18n::LocalizedText message_before;

  bool cancelled() const { return cancel != nullptr && cancel->stop_requested(); }
};

// One article of the news panel as the home screen keeps it.
struct NewsEntry {
  std::string title;
  std::string summary;
  std::string category;
  std::string url;
  std::optional<std::string> image_url;

  bool operator==(const NewsEntry&) const = default;
};

struct HomeState {
  // Sign-in
  std::optional<core::auth::AuthClient> auth_client;
  std::optional<core::auth::AccountSession> session;
  std::vector<core::StoredAccount> saved_accounts;
  core::auth::AccountProfile profile;
  core::auth::ResolvedFlags account_flags;
  std::optional<SignInTask> sign_in_task;
  bool device_window_open = false;

  // The message bar; the empty id is no message. Its only owner: the views
  // show it as it is here.
  i18n::LocalizedText status_message;
  // The message a dismissal is fading out, and which dismissal: the fade's
  // end clears the bar only while it still shows that message, so a message
  // set during a fade stays.
  std::optional<i18n::LocalizedText> fading_message;
  std::uint64_t fade = 0;

  // Preferences as last saved, and whether a save runs.
  core::Preferences preferences;
  bool save_in_flight = false;

  // Feeds
  core::ServiceConfig services;
  std::vector<core::patch::Server> worlds;
  std::vector<NewsEntry> news;
  i18n::LocalizedText worlds_status{"servers-status-unconfigured"};
  i18n::LocalizedText news_status{"news-status-unconfigured"};
  bool feeds_busy = false;

  // Settings window
  AdapterListState adapters;
};

// Whether the message shown is the one a dismissal fades out.
inline bool status_fading(const HomeState& state) {
  return state.fading_message && *state.fading_message == state.status_message;
}

}  // namespace tavrin::launcher::ui
