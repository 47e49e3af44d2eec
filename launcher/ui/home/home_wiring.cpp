/*
 * Joins the launcher model, which the views use, to the controller that holds the home screen's
 * behaviour. Requests travel one way: a UiActions signal calls the model, and the model's request
 * signals call the controller or the objects behind it. State travels back when the controller
 * emits changed, and fill_launcher_state then copies the behaviour's state over the model's. The
 * connect functions are meant to run once per pair of objects, since a second call would add a
 * second set of connections and handle each request twice.
 */
#include "launcher/ui/home/home_wiring.h"

#include <string>

#include "launcher/ui/home/home_controller.h"
#include "launcher/ui/home/home_menu_view.h"
#include "launcher/ui/home/launcher_model.h"
#include "launcher/ui/shell/ui_actions.h"

namespace tavrin::launcher::ui {

// Overwrites the fields named here on each call and leaves the rest of the view as it was. A new
// field in HomeState reaches the views only once it is copied here.
void fill_launcher_state(const HomeState& home, LauncherState& view) {
  view.preferences = home.preferences;
  view.servers_configured = home.services.servers_url.has_value();
  view.news_configured = home.services.news_url.has_value();
  view.worlds = home.worlds;
  // The same view is filled again and again, so without the clear the articles would pile up.
  // Entries are converted by position: title, summary, category, link, picture.
  view.news.clear();
  for (const auto& entry : home.news) {
    view.news.push_back({entry.title, entry.summary, entry.category, entry.url, entry.image_url});
  }
  view.worlds_status = home.worlds_status;
  view.news_status = home.news_status;

  view.account_flags.account = home.account_flags.accounts;
  view.account_flags.features = home.account_flags.features;
  view.account_flags.variants = home.account_flags.variants;
  view.profile.flags = home.profile.flags;
  view.profile.email = home.profile.email;
  view.profile.avatar_file =
      home.profile.avatar ? std::optional(home.profile.avatar->string()) : std::nullopt;
  view.saved_accounts = home.saved_accounts;
  // Only the subject and display name cross over; the rest of the session stays with the
  // behaviour.
  view.session = home.session
                     ? std::optional(AccountSessionView{home.session->subject, home.session->display_name})
                     : std::nullopt;
  view.sign_in_configured = home.auth_client.has_value();
  view.issuer = home.services.auth.issuer;
  // The flag says whether the running job has a stop source: true for device-code and browser
  // sign-in, false for resume and sign-out. An empty optional means no job runs.
  view.sign_in =
      home.sign_in_task ? std::optional(SignInTaskView{home.sign_in_task->cancel != nullptr}) : std::nullopt;

  view.status_message = home.status_message;
  view.status_fading = status_fading(home);

  view.feeds_busy = home.feeds_busy;
  view.save_in_flight = home.save_in_flight;
  // The hover belongs to the view and is otherwise untouched here. Dropping it, not just hiding
  // it, keeps an old hover from reappearing when the save ends.
  if (home.save_in_flight) view.hovered_world.reset();
}

// The lambdas hold raw pointers. Naming the receiver as context makes Qt drop a connection when
// either object is destroyed, so no handler runs on a dead one.
void connect_home(LauncherModel& model, HomeController& home) {
  auto* h = &home;
  auto* m = &model;
  QObject::connect(m, &LauncherModel::playRequested, h, [h] { h->runMenuAction(int(MenuAction::Play)); });
  QObject::connect(m, &LauncherModel::checkForUpdatesRequested, h,
                   [h] { h->runMenuAction(int(MenuAction::CheckUpdates)); });
  QObject::connect(m, &LauncherModel::openSettingsRequested, h, [h] { h->openSettings(false); });
  QObject::connect(m, &LauncherModel::browserSignInRequested, h, [h] { h->startBrowserSignIn(); });
  QObject::connect(m, &LauncherModel::deviceSignInRequested, h, [h] { h->startCodeSignIn(); });
  QObject::connect(m, &LauncherModel::cancelSignInRequested, h, [h] { h->cancelSignIn(); });
  QObject::connect(m, &LauncherModel::signOutRequested, h,
                   [h] { h->runMenuAction(int(MenuAction::SignOut)); });
  QObject::connect(m, &LauncherModel::switchAccountRequested, h,
                   [h](const QString& s) { h->switchAccount(s); });
  QObject::connect(m, &LauncherModel::refreshFeedsRequested, h, [h] { h->refreshFeeds(); });
  QObject::connect(m, &LauncherModel::patchNotesRequested, h, [h] { h->fetchPatchNotes(); });
  QObject::connect(m, &LauncherModel::worldSelected, h, [h](const QString& id) { h->selectWorld(id); });
  QObject::connect(m, &LauncherModel::openLinkRequested, h,
                   [h](const QString& url) { h->home().ports.desktop.open_url(url.toStdString()); });
  QObject::connect(m, &LauncherModel::menuItemChosen, h, [h](const QString& id) {
    auto choice = parse_menu_item(id.toStdString());
    // An id that does not parse is ignored. Otherwise the variant holds one kind of choice, so at
    // most one of the branches below acts; moving the command out does not change which
    // alternative the variant holds.
    if (!choice) return;
    if (auto* action = std::get_if<MenuAction>(&*choice)) h->home().menu.run_menu_action(*action);
    if (auto* command = std::get_if<AccountCommand>(&*choice)) h->choose_account(std::move(*command));
    if (std::holds_alternative<CopyUserId>(*choice)) h->copyAccountId();
  });
  QObject::connect(m, &LauncherModel::dismissRequested, h, [h] { h->home().dismiss_status_message(); });
  // Captures the two pointers by value, so the copy kept by the connection stays usable after this
  // function returns.
  const auto fill = [h, m] {
    m->update([h](LauncherState& view) { fill_launcher_state(h->home().state, view); });
  };
  QObject::connect(h, &HomeController::changed, m, fill);
  // The first render shows the behaviour's state, whether or not it has
  // asked for a redraw yet.
  fill();
}

// These actions go through the model's own methods and not straight to the controller, so this
// function needs no HomeController.
void connect_ui_actions(UiActions& actions, LauncherModel& model) {
  auto* m = &model;
  QObject::connect(&actions, &UiActions::playGame, m, [m] { m->play(); });
  QObject::connect(&actions, &UiActions::checkUpdates, m, [m] { m->checkForUpdates(); });
  QObject::connect(&actions, &UiActions::openSettings, m, [m] { m->openSettings(); });
  QObject::connect(&actions, &UiActions::dismiss, m, [m] { m->dismissStatusMessage(); });
}

}  // namespace tavrin::launcher::ui
