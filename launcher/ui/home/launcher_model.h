// The home screen's model: the state and actions of the main view.
//
// The program creates one for the whole run and hands it to Main.qml as the
// required property `launcherModel`. QML cannot create one.
//
// State: one plain `LauncherState` (launcher_state.h). The services change it
// with `update(...)`; after every change the
// model recomputes what the screen shows with the pure functions of
// home_view.h, account_panel_view.h and home_menu_view.h and notifies QML.
// Nothing here blocks, reads a file or touches the network.
//
// Operations. The invokables are thin: each emits the signal named beside it
// and does nothing else, so the behaviour classes connect to the signals and
// do the work (tasks, windows, preferences), then write the result back with
// update(). The exceptions handle view-only state themselves, as noted.
//   play()                      -> playRequested()            Enter, tray and menu "Play"
//   checkForUpdates()           -> checkForUpdatesRequested() F5 / Ctrl+R everywhere
//   openSettings()              -> openSettingsRequested()    header button, Ctrl+,
//   startBrowserSignIn()        -> browserSignInRequested()   "sign-in", "account-add"
//   startDeviceSignIn()         -> deviceSignInRequested()    "sign-in-device", "account-add-code"
//   cancelSignIn()              -> cancelSignInRequested()    "sign-in-cancel"
//   signOut()                   -> signOutRequested()         "sign-out"
//   switchAccount(subject)      -> switchAccountRequested(subject)  accounts popup row
//   refreshFeeds()              -> refreshFeedsRequested()    "refresh"
//   openPatchNotes()            -> patchNotesRequested()      "notes"
//   selectWorld(id)             -> worldSelected(id)          a world card; saving is the receiver's
//   downloadLauncherUpdate()    -> launcherDownloadRequested()  "launcher-download"
//   applyLauncherUpdate()       -> launcherRestartRequested()   "launcher-restart"
//   openLink(url)               -> openLinkRequested(url)     news articles, beta link (https only)
//   chooseMenuItem(id)          -> menuItemChosen(id)         a row of the right-click menu; the id
//                                                             is the tray's item id ("action:play",
//                                                             "account-switch:<sub>", "copy-user-id")
//   dismissStatusMessage()      -> dismissRequested()         Escape and the message bar's ×
//   hoverWorld(id)              hovered world; handled here (ignored while a save runs)
//   leaveWorld(id)              the pointer left a card; handled here
//   emailLinePressed(right)     remembers a right press on the e-mail line for the next menu
//   contextMenuRows()           the rows of the menu opening now (reads and clears that flag);
//                               -> contextMenuOpened() for the right-click menu, whose rows
//                               then announce their changes with contextMenuChanged(rows)
//   contextMenuClosed()         the right-click menu closed; its rows stop following
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

#include "launcher/ui/home/account_panel_view.h"
#include "launcher/ui/home/home_menu_view.h"
#include "launcher/ui/home/home_view.h"
#include "launcher/ui/home/launcher_state.h"

namespace tavrin::launcher::ui {

// Rows of plain maps for a Repeater or ListView: one role per key named at
// construction. Reset only when the number of rows changes; rows that change
// otherwise are updated in place, so the view keeps its items (and its
// scroll position) across updates.
class RowsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Rows come from LauncherModel")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  explicit RowsModel(QList<QByteArray> roles, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(rows_.size()); }

  void set_rows(QList<QVariantMap> rows);

 signals:
  void countChanged();

 private:
  QList<QByteArray> roles_;
  QList<QVariantMap> rows_;
};

class LauncherModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The launcher creates its one LauncherModel")

  // Raw state the QML reads directly.
  Q_PROPERTY(QString scenePicture READ scene_picture NOTIFY viewChanged)
  Q_PROPERTY(bool showCharacter READ show_character NOTIFY viewChanged)
  Q_PROPERTY(QString selectedServer READ selected_server NOTIFY viewChanged)
  Q_PROPERTY(QString hoveredWorld READ hovered_world NOTIFY viewChanged)
  Q_PROPERTY(bool feedsBusy READ feeds_busy NOTIFY viewChanged)
  Q_PROPERTY(bool saveInFlight READ save_in_flight NOTIFY viewChanged)
  Q_PROPERTY(bool signedIn READ signed_in NOTIFY viewChanged)
  Q_PROPERTY(bool signInRunning READ sign_in_running NOTIFY viewChanged)
  Q_PROPERTY(QString statusMessage READ status_message NOTIFY viewChanged)
  Q_PROPERTY(bool statusFading READ status_fading NOTIFY viewChanged)

  // Texts of the screen that depend only on the language, by message id.
  Q_PROPERTY(QVariant texts READ texts NOTIFY viewChanged)
  // Derived views.
  Q_PROPERTY(QVariantMap updateNotice READ update_notice NOTIFY viewChanged)
  Q_PROPERTY(QVariantMap newsPanel READ news_panel NOTIFY viewChanged)
  Q_PROPERTY(QVariantMap accountPanel READ account_panel NOTIFY viewChanged)
  Q_PROPERTY(QVariantMap messageBar READ message_bar NOTIFY viewChanged)
  Q_PROPERTY(QString worldsPlaceholder READ worlds_placeholder NOTIFY viewChanged)
  Q_PROPERTY(tavrin::launcher::ui::RowsModel* articles READ articles CONSTANT)
  Q_PROPERTY(tavrin::launcher::ui::RowsModel* worlds READ worlds CONSTANT)
  // The row of the selected world's card, -1 for none: the card row brings
  // it into sight.
  Q_PROPERTY(int selectedWorldIndex READ selected_world_index NOTIFY viewChanged)
  Q_PROPERTY(tavrin::launcher::ui::RowsModel* accounts READ accounts CONSTANT)
  Q_PROPERTY(bool accountsAddRows READ accounts_add_rows NOTIFY viewChanged)

 public:
  explicit LauncherModel(QObject* parent = nullptr);
  ~LauncherModel() override;

  // For the services: the state, and the one way to change it.
  const LauncherState& state() const { return state_; }
  void update(const std::function<void(LauncherState&)>& change);
  // What the tray shows, from the same snapshot as the right-click menu.
  MenuSnapshot menu_snapshot() const { return ui::menu_snapshot(state_); }
  // The view again, in the current language (after a language change).
  void refresh() { recompute(); }

  QString scene_picture() const;
  bool show_character() const { return state_.preferences.show_character; }
  QString selected_server() const { return QString::fromStdString(state_.preferences.selected_server); }
  QString hovered_world() const;
  bool feeds_busy() const { return state_.feeds_busy; }
  bool save_in_flight() const { return state_.save_in_flight; }
  bool signed_in() const { return state_.session.has_value(); }
  bool sign_in_running() const { return state_.sign_in.has_value(); }
  QString status_message() const;
  bool status_fading() const { return state_.status_fading; }

  QVariant texts() const { return texts_; }
  QVariantMap update_notice() const { return update_notice_; }
  QVariantMap news_panel() const { return news_panel_; }
  QVariantMap account_panel() const { return account_panel_; }
  QVariantMap message_bar() const { return message_bar_; }
  QString worlds_placeholder() const { return worlds_placeholder_; }
  RowsModel* articles() { return &articles_; }
  RowsModel* worlds() { return &worlds_; }
  int selected_world_index() const { return selected_world_index_; }
  RowsModel* accounts() { return &accounts_; }
  bool accounts_add_rows() const { return accounts_add_rows_; }

  Q_INVOKABLE void play() { Q_EMIT playRequested(); }
  Q_INVOKABLE void checkForUpdates() { Q_EMIT checkForUpdatesRequested(); }
  Q_INVOKABLE void openSettings() { Q_EMIT openSettingsRequested(); }
  Q_INVOKABLE void startBrowserSignIn() { Q_EMIT browserSignInRequested(); }
  Q_INVOKABLE void startDeviceSignIn() { Q_EMIT deviceSignInRequested(); }
  Q_INVOKABLE void cancelSignIn() { Q_EMIT cancelSignInRequested(); }
  Q_INVOKABLE void signOut() { Q_EMIT signOutRequested(); }
  Q_INVOKABLE void switchAccount(const QString& subject) { Q_EMIT switchAccountRequested(subject); }
  Q_INVOKABLE void refreshFeeds() { Q_EMIT refreshFeedsRequested(); }
  Q_INVOKABLE void openPatchNotes() { Q_EMIT patchNotesRequested(); }
  Q_INVOKABLE void selectWorld(const QString& id);
  Q_INVOKABLE void downloadLauncherUpdate() { Q_EMIT launcherDownloadRequested(); }
  Q_INVOKABLE void applyLauncherUpdate() { Q_EMIT launcherRestartRequested(); }
  Q_INVOKABLE void openLink(const QString& url);
  Q_INVOKABLE void chooseMenuItem(const QString& id) { Q_EMIT menuItemChosen(id); }
  Q_INVOKABLE void hoverWorld(const QString& id);
  // The pointer left the card of `id`: no hovered world, unless the pointer
  // is on another card by now.
  Q_INVOKABLE void leaveWorld(const QString& id);
  Q_INVOKABLE void dismissStatusMessage() { Q_EMIT dismissRequested(); }
  Q_INVOKABLE void emailLinePressed(bool right_button) { copy_id_menu_requested_ = right_button; }
  Q_INVOKABLE QVariantList contextMenuRows();
  Q_INVOKABLE void contextMenuClosed();

 signals:
  void viewChanged();

  void playRequested();
  void checkForUpdatesRequested();
  void openSettingsRequested();
  void browserSignInRequested();
  void deviceSignInRequested();
  void cancelSignInRequested();
  void signOutRequested();
  void switchAccountRequested(const QString& subject);
  void refreshFeedsRequested();
  void patchNotesRequested();
  void worldSelected(const QString& id);
  void launcherDownloadRequested();
  void launcherRestartRequested();
  void openLinkRequested(const QString& url);
  void menuItemChosen(const QString& id);
  void dismissRequested();
  // The right-click menu opened; its rows changed since contextMenuRows().
  void contextMenuOpened();
  void contextMenuChanged(const QVariantList& rows);

 private:
  void recompute();

  LauncherState state_;
  bool copy_id_menu_requested_ = false;
  // What the open right-click menu shows; none while it is closed and for the
  // copy menu.
  std::optional<MenuSnapshot> open_menu_;

  QVariantMap texts_;
  QVariantMap update_notice_;
  QVariantMap news_panel_;
  QVariantMap account_panel_;
  QVariantMap message_bar_;
  QString worlds_placeholder_;
  bool accounts_add_rows_ = false;
  int selected_world_index_ = -1;
  RowsModel articles_;
  RowsModel worlds_;
  RowsModel accounts_;
};

}  // namespace tavrin::launcher::ui
