// The home screen's state as plain values: everything the home view's pure
// functions read to decide what the screen shows. `LauncherModel` keeps one
// of these and hands it to those functions after every change; the services
// that change it (sign-in, feeds, preferences, the game panel, the launcher
// update) fill its fields. Nothing here touches Qt, disk or network.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/account_records.h"
#include "core/game/preferences.h"
#include "core/net/url.h"
#include "core/patch/notes_and_servers.h"
#include "launcher/i18n/localization.h"

namespace tavrin::launcher::ui {

// One article of the news feed as the view keeps it.
struct NewsArticle {
  std::string title;
  std::string summary;
  std::string category;
  std::string url;
  std::optional<std::string> picture;  // an https address; none shows the dark slot
  bool operator==(const NewsArticle&) const = default;
};

// The signed-in account.
struct AccountSessionView {
  std::string subject;
  std::string display_name;
  bool operator==(const AccountSessionView&) const = default;
};

// The active account's cached profile: claim names in profile order, the
// avatar picture file and the masked e-mail.
struct AccountProfileView {
  std::vector<std::string> flags;
  std::optional<std::string> avatar_file;
  std::optional<std::string> email;
  bool operator==(const AccountProfileView&) const = default;
};

inline constexpr std::size_t account_flag_count = 8;
inline constexpr std::size_t feature_flag_count = 15;

// Account flags by index.
enum class AccountFlag : std::uint8_t {
  ClosedBetaAccess = 0,
  BetaProgram = 1,
  Staff = 2,
  Dev = 3,
  EarlyBeliever = 4,
  VipLite = 5,
  VipPlus = 6,
  VipMax = 7,
};
inline constexpr std::size_t example_badge_feature = 6;

// The effective flags of the active account; empty when signed out.
struct AccountFlagsView {
  std::bitset<account_flag_count> account;
  std::bitset<feature_flag_count> features;
  std::array<std::optional<std::string>, feature_flag_count> variants;

  bool has(AccountFlag flag) const { return account.test(static_cast<std::size_t>(flag)); }
  bool operator==(const AccountFlagsView&) const = default;
};

// The running sign-in job: the browser and device-code flows can be
// cancelled; switching and signing out cannot.
struct SignInTaskView {
  bool cancellable = false;
  bool operator==(const SignInTaskView&) const = default;
};

// The launcher's own update as the header shows it.
struct LauncherUpdateView {
  enum class Kind : std::uint8_t { Idle, Checking, Available, Downloading, Ready, Applying, Notice };
  Kind kind = Kind::Idle;
  std::string version;    // Available, Downloading, Ready, Applying
  double progress = 0.0;  // Downloading: a fraction, not clamped
  i18n::LocalizedText notice;
  bool operator==(const LauncherUpdateView&) const = default;
};

// What the home screen reads of the game panel (its main button's action).
enum class HomeMainAction : std::uint8_t { ApplyUpdate, SignIn, EnterWorld };
struct GamePanelView {
  unsigned running_instances = 0;
  bool run_in_progress = false;  // install, update, repair or activation
  std::optional<std::string> installed_version;
  std::optional<HomeMainAction> main_action;  // none while a game of the account starts or runs
  bool game_release_configured = false;
  bool update_pending = false;  // a downloaded update waits to be applied
  bool operator==(const GamePanelView&) const = default;
};

struct LauncherState {
  core::Preferences preferences;
  bool news_configured = false;
  bool servers_configured = false;
  std::vector<core::patch::Server> worlds;
  std::vector<NewsArticle> news;
  i18n::LocalizedText news_status{"news-status-unconfigured"};
  i18n::LocalizedText worlds_status{"servers-status-unconfigured"};

  i18n::LocalizedText status_message;
  bool status_fading = false;  // a dismissal's fade is running

  AccountFlagsView account_flags;
  AccountProfileView profile;
  std::vector<core::StoredAccount> saved_accounts;  // most recently used first
  std::optional<AccountSessionView> session;
  bool sign_in_configured = false;  // an OAuth client exists
  std::optional<core::Url> issuer;  // base of the beta links
  std::optional<SignInTaskView> sign_in;
  std::map<std::string, unsigned> running_games;  // by account subject

  LauncherUpdateView launcher_update;
  bool launcher_updater_present = false;

  GamePanelView game;
  bool game_folder_exists = false;

  bool feeds_busy = false;
  bool save_in_flight = false;
  std::optional<std::string> hovered_world;

  unsigned games_of(const std::string& subject) const {
    auto found = running_games.find(subject);
    return found == running_games.end() ? 0 : found->second;
  }
};

}  // namespace tavrin::launcher::ui
