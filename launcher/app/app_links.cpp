/*
 * Translates between the home screen's models and the parts it drives: the game panel, the
 * launcher update, the report window and the settings window. The free functions are plain
 * mappings from one side's state to the other's and keep nothing between calls. PanelLink turns
 * each pushed sign-in into a panel session with its own account link, and sends the graphics
 * adapter listing to the background. HomeReportHost answers from the home screen's live state once
 * attach() has set it, and with defaults or a refusal before that. SettingsWindowHost keeps one
 * model for its whole life and hands it to each window it opens, so activate() is tried first and
 * open() builds a window when there is none to raise.
 */
#include "launcher/app/app_links.h"

#include <QQmlEngine>
#include <algorithm>
#include <type_traits>

#include "bugreport/report_token.h"
#include "core/auth/account_flags.h"
#include "core/game/account_link.h"
#include "core/game/graphics_adapters.h"
#include "launcher/services/report_token_check.h"
#include "launcher/ui/kit/background.h"
#include "launcher/ui/kit/windows.h"
#include "launcher/ui/settings/settings_view.h"
#include "platform/error.h"

namespace tavrin::launcher::app {

using platform::Overloaded;

// The panel gets a session only when there is both a sign-in and a link to keep its tokens; with
// either absent `session` stays unset, while the settings and the selected world still go through.
ui::SessionPush panel_session_push(ui::HomeSessionPush push, std::shared_ptr<core::game::AccountLink> link) {
  ui::SessionPush out;
  out.selected_world = std::move(push.selected_world);
  if (push.sign_in && link) out.session = ui::PanelSession{push.sign_in->session, std::move(link)};
  out.sign_in_available = push.sign_in_available;
  out.account_change_running = push.sign_in_running;
  out.reopen_after_update = push.restart_after_update;
  out.parallel_downloads = push.parallel_downloads;
  out.auto_update = push.auto_update;
  out.graphics_api = push.graphics_api;
  return out;
}

// Each alternative has its own handler and there is no catch-all, so a new update status does not
// compile until it is mapped here. Blocked becomes Notice, the state that carries a message.
ui::LauncherUpdateState home_update_state(const services::LauncherUpdateStatus& status) {
  using S = services::LauncherUpdateStatus;
  return std::visit(Overloaded{
                        [](const S::Idle&) { return ui::LauncherUpdateState::Idle; },
                        [](const S::Checking&) { return ui::LauncherUpdateState::Checking; },
                        [](const S::Available&) { return ui::LauncherUpdateState::Available; },
                        [](const S::Downloading&) { return ui::LauncherUpdateState::Downloading; },
                        [](const S::Ready&) { return ui::LauncherUpdateState::Ready; },
                        [](const S::Applying&) { return ui::LauncherUpdateState::Applying; },
                        [](const S::Blocked&) { return ui::LauncherUpdateState::Notice; },
                    },
                    status.value);
}

ui::LauncherUpdateView header_update_view(const services::LauncherUpdateStatus& status) {
  using S = services::LauncherUpdateStatus;
  using K = ui::LauncherUpdateView::Kind;
  ui::LauncherUpdateView view;
  view.version = status.version().value_or("");
  // The cast carries the number across, not the name, so it relies on both enums numbering their
  // states alike; adding or reordering a state in one means doing the same in the other.
  view.kind = static_cast<K>(home_update_state(status));
  if (const auto* downloading = std::get_if<S::Downloading>(&status.value)) {
    view.progress = downloading->fraction;
  }
  // The result of the last check is the settings row's to show, not the header's.
  if (const auto* blocked = std::get_if<S::Blocked>(&status.value)) view.notice = blocked->message;
  return view;
}

// Blocked is shown here as the Failed phase with its message in `failure`, where the header shows
// the same status as a notice. `configured` says whether there is an updater at all and does not
// influence the phase.
ui::LauncherUpdateInput settings_update_input(const services::LauncherUpdateStatus& status, bool configured,
                                              const i18n::LocalizedText& notice, bool games_running,
                                              bool game_run_busy) {
  using S = services::LauncherUpdateStatus;
  using P = ui::LauncherUpdateInput::Phase;
  ui::LauncherUpdateInput input;
  input.updater_present = configured;
  input.version = status.version().value_or("");
  input.games_running = games_running;
  input.game_run_busy = game_run_busy;
  input.phase = std::visit(Overloaded{
                               [](const S::Idle&) { return P::Idle; },
                               [](const S::Checking&) { return P::Checking; },
                               [](const S::Available&) { return P::Available; },
                               [](const S::Downloading&) { return P::Downloading; },
                               [](const S::Ready&) { return P::Ready; },
                               [](const S::Applying&) { return P::Applying; },
                               [](const S::Blocked&) { return P::Failed; },
                           },
                           status.value);
  if (const auto* downloading = std::get_if<S::Downloading>(&status.value)) {
    input.download_fraction = downloading->fraction;
  }
  if (const auto* blocked = std::get_if<S::Blocked>(&status.value)) input.failure = blocked->message;
  // The last check's result accompanies the Idle phase alone, so an old result never stands beside
  // a running check, a download or a failure.
  if (input.phase == P::Idle) input.last_check = notice;
  return input;
}

// The main action is worked out from one snapshot of the panel; the other fields are read from the
// panel directly. When the button has no action, `main_action` keeps its default.
ui::GamePanelView home_game_view(const ui::GamePanel& panel, bool game_release_configured) {
  const ui::PanelSnapshot snapshot = panel.snapshot();
  ui::GamePanelView view;
  view.running_instances = static_cast<unsigned>(panel.instances().size());
  view.run_in_progress = panel.run_busy();
  view.installed_version = panel.installed_version();
  view.game_release_configured = game_release_configured;
  view.update_pending = panel.has_pending_update();
  // The big button's action, which the menu and the tray offer too.
  if (const auto action = ui::main_button(snapshot).action) {
    // No default case, so a compiler that warns about unhandled enumerators points here when a
    // main action is added.
    switch (*action) {
      case ui::MainAction::ApplyUpdate:
        view.main_action = ui::HomeMainAction::ApplyUpdate;
        break;
      case ui::MainAction::SignIn:
        view.main_action = ui::HomeMainAction::SignIn;
        break;
      case ui::MainAction::EnterWorld:
        view.main_action = ui::HomeMainAction::EnterWorld;
        break;
    }
  }
  return view;
}

// The model is held by reference and must outlive this link; the installation may be absent, which
// turns the adapter listing off.
PanelLink::PanelLink(ui::GamePanelModel& model, std::optional<core::install::Installation> installation,
                     std::filesystem::path adapters_cache,
                     std::shared_ptr<core::auth::RefreshCoordinator> refreshes)
    : model_(model),
      installation_(std::move(installation)),
      adapters_cache_(std::move(adapters_cache)),
      refreshes_(std::move(refreshes)) {}

// One entry per running instance, in the panel's order: an account with two instances running
// appears twice.
std::vector<std::string> PanelLink::instance_accounts() const {
  std::vector<std::string> accounts;
  for (const auto& instance : model_.panel().instances()) accounts.push_back(instance.account_id);
  return accounts;
}

void PanelLink::apply_session_context(ui::HomeSessionPush push) {
  std::shared_ptr<core::game::AccountLink> link;
  if (push.sign_in) {
    // Every push with a sign-in builds a fresh link. It is built before the next statement because
    // that one moves `push` away; without a sign-in the link stays null and the panel receives no
    // session.
    link = std::make_shared<core::game::StoredAccountLink>(push.sign_in->client, push.sign_in->accounts,
                                                           refreshes_, platform::real_clock());
  }
  model_.sync_session_context(panel_session_push(std::move(push), std::move(link)));
}

bool PanelLink::start_adapter_listing(
    std::function<void(std::expected<std::vector<core::Adapter>, std::string>)> done) {
  // With no installation the answer is false and `done` is never called, so the caller must not
  // wait for it.
  if (!installation_) return false;
  using Listed = std::expected<std::vector<core::Adapter>, std::string>;
  // The job works on its own copies of the installation and the cache path, so it touches no
  // member of this link from the background thread.
  ui::run_in_background(
      &model_,
      [installation = *installation_, cache = adapters_cache_]() -> Listed {
        return ui::adapter_listing_job(installation, cache);
      },
      std::move(done));
  return true;
}

// Before attach() has given a home screen the default state is returned. A sign-in can start only
// with an auth client at hand and none already running.
ui::ReportSignInState HomeReportHost::report_sign_in_state() const {
  ui::ReportSignInState state;
  if (home_ == nullptr) return state;
  const ui::HomeState& home = home_->state;
  if (home.session) state.account_name = home.session->display_name;
  state.reports_enabled = home.account_flags.features.test(0);
  state.sign_in_running = home.sign_in_task.has_value();
  state.can_start_sign_in = home.auth_client.has_value() && !state.sign_in_running;
  return state;
}

void HomeReportHost::start_browser_sign_in() {
  if (home_ != nullptr) home_->sign_in.start_browser_sign_in();
}

// Filled as far as is known: the game version comes from the panel even without a home screen, the
// logs folder needs the home screen, and the token and subject need a signed-in session as well.
ui::ReportSendContext HomeReportHost::report_send_context() const {
  ui::ReportSendContext context;
  context.game_version = panel_.installed_version();
  if (home_ == nullptr) return context;
  context.logs_folder = home_->setup.data_folder / "logs";
  if (home_->state.session) {
    context.refresh_token = home_->state.session->refresh_token;
    context.subject = home_->state.session->subject;
  }
  return context;
}

// Gathers the situation here, then leaves the decision to ui::obtain_report_token, giving it one
// callable that renews the session and one that takes the renewed session back into the home
// screen. Without a home screen `done` is called at once, before this method returns.
void HomeReportHost::obtain_report_token(std::function<void(ui::ReportTokenResult)> done) {
  if (home_ == nullptr) {
    done(std::unexpected(i18n::LocalizedText("report-token-sign-in-first")));
    return;
  }
  const ui::HomeState& home = home_->state;
  services::ReportTokenSituation situation;
  std::optional<core::StoredAccount> saved;
  if (home.session) {
    // A pointer into the home screen's state, not a copy: it holds only as long as that session is
    // not replaced or cleared.
    situation.session = &*home.session;
    const auto& subject = home.session->subject;
    // Only a game running under the signed-in account counts; one started with another account
    // leaves this false.
    situation.game_running = std::ranges::any_of(
        panel_.instances(), [&](const auto& instance) { return instance.account_id == subject; });
    const auto found =
        std::ranges::find_if(home.saved_accounts, [&](const auto& a) { return a.sub == subject; });
    if (found != home.saved_accounts.end()) saved = *found;
  }
  situation.sign_in_running = home.sign_in_task.has_value();
  situation.can_renew = home.auth_client.has_value() && saved.has_value();
  // Captures copies, so a renewal under way does not read home state that may change meanwhile.
  // Each piece it needs can be absent, and any gap ends in a refusal instead of a dereference.
  auto renew = [accounts = home_->setup.accounts, refreshes = home_->setup.refreshes,
                client = home.auth_client,
                saved]() -> std::expected<core::auth::AccountSession, services::TokenRefused> {
    if (!client || !saved || !accounts || !refreshes) {
      return std::unexpected(services::TokenRefused{services::renew_failed_message});
    }
    return services::renew_report_token(*accounts, *client, *refreshes, *saved, platform::real_clock(),
                                        bugreport::report_token_slot());
  };
  ui::HomeBehaviour* home_behaviour = home_;
  // The account can change while the renewal runs: if A asked and B is active when the session
  // arrives, the subjects differ and A's session is dropped. The home screen is captured as a raw
  // pointer and must still exist then.
  auto adopt = [home_behaviour](core::auth::AccountSession session) {
    const auto& active = home_behaviour->state.session;
    // Only the account that asked gets its renewed session back.
    if (!active || active->subject != session.subject) return;
    // The renewed token carries the account's flags as they are now.
    home_behaviour->session.apply_account_flags(core::auth::account_flags_from_token(session.access_token));
    // Moves the session, so the flags had to be read from its access token first; the sync and the
    // redraw follow so that they work from the new session.
    home_behaviour->sign_in.set_active_session(std::move(session));
    home_behaviour->session.sync_session_context();
    home_behaviour->redraw();
  };
  ui::obtain_report_token(owner_, situation, std::move(renew), std::move(adopt), std::move(done));
}

SettingsWindowHost::SettingsWindowHost(QQmlEngine& engine, ui::SettingsActions actions)
    : engine_(engine), model_(std::make_unique<ui::SettingsModel>(std::move(actions))) {}

// The window goes before the model its QML uses, since members are destroyed only after this body.
// The QPointer is null if Qt has already deleted the window.
SettingsWindowHost::~SettingsWindowHost() {
  if (window_) delete window_.data();
}

// False also covers a closed window still waiting for its deletion; open() then replaces it.
bool SettingsWindowHost::activate() {
  // A closed window is on its way out: a new one opens at its size, centred.
  if (!window_ || !window_->isVisible()) return false;
  ui::bring_to_front(*window_);
  return true;
}

// If the new window fails to open, the error text is returned and `window_` is left as it was,
// since the previous window is deleted only after success.
std::expected<void, std::string> SettingsWindowHost::open() {
  auto window = ui::open_secondary_window(
      engine_, QStringLiteral("settings/SettingsWindow.qml"),
      {{"settingsModel", QVariantMap::mapped_type::fromValue(model_.get())}}, ui::settings_window_spec);
  if (!window) return std::unexpected(window.error().toStdString());
  if (window_) delete window_.data();  // closed, its deletion not run yet
  window_ = *window;
  // However the window closes (Close, Escape, its header, the window
  // manager), it goes; nothing of it is kept but the model.
  QObject::connect(window_, &QWindow::visibleChanged, window_, [window = window_.data()](bool visible) {
    // Deletion is deferred because this runs inside the window's own signal; deleting it here
    // would destroy the sender while it is still emitting.
    if (!visible) window->deleteLater();
  });
  return {};
}

// This and the next method speak to the model, which exists as long as the host, so they need no
// open window.
void SettingsWindowHost::reset_scroll() { model_->scroll_to_top(); }

void SettingsWindowHost::scroll_to_graphics() { model_->scroll_to_graphics(); }

}  // namespace tavrin::launcher::app
