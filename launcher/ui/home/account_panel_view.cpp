/*
 * Turns the launcher's state into plain view values for the account panel, the accounts menu and
 * the message bar, with texts already translated. Each function reads the state afresh and keeps
 * nothing, so the views have to be built again after a change. A sign-in under way outranks an
 * existing session in the mode, the status line and the buttons, because it can run while someone
 * is signed in.
 */
#include "launcher/ui/home/account_panel_view.h"

#include <algorithm>

#include "core/net/http_fetch.h"

namespace tavrin::launcher::ui {

using i18n::Badge;
using i18n::BadgeStyle;
using i18n::LocalizedText;
using i18n::resolve_localized_text;
using i18n::translate;

namespace {

constexpr std::uint32_t muted_colour = 0xA49B89;
constexpr std::uint32_t progress_colour = 0xD0B984;
constexpr std::uint32_t running_colour = 0xA2B990;

// VIP means a row in the badge table with a style other than Plain; a claim the table lacks counts
// as an ordinary one.
bool is_vip_claim(std::string_view claim) {
  return std::ranges::any_of(i18n::badge_table, [&](const auto& row) {
    return row.claim == claim && row.style != BadgeStyle::Plain;
  });
}

// The table's position of a VIP claim; a higher one ranks higher.
std::size_t vip_rank(std::string_view claim) {
  // A claim missing from the table would get the table's size and outrank every row, so ask
  // is_vip_claim first, as account_badges does.
  auto found = std::ranges::find_if(i18n::badge_table, [&](const auto& row) { return row.claim == claim; });
  return static_cast<std::size_t>(found - i18n::badge_table.begin());
}

std::string running_marker(unsigned running) {
  return resolve_localized_text(LocalizedText("account-running-marker").with_u32_arg("running", running));
}

}  // namespace

std::vector<Badge> account_badges(const AccountProfileView& profile, const AccountFlagsView& flags) {
  std::vector<Badge> badges;
  // Points into profile.flags, which does not change during the call.
  const std::string* best_vip = nullptr;
  for (const auto& claim : profile.flags) {
    if (is_vip_claim(claim) && (best_vip == nullptr || vip_rank(claim) > vip_rank(*best_vip)))
      best_vip = &claim;
  }
  // One VIP badge at most, and it comes first: with claims at table positions 2 and 5, only the
  // one at 5 is shown. The rest follow in the profile's order.
  if (best_vip != nullptr) badges.push_back(i18n::badge_for_claim(*best_vip));
  for (const auto& claim : profile.flags) {
    if (!is_vip_claim(claim)) badges.push_back(i18n::badge_for_claim(claim));
  }
  if (flags.features.test(example_badge_feature)) {
    bool compact = flags.variants[example_badge_feature] == "compact";
    badges.push_back(
        Badge{translate(compact ? "badge-example-compact" : "badge-example"), 0, BadgeStyle::Plain});
  }
  return badges;
}

// Signing out waits until no game of this account runs and no sign-in is under way.
bool can_sign_out(const LauncherState& state) {
  return !state.sign_in && state.session && state.games_of(state.session->subject) == 0;
}

std::optional<std::string> beta_address(const core::Url& issuer, std::string_view path) {
  // The path is resolved against the issuer; when that fails the beta line keeps its label but has
  // no address.
  auto resolved = core::resolve_reference(issuer, path);
  if (!resolved) return std::nullopt;
  // The address goes to the system browser: only a plain https one.
  std::string address = resolved->serialize();
  if (!core::is_allowed_https_url(address)) return std::nullopt;
  return address;
}

AccountPanelView account_panel(const LauncherState& state) {
  AccountPanelView view;
  const bool signed_in = state.session.has_value();
  view.mode = state.sign_in ? AccountPanelMode::SigningIn
              : signed_in   ? AccountPanelMode::SignedIn
                            : AccountPanelMode::SignedOut;

  // Identity lines.
  if (signed_in) {
    const auto& session = *state.session;
    std::optional<std::string> email = state.profile.email;
    // A display name with "@" serves as the email when the profile has none, and is never shown as
    // a name.
    if (!email && session.display_name.find('@') != std::string::npos) email = session.display_name;
    std::optional<std::string> name;
    // A name equal to the subject is only the account's identifier, so it is passed over and the
    // email moves up to the main line. With neither, the main line stays unset.
    if (!session.display_name.empty() && session.display_name.find('@') == std::string::npos &&
        session.display_name != session.subject) {
      name = session.display_name;
    }
    if (name) {
      view.main_line = name;
      view.email_line = email;
    } else {
      view.main_line = email;
    }
    view.badges = account_badges(state.profile, state.account_flags);
    view.avatar_file = state.profile.avatar_file;
  } else {
    view.main_line = translate("account-not-signed-in");
  }

  // Status line.
  if (state.sign_in) {
    view.status_line = ColouredLine{resolve_localized_text(state.status_message), progress_colour};
  } else if (!signed_in) {
    view.status_line = ColouredLine{
        translate(state.sign_in_configured ? "account-sign-in-to-play" : "account-sign-in-not-configured"),
        muted_colour};
  } else if (unsigned running = state.games_of(state.session->subject); running > 0) {
    // Signed in with no game running leaves the status line unset.
    view.status_line = ColouredLine{running_marker(running), running_colour};
  }

  // Buttons.
  const bool can_start = state.sign_in_configured && !state.sign_in;
  // Shared by the signed-in panel and the signed-out one with saved accounts, so both offer the
  // same button.
  auto accounts_button = [&] {
    return PanelButton{"accounts", translate("account-accounts"), translate("account-switch-label"),
                       can_start, true};
  };
  // A sign-in that cannot be cancelled falls through to the usual buttons, which can_start and
  // can_sign_out then show disabled.
  if (state.sign_in && state.sign_in->cancellable) {
    view.buttons.push_back({"sign-in-cancel", translate("account-cancel-sign-in"),
                            translate("account-cancel-sign-in"), true, false});
  } else if (!signed_in) {
    view.buttons.push_back(
        {"sign-in", translate("account-sign-in"), translate("account-sign-in"), can_start, true});
    view.buttons.push_back(
        {"sign-in-device", translate("account-use-code"), translate("account-use-code"), can_start, false});
    if (!state.saved_accounts.empty()) view.buttons.push_back(accounts_button());
  } else {
    view.buttons.push_back(accounts_button());
    view.buttons.push_back({"sign-out", translate("account-sign-out"), translate("account-sign-out"),
                            can_sign_out(state) && state.sign_in_configured, false});
  }

  // Beta line.
  if (signed_in) {
    BetaLine beta;
    std::string_view path;
    // Closed beta access decides between the account page and the request on the downloads page;
    // BetaProgram only changes the label from join to manage.
    if (state.account_flags.has(AccountFlag::ClosedBetaAccess)) {
      beta.link_label =
          translate(state.account_flags.has(AccountFlag::BetaProgram) ? "beta-manage" : "beta-join");
      path = "/account";
    } else {
      beta.text = translate("beta-invite-only");
      beta.link_label = translate("beta-request-access");
      path = "/downloads";
    }
    // Without an issuer there is nothing to resolve against, and link_url stays empty.
    if (state.issuer) beta.link_url = beta_address(*state.issuer, path);
    view.beta = std::move(beta);
  }

  view.online_dot = signed_in && !state.sign_in;
  return view;
}

AccountsMenu accounts_menu(const LauncherState& state) {
  AccountsMenu menu;
  for (const auto& account : state.saved_accounts) {
    AccountMenuRow row{account.sub, account.name, "", false};
    // Counted per saved account, so games of accounts other than the active one are marked too.
    if (unsigned running = state.games_of(account.sub); running > 0) row.running = running_marker(running);
    row.active = state.session && state.session->subject == account.sub;
    menu.rows.push_back(std::move(row));
  }
  menu.add_rows = state.session.has_value();
  return menu;
}

MessageBarView message_bar(const LauncherState& state) {
  MessageBarView view;
  // During a sign-in account_panel shows this same message as its status line, so the bar hides
  // rather than repeat it.
  view.visible = !state.status_message.empty() && !state.sign_in;
  if (view.visible) {
    view.text = resolve_localized_text(state.status_message);
    view.fading = state.status_fading;
  }
  return view;
}

}  // namespace tavrin::launcher::ui
