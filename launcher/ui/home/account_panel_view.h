// The account panel and the message bar of the home screen, computed from
// the plain launcher state: who is signed in, the badges under the name, how
// a sign-in is going, which buttons show and whether they work, the beta line
// and the avatar. Pure functions; texts are resolved in the current UI
// language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/i18n/badges.h"
#include "launcher/ui/home/launcher_state.h"

namespace tavrin::launcher::ui {

enum class AccountPanelMode : std::uint8_t { SignedOut, SigningIn, SignedIn };

struct PanelButton {
  std::string id;  // "sign-in", "sign-in-device", "sign-in-cancel", "sign-out", "accounts"
  std::string label;
  std::string accessible_name;
  bool enabled = false;
  bool primary = false;
  bool operator==(const PanelButton&) const = default;
};

struct ColouredLine {
  std::string text;
  std::uint32_t colour = 0;  // 0xRRGGBB
  bool operator==(const ColouredLine&) const = default;
};

struct BetaLine {
  std::string text;  // empty when the account has beta access
  std::string link_label;
  std::optional<std::string> link_url;  // none when the issuer cannot take the path
  bool operator==(const BetaLine&) const = default;
};

struct AccountPanelView {
  AccountPanelMode mode = AccountPanelMode::SignedOut;
  std::optional<std::string> main_line;
  std::optional<std::string> email_line;  // the small line that carries the copy-id menu
  std::optional<ColouredLine> status_line;
  std::vector<i18n::Badge> badges;
  std::vector<PanelButton> buttons;
  std::optional<BetaLine> beta;
  std::optional<std::string> avatar_file;
  bool online_dot = false;
};

// Badges in the order shown: the best VIP badge, the other claims in
// profile order, then the example badge of its feature flag.
std::vector<i18n::Badge> account_badges(const AccountProfileView& profile, const AccountFlagsView& flags);

// Sign-out is allowed with no sign-in running, an account signed in and no
// game of that account running.
bool can_sign_out(const LauncherState& state);

AccountPanelView account_panel(const LauncherState& state);

// The issuer's scheme, host and port with the path replaced; query and
// fragment dropped. None when the issuer cannot take it or the result is not
// a plain https address (it is handed to the system browser).
std::optional<std::string> beta_address(const core::Url& issuer, std::string_view path);

// ---- Accounts popup --------------------------------------------------------

struct AccountMenuRow {
  std::string subject;
  std::string name;
  std::string running;  // the running marker, or empty
  bool active = false;  // checked; choosing it does nothing
  bool operator==(const AccountMenuRow&) const = default;
};

struct AccountsMenu {
  std::vector<AccountMenuRow> rows;
  bool add_rows = false;  // "account-add" and "account-add-code", only when signed in
};

AccountsMenu accounts_menu(const LauncherState& state);

// ---- Message bar -----------------------------------------------------------

struct MessageBarView {
  bool visible = false;
  std::string text;
  bool fading = false;  // the bar fades out instead of in
};

MessageBarView message_bar(const LauncherState& state);

}  // namespace tavrin::launcher::ui
