#include "launcher/app/launcher_app.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWheelEvent>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "core/auth/account_records.h"
#include "core/game/preferences.h"
#include "launcher/app/app_links.h"
#include "launcher/app/bug_report_start.h"
#include "launcher/app/running_release.h"
#include "launcher/i18n/localization.h"
#include "launcher/ui/home/home_behaviour.h"
#include "launcher/ui/home/home_controller.h"
#include "launcher/ui/kit/background.h"
#include "launcher/ui/kit/design_canvas.h"
#include "launcher/ui/kit/window_chrome.h"
#include "launcher/ui/kit/window_native.h"
#include "launcher/ui/settings/settings_view.h"
#include "launcher/ui/testing/view_harness.h"
#include "platform/checkpoint.h"
#include "platform/credential_store.h"
#include "testing/capture_sink.h"
#include "testing/fake_identity_service.h"
#include "testing/fake_release_service.h"
#include "testing/release_builder.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"

namespace tavrin::launcher::app {
namespace {

namespace fs = std::filesystem;

void settle() {
  for (int i = 0; i < 5; ++i) {
    ui::wait_for_background_work();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Lets queued calls, the pool's work and short timers run until `done` holds.
bool settle_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) {
    settle();
    QTest::qWait(10);
  }
  return done();
}

// A launcher in its own folders, without services but the built-in sign-in.
class LauncherAppWiring : public ::testing::Test {
 protected:
  LauncherAppWiring() { ui::testing::ensure_gui_application(); }
  ~LauncherAppWiring() override { i18n::set_current_ui_language(i18n::UiLanguage::En); }

  StartupContext context() const {
    StartupContext context;
    context.accounts_path = dir / "config" / "accounts.json";
    context.data_folder = dir / "data";
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_directories(dir / "data");
    return context;
  }
  AppOptions options() const {
    AppOptions options{.health_delay = std::chrono::milliseconds(0), .tray = false, .quit = [] {}};
    options.credentials =
        std::make_shared<platform::LazyCredentialStore>(std::make_shared<platform::MemoryCredentialStore>());
    return options;
  }
  std::string shown_message(LauncherApp& app) const { return app.launcher().status_message().toStdString(); }

  tavrin::testing::TempDir dir;
};

TEST_F(LauncherAppWiring, TheFirstRenderShowsTheHomeScreensStateAndItsFirstMessage) {
  StartupContext start = context();
  start.rolled_back = "7";
  LauncherApp app(std::move(start), options());
  ASSERT_TRUE(app.build());
  settle();
  // No feed is configured and no account saved: nothing else asks for a redraw.
  EXPECT_TRUE(app.launcher().state().sign_in_configured);
  EXPECT_EQ(shown_message(app), i18n::resolve_localized_text(
                                    i18n::LocalizedText("update-rolled-back").with_str_arg("sequence", "7")));
}

TEST_F(LauncherAppWiring, ADismissedMessageStaysGoneAfterLaterRedraws) {
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  settle();
  app.home().runMenuAction(static_cast<int>(ui::MenuAction::OpenGameFolder));  // nothing installed
  ASSERT_EQ(shown_message(app), i18n::translate("action-game-not-installed"));

  app.launcher().dismissStatusMessage();
  EXPECT_TRUE(app.launcher().status_fading());
  ASSERT_TRUE(settle_until([&] { return shown_message(app).empty(); }));
  EXPECT_FALSE(app.launcher().status_fading());

  // A saved preference redraws the home screen: the message stays dismissed.
  app.home().home().preferences.set_show_character(false);
  ASSERT_TRUE(settle_until([&] { return !app.home().home().state.save_in_flight; }));
  EXPECT_FALSE(app.launcher().show_character());
  EXPECT_EQ(shown_message(app), "");
}

TEST_F(LauncherAppWiring, EveryQuickChangeInTheSettingsWindowReachesTheFile) {
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  settle();
  app.home().openSettings(false);
  ui::SettingsModel& settings = app.settings().model();
  settings.setShowCharacter(false);
  ASSERT_TRUE(app.home().home().state.save_in_flight);
  settings.setAutoUpdate(false);  // while the first save runs
  settings.chooseScene(1);
  EXPECT_FALSE(settings.auto_update()) << "the window shows what was asked while it is saved";
  EXPECT_EQ(settings.scene_index(), 1);

  ASSERT_TRUE(settle_until([&] { return !app.home().home().state.save_in_flight; }));
  auto saved = core::load_preferences(dir / "config" / "preferences.json");
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->show_character);
  EXPECT_FALSE(saved->auto_update);
  EXPECT_EQ(saved->scene, core::Scene::Moonlit);
  EXPECT_FALSE(settings.auto_update());
  EXPECT_FALSE(app.launcher().show_character());
}

// The config folder's disk, as slow as the test makes it: a write of
// preferences.json waits, its new content beside the file, until let go.
namespace slow_disk {
std::atomic<bool> let_go{false};
std::atomic<int> held{0};
void hold(std::string_view step) {
  if (step != "preferences.written") return;
  ++held;
  while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace slow_disk

// The player changes a setting while the previous change is still being
// written to a slow disk, and quits: the quit waits until both are in
// preferences.json, no temporary file stays in the config folder, and a
// change made once the quit began starts no write.
TEST_F(LauncherAppWiring, AQuitWaitsForTheSettingsStillBeingWrittenToASlowDisk) {
  int quits = 0;
  AppOptions counted = options();
  counted.quit = [&] { ++quits; };
  LauncherApp app(context(), counted);
  ASSERT_TRUE(app.build());
  settle();
  platform::set_checkpoint_hook(slow_disk::hold);
  struct Unhook {
    ~Unhook() {
      slow_disk::let_go = true;
      platform::set_checkpoint_hook(nullptr);
    }
  } unhook;
  // Events only: the pool holds the write.
  const auto pump_until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QTest::qWait(5);
    }
    return done();
  };

  app.home().home().preferences.set_show_character(false);
  ASSERT_TRUE(pump_until([] { return slow_disk::held == 1; }));
  app.home().home().preferences.set_auto_update(false);
  app.commands().send(ui::app_command::Quit{});
  ASSERT_TRUE(pump_until([&] { return app.panel().panel().quit_gate().is_closing(); }));
  // Once the quit began no new write starts.
  const bool parallel = app.home().home().preferences.latest().parallel_downloads;
  app.home().home().preferences.set_parallel_downloads(!parallel);
  slow_disk::let_go = true;
  ASSERT_TRUE(pump_until([&] { return quits == 1; }));

  // After the quit the loop runs no more: what is saved is saved now.
  ui::wait_for_background_work();
  auto saved = core::load_preferences(dir / "config" / "preferences.json");
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->show_character);
  EXPECT_FALSE(saved->auto_update);
  EXPECT_EQ(saved->parallel_downloads, parallel);
  EXPECT_EQ(slow_disk::held, 2);
  EXPECT_EQ(tavrin::testing::names_in(dir / "config"), std::vector<std::string>{"preferences.json"});
}

TEST_F(LauncherAppWiring, OpenGameFolderFollowsTheFolderNotAnInstalledVersion) {
  std::filesystem::create_directories(dir / "data" / "game");
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  ASSERT_TRUE(settle_until([&] { return app.launcher().menu_snapshot().game_folder_enabled; }));
  EXPECT_FALSE(app.panel().panel().installed_version());
}

TEST_F(LauncherAppWiring, AFailedGraphicsCardListingIsAWarningOfTheGraphicsTarget) {
  tavrin::testing::ScopedCapture capture(core::LevelFilter::Info, std::string(ui::graphics_log_target));
  StartupContext start = context();
  // A game feed, but nothing installed: the listing fails without a request.
  start.services.game_release = core::ReleaseFeed{
      *core::parse_url("https://127.0.0.1:9/game/{target}/root.json"), std::string(64, 'a')};
  LauncherApp app(std::move(start), options());
  ASSERT_TRUE(app.build());
  settle();
  app.home().openSettings(false);
  ASSERT_TRUE(settle_until(
      [&] { return app.settings().model().state().adapters.kind == ui::AdapterListState::Kind::Failed; }));
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, core::Level::Warn);
  EXPECT_EQ(events[0].message, "Could not list the graphics cards: Game is not installed");
}

// The main window's size and place when it opens: 1440 x 810, centred.
QRect first_main_window_bounds() {
  return ui::centred_on_primary_screen({1440, 810}, {1024, 576}, ui::WindowFit::KeepSize).bounds;
}

// The visible items of the window, popups' included, whose objectName
// starts with `prefix`.
void collect_named(QQuickItem* item, const QString& prefix, std::vector<QQuickItem*>& found) {
  if (item == nullptr || !item->isVisible()) return;
  if (item->objectName().startsWith(prefix)) found.push_back(item);
  for (QQuickItem* child : item->childItems()) collect_named(child, prefix, found);
}

void click_item(QQuickWindow* window, const QString& name, QPointF at = {-1, -1}) {
  QQuickItem* item = ui::testing::find_item(window, name);
  ASSERT_NE(item, nullptr) << name.toStdString();
  if (at.x() < 0) at = QPointF(item->width() / 2, item->height() / 2);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, item->mapToScene(at).toPoint());
}

QQuickWindow* visible_window(const char* name) {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->objectName() == name && window->isVisible()) return qobject_cast<QQuickWindow*>(window);
  }
  return nullptr;
}

// The centre of `item` in the window, a little off it by `nudge` (a
// pointer that stays where it was moves no item under it).
QPoint centre_of(QQuickItem* item, QPoint nudge = {}) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() + nudge;
}

// One turn of the mouse wheel over `at`: -120 is a notch towards the player.
void turn_wheel(QQuickWindow* window, QPoint at, int delta) {
  QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window, &wheel);
}

// With TAVRIN_GRAB_DIR set, writes the window's picture there as <name>.png.
void save_grab(QQuickWindow* window, const std::string& name) {
  const char* folder = std::getenv("TAVRIN_GRAB_DIR");
  if (folder == nullptr) return;
  window->grabWindow().save(QString::fromStdString((fs::path(folder) / (name + ".png")).string()));
}

// The shown item of the window named `name` once it stays in one place
// (a popup lays itself out after it opens).
QQuickItem* placed_item(QQuickWindow* window, const QString& name);

// A popup of the window by its objectName, once it shows.
QObject* shown_popup(QQuickWindow* window, const char* name) {
  QObject* popup = nullptr;
  settle_until([&] {
    popup = window->findChild<QObject*>(name);
    return popup != nullptr && popup->property("opened").toBool();
  });
  return popup != nullptr && popup->property("opened").toBool() ? popup : nullptr;
}

// The home screen's right-click menu, opened on the hero picture.
QObject* open_home_menu(QQuickWindow* window) {
  QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier,
                    centre_of(ui::testing::find_item(window, "hero")));
  return shown_popup(window, "context-menu");
}

// Closes a popup; true once it is gone.
bool close_popup(QObject* popup) {
  QMetaObject::invokeMethod(popup, "close");
  return settle_until([&] { return !popup->property("visible").toBool(); });
}

QRectF popup_box(QObject* popup) {
  return {popup->property("x").toReal(), popup->property("y").toReal(), popup->property("width").toReal(),
          popup->property("height").toReal()};
}

// The shown item of the window named `name` (a closed popup's rows may
// linger until they are deleted).
QQuickItem* find_shown(QQuickWindow* window, const QString& name) {
  std::vector<QQuickItem*> found;
  collect_named(window->contentItem(), name, found);
  for (QQuickItem* item : found) {
    if (item->objectName() == name && item->isVisible()) return item;
  }
  return nullptr;
}

QQuickItem* placed_item(QQuickWindow* window, const QString& name) {
  std::optional<QPointF> last;
  QQuickItem* item = nullptr;
  settle_until([&] {
    item = find_shown(window, name);
    if (item == nullptr) return false;
    const QPointF here = item->mapToScene(QPointF(0, 0));
    const bool still = last == here;
    last = here;
    return still;
  });
  return item;
}

// The texts below `item` that are cut short (elided) where they stand.
QStringList cut_texts(QQuickItem* item) {
  QStringList cut;
  if (item == nullptr || !item->isVisible()) return cut;
  if (item->property("truncated").toBool()) cut.append(item->property("text").toString());
  for (QQuickItem* child : item->childItems()) cut.append(cut_texts(child));
  return cut;
}

TEST_F(LauncherAppWiring, EveryWorldIsWithinReachOfTheWheelAndAClick) {
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  settle();
  ui::HomeBehaviour& home = app.home().home();
  using core::patch::Availability;
  home.state.worlds = {{"eu1", "EU-1", Availability::Online, std::nullopt},
                       {"na1", "NA-1", Availability::Online, std::nullopt},
                       {"ap1", "AP-1", Availability::Maintenance, std::nullopt},
                       {"sa1", "Proving Grounds", Availability::Offline, std::nullopt}};
  home.redraw();
  settle();
  QQuickWindow* window = app.main_window()->window();
  QQuickItem* row = ui::testing::find_item(window, "server-cards");
  ASSERT_NE(row, nullptr);
  const auto scrolled = [&] { return row->property("contentX").toDouble(); };
  // Two cards show; the scroll bar under them says more follow.
  QQuickItem* bar = ui::testing::find_item(window, "server-cards-scroll-bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_GT(bar->property("size").toDouble(), 0.4);
  EXPECT_LT(bar->property("size").toDouble(), 0.6);

  // The pointer on the second card changes its look where it stands.
  QTest::mouseMove(window, centre_of(ui::testing::find_item(window, "na1")));
  settle();
  EXPECT_EQ(app.launcher().hovered_world(), "na1");
  // A notch of the ordinary wheel moves the row on by one card.
  turn_wheel(window, centre_of(row), -120);
  settle();
  EXPECT_DOUBLE_EQ(scrolled(), 140);
  // The pointer on the third card, now in sight: the row stays where it is,
  // and a click there selects the third world and saves the choice.
  QQuickItem* third = ui::testing::find_item(window, "ap1");
  QTest::mouseMove(window, centre_of(third, {3, 2}));
  settle();
  EXPECT_EQ(app.launcher().hovered_world(), "ap1");
  EXPECT_DOUBLE_EQ(scrolled(), 140);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(third));
  ASSERT_TRUE(settle_until(
      [&] { return !home.state.save_in_flight && home.state.preferences.selected_server == "ap1"; }));
  EXPECT_DOUBLE_EQ(scrolled(), 140);
  EXPECT_EQ(core::load_preferences(dir / "config" / "preferences.json")->selected_server, "ap1");

  // Two notches more go no further than the last card, which a click takes.
  turn_wheel(window, centre_of(row), -240);
  settle();
  EXPECT_DOUBLE_EQ(scrolled(), 4 * 128 + 3 * 12 - 270);
  save_grab(window, "worlds-scrolled");
  // A name wider than its card is clipped to it, never cut with an ellipsis.
  EXPECT_TRUE(cut_texts(ui::testing::find_item(window, "sa1")).isEmpty());
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(ui::testing::find_item(window, "sa1")));
  ASSERT_TRUE(settle_until(
      [&] { return !home.state.save_in_flight && home.state.preferences.selected_server == "sa1"; }));

  // Opened again (the next start), the row shows the selected world.
  window->close();
  settle();
  app.commands().send(ui::app_command::Show{});
  settle();
  QQuickWindow* again = app.main_window()->window();
  QQuickItem* again_row = ui::testing::find_item(again, "server-cards");
  QQuickItem* selected = ui::testing::find_item(again, "sa1");
  ASSERT_NE(selected, nullptr);
  EXPECT_TRUE(settle_until([&] {
    const QRectF shown = again_row->mapRectToScene(QRectF(0, 0, again_row->width(), again_row->height()));
    return shown.contains(selected->mapRectToScene(QRectF(0, 0, selected->width(), selected->height())));
  }));
}

TEST_F(LauncherAppWiring, TheHomeMenusFitTheirLongestRowsInEveryLanguage) {
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  settle();
  ui::HomeBehaviour& home = app.home().home();
  home.state.session = core::auth::AccountSession{.subject = "7d1c9a", .display_name = "Aria Vell-Ostrander"};
  home.state.saved_accounts = {{"7d1c9a", "Aria Vell-Ostrander", 20}, {"b3e0f2", "Bren Ostar", 10}};
  home.redraw();
  settle();
  QQuickWindow* window = app.main_window()->window();
  for (const auto language : {i18n::UiLanguage::En, i18n::UiLanguage::Es, i18n::UiLanguage::Fr}) {
    SCOPED_TRACE(static_cast<int>(language));
    i18n::set_current_ui_language(language);
    app.launcher().refresh();
    settle();
    QObject* menu = open_home_menu(window);
    ASSERT_NE(menu, nullptr);
    const QRectF menu_box = popup_box(menu);
    EXPECT_GE(menu_box.width(), 260);
    QQuickItem* rows = menu->property("contentItem").value<QQuickItem*>();
    EXPECT_EQ(cut_texts(rows), QStringList());

    // The pointer on "Accounts" opens its submenu beside the menu, as wide
    // as "Sign out of <name>" needs.
    QQuickItem* accounts = placed_item(window, "menu-submenu");
    ASSERT_NE(accounts, nullptr);
    // (The pointer travels along the row, as a player's does.)
    QTest::mouseMove(window, centre_of(accounts, {-20, 0}));
    QTest::mouseMove(window, centre_of(accounts));
    QObject* submenu = shown_popup(window, "accounts-submenu");
    save_grab(window, "home-menu-" + std::to_string(static_cast<int>(language)));
    ASSERT_NE(submenu, nullptr);
    const QRectF submenu_box = popup_box(submenu);
    EXPECT_GE(submenu_box.width(), 220);
    EXPECT_GE(submenu_box.left(), accounts->mapToScene(QPointF(accounts->width(), 0)).x() - 1)
        << "beside the menu's row, not over it";
    QQuickItem* sign_out = find_shown(window, "menu:account-sign-out");
    ASSERT_NE(sign_out, nullptr);
    EXPECT_TRUE(sign_out->property("label").toString().contains("Aria Vell-Ostrander"));
    EXPECT_EQ(cut_texts(submenu->property("contentItem").value<QQuickItem*>()), QStringList());
    // Another row of the menu closes it again.
    QTest::mouseMove(window, centre_of(find_shown(window, "menu:action:settings")));
    EXPECT_TRUE(settle_until([&] { return !submenu->property("visible").toBool(); }));
    close_popup(menu);
  }
}

// A folder made while nothing in the launcher changes (a first install
// under way, the player's own copy) shows in the right-click menu it opens
// next, and in one already open.
TEST_F(LauncherAppWiring, TheOpenHomeMenuFollowsTheGameFolder) {
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  settle();
  QQuickWindow* window = app.main_window()->window();
  QObject* menu = open_home_menu(window);
  ASSERT_NE(menu, nullptr);
  QQuickItem* folder = find_shown(window, "menu:action:folder");
  ASSERT_NE(folder, nullptr);
  EXPECT_FALSE(folder->isEnabled());

  std::filesystem::create_directories(dir / "data" / "game");
  // Looked at again when it opens; a menu open meanwhile takes the answer.
  ASSERT_TRUE(close_popup(menu));
  ASSERT_NE(open_home_menu(window), nullptr);
  EXPECT_TRUE(settle_until([&] {
    QQuickItem* row = find_shown(window, "menu:action:folder");
    return row != nullptr && row->isEnabled();
  }));
  EXPECT_TRUE(menu->property("opened").toBool()) << "the menu stays open while its rows change";
}

TEST_F(LauncherAppWiring, TheAccountsPopupStaysInsideTheSmallestWindowWithManyAccounts) {
  std::vector<core::StoredAccount> saved;
  for (int i = 0; i < 12; ++i) {
    saved.push_back({"account-" + std::to_string(i),
                     i == 5 ? "Maximiliana Ostrander-Vellacourt" : "Player " + std::to_string(i), 100 - i});
  }
  tavrin::testing::write_file(dir / "config" / "accounts.json", core::serialize_stored_accounts(saved));
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  settle();
  ui::HomeBehaviour& home = app.home().home();
  // (The most recent one, whose sign-in could not be resumed, may be gone.)
  ASSERT_GE(home.state.saved_accounts.size(), 11u);
  const std::string last_subject = home.state.saved_accounts.back().sub;
  home.state.session = core::auth::AccountSession{.subject = "account-1", .display_name = "Player 1"};
  home.redraw();
  settle();
  QQuickWindow* window = app.main_window()->window();
  window->resize(1024, 576);
  ASSERT_TRUE(settle_until([&] { return window->size() == QSize(1024, 576); }));
  QSignalSpy switched(&app.launcher(), &ui::LauncherModel::switchAccountRequested);

  for (const auto language : {i18n::UiLanguage::En, i18n::UiLanguage::Es, i18n::UiLanguage::Fr}) {
    SCOPED_TRACE(static_cast<int>(language));
    i18n::set_current_ui_language(language);
    app.launcher().refresh();
    settle();
    click_item(window, "accounts");
    QObject* popup = shown_popup(window, "accounts-popup");
    save_grab(window, "accounts-popup-" + std::to_string(static_cast<int>(language)));
    ASSERT_NE(popup, nullptr);
    const QRectF box = popup_box(popup);
    EXPECT_GE(box.width(), 260);
    EXPECT_LE(box.width(), 320);
    // Inside the window's decorative frame, never over it.
    const ui::Box area = ui::framed_canvas_area(window->width(), window->height());
    EXPECT_TRUE(QRectF(area.left, area.top, area.width, area.height).contains(box))
        << box.x() << " + " << box.width() << ", " << box.y() << " + " << box.height();
    // The add rows stay in sight; the accounts scroll under a scroll bar.
    for (const char* name : {"account-add", "account-add-code"}) {
      QQuickItem* add = ui::testing::find_item(window, name);
      ASSERT_NE(add, nullptr);
      EXPECT_LE(add->mapToScene(QPointF(0, add->height())).y(), area.top + area.height) << name;
    }
    QQuickItem* bar = ui::testing::find_item(window, "accounts-scroll-bar");
    EXPECT_TRUE(settle_until([&] { return bar->isVisible(); }));
    EXPECT_EQ(cut_texts(popup->property("contentItem").value<QQuickItem*>()), QStringList());
    // Dragging the scroll bar to its end brings the last account into sight.
    QQuickItem* list = find_shown(window, "accounts-list");
    ASSERT_NE(list, nullptr);
    const QRectF track = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    const QPoint grip(static_cast<int>(track.center().x()), static_cast<int>(track.top()) + 4);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(window, grip + QPoint(0, static_cast<int>(track.height())));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier,
                        grip + QPoint(0, static_cast<int>(track.height())));
    QQuickItem* last = find_shown(window, QString::fromStdString("account-row-" + last_subject));
    ASSERT_NE(last, nullptr);
    const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    EXPECT_TRUE(settle_until(
        [&] { return shown.contains(last->mapRectToScene(QRectF(0, 0, last->width(), last->height()))); }));
    if (language == i18n::UiLanguage::Fr) {
      QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(last));
      ASSERT_TRUE(settle_until([&] { return switched.count() == 1; }));
      EXPECT_EQ(switched[0][0].toString().toStdString(), last_subject);
    } else {
      close_popup(popup);
    }
  }
}

TEST_F(LauncherAppWiring, TheSettingsDropdownsOpenBelowTheirButtons) {
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  settle();
  app.home().openSettings(false);
  settle();
  QQuickWindow* settings = visible_window("settingsWindow");
  ASSERT_NE(settings, nullptr);
  for (const char* name : {"language", "graphics-api"}) {
    SCOPED_TRACE(name);
    QQuickItem* button = ui::testing::find_item(settings, name);
    ASSERT_NE(button, nullptr);
    click_item(settings, name);
    auto* menu = button->property("menu").value<QObject*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(settle_until([&] { return menu->property("opened").toBool(); }));
    save_grab(settings, std::string("settings-dropdown-") + name);
    QQuickItem* first = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
    ASSERT_NE(first, nullptr);
    // Below the button, not over its label, right edges in line.
    const QPointF corner = button->mapToScene(QPointF(button->width(), button->height()));
    const QRectF item = first->mapRectToScene(QRectF(0, 0, first->width(), first->height()));
    EXPECT_GE(item.top(), corner.y() - 1);
    EXPECT_NEAR(item.right(), corner.x(), 12);
    close_popup(menu);
  }
}

TEST(LauncherApp, WithoutATrayClosingTheLastWindowQuits) {
  ui::testing::ensure_gui_application();
  int quits = 0;
  LauncherApp app(StartupContext{}, {.tray = false, .quit = [&] { ++quits; }});
  ASSERT_TRUE(app.build());
  settle();
  QQuickWindow* window = app.main_window()->window();
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->title(), "Tavrin");
  EXPECT_EQ(window->minimumSize(), QSize(1024, 576));
  EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint) << "the header is the window's only title bar";
  EXPECT_EQ(window->geometry(), first_main_window_bounds());
  window->close();
  settle();
  EXPECT_EQ(quits, 1);
}

TEST(LauncherApp, AClosedMainWindowReopensNewAtItsFirstSizeAndPlace) {
  ui::testing::ensure_gui_application();
  LauncherApp app(StartupContext{}, {.tray = false, .quit = [] {}});
  ASSERT_TRUE(app.build());
  settle();
  QQuickWindow* window = app.main_window()->window();
  window->setGeometry(40, 30, 1200, 675);
  settle();
  window->close();
  settle();

  // Show (the tray's open item, a second launch) brings up a new window of
  // the same models.
  app.commands().send(ui::app_command::Show{});
  settle();
  QQuickWindow* again = app.main_window()->window();
  ASSERT_TRUE(again->isVisible());
  EXPECT_EQ(again->geometry(), first_main_window_bounds());
  auto* root = qobject_cast<QObject*>(again);
  EXPECT_EQ(root->property("launcherModel").value<ui::LauncherModel*>(), &app.launcher());
}

TEST(LauncherApp, TheHeaderMaximizesAndRestoresTheMainWindow) {
  ui::testing::ensure_gui_application();
  LauncherApp app(StartupContext{}, {.tray = false, .quit = [] {}});
  ASSERT_TRUE(app.build());
  settle();
  QQuickWindow* window = app.main_window()->window();
  const QRect normal = window->geometry();

  click_item(window, "maximize");
  settle();
  EXPECT_EQ(window->visibility(), QWindow::Maximized);
  click_item(window, "maximize");
  settle();
  EXPECT_EQ(window->visibility(), QWindow::Windowed) << "the button restores a maximised window";
  EXPECT_EQ(window->geometry(), normal);

  // A double press on the strip maximises without moving; another restores.
  for (const QWindow::Visibility expected : {QWindow::Maximized, QWindow::Windowed}) {
    QQuickItem* strip = ui::testing::find_item(window, "header-strip");
    ASSERT_NE(strip, nullptr);
    const QPoint at = strip->mapToScene(QPointF(20, 95)).toPoint();
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
    settle();
    EXPECT_EQ(window->visibility(), expected);
    const QRect after = window->geometry();
    QTest::mouseMove(window, at + QPoint(40, 20));
    settle();
    EXPECT_EQ(window->geometry(), after) << "a double press starts no move";
  }
  EXPECT_EQ(window->geometry(), normal);
}

TEST(LauncherApp, TheHomeMenuOpenedNearTheBottomShowsAllItsRows) {
  ui::testing::ensure_gui_application();
  LauncherApp app(StartupContext{}, {.tray = false, .quit = [] {}});
  ASSERT_TRUE(app.build());
  settle();
  QQuickWindow* window = app.main_window()->window();
  QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, QPoint(700, window->height() - 10));
  settle();
  QTest::qWait(50);
  settle();
  std::vector<QQuickItem*> rows;
  collect_named(window->contentItem(), "menu", rows);
  ASSERT_GE(rows.size(), 7u);
  for (QQuickItem* row : rows) {
    const QRectF box = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    EXPECT_GE(box.top(), 0) << row->objectName().toStdString();
    EXPECT_LE(box.bottom(), window->height()) << row->objectName().toStdString();
  }
}

// Also run under a window manager (ctest's WindowManager.LauncherWindows),
// where a window is active only once the manager has activated it.
TEST(LauncherApp, TheSettingsWindowOpensWholeOnTheScreenInTheDialogFrame) {
  ui::testing::ensure_gui_application();
  LauncherApp app(StartupContext{}, {.tray = false, .quit = [] {}});
  ASSERT_TRUE(app.build());
  settle();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect first =
      ui::centred_on_primary_screen({540, 860}, {480, 520}, ui::WindowFit::IntoAvailableArea).bounds;
  struct Opening {
    const char* name;
    bool dropdown_first;  // a dropdown's menu opened and closed before Escape
    bool moved;           // the player moved and resized the window before closing it
  };
  const Opening openings[] = {
      {"at once", false, true},
      {"after the language menu", true, false},
      {"opened after a dropdown's menu was used", false, false},
  };
  for (const Opening& opening : openings) {
    SCOPED_TRACE(opening.name);
    Q_EMIT app.actions().openSettings();
    ASSERT_TRUE(QTest::qWaitFor([] { return visible_window("settingsWindow") != nullptr; }, 5000));
    QQuickWindow* settings = visible_window("settingsWindow");
    EXPECT_TRUE(settings->flags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(screen.contains(settings->geometry())) << "its header is never off the screen";
    EXPECT_EQ(settings->geometry(), first) << "a closed window opens anew at its size, centred";
    ASSERT_NE(ui::testing::find_item(settings, "window-header"), nullptr);
    settings->requestActivate();
    // The window that has the keyboard (a dialog counts as active while its
    // main window has it).
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == settings; }, 5000));
    settle();
    if (opening.dropdown_first) {
      click_item(settings, "language");
      settle();
      QTest::keyClick(settings, Qt::Key_Escape);
      settle();
      ASSERT_TRUE(settings->isVisible()) << "the first Escape closes the open menu only";
    }
    if (opening.moved) {
      settings->setGeometry(first.adjusted(-30, -20, 40, -60));
      EXPECT_TRUE(QTest::qWaitFor([&] { return settings->geometry() != first; }, 5000));
    }
    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return visible_window("settingsWindow") == nullptr; }, 5000))
        << "Escape closes it";
  }
}

// A disabled button of the update notice (Ready while a game runs) ignores
// presses itself and keeps them from the header strip: no move, no maximize.
TEST(LauncherApp, ADisabledUpdateNoticeButtonKeepsPressesFromTheHeader) {
  ui::testing::ensure_gui_application();
  LauncherApp app(StartupContext{}, {.tray = false, .quit = [] {}});
  ASSERT_TRUE(app.build());
  settle();
  QQuickWindow* window = app.main_window()->window();
  const QRect normal = window->geometry();
  // Where the restart button is, once the header shows it disabled (the
  // program's next redraw shows the real update's state again).
  const auto disabled_restart = [&] {
    app.launcher().update([](ui::LauncherState& view) {
      view.launcher_update = {.kind = ui::LauncherUpdateView::Kind::Ready, .version = "2.0"};
      view.game.running_instances = 1;
    });
    QCoreApplication::processEvents();
    QQuickItem* restart = ui::testing::find_item(window, "launcher-restart");
    EXPECT_TRUE(restart != nullptr && restart->isVisible() && !restart->isEnabled());
    return restart == nullptr
               ? QPoint()
               : restart->mapToScene(QPointF(restart->width() / 2, restart->height() / 2)).toPoint();
  };

  QPoint at = disabled_restart();
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseMove(window, at + QPoint(60, 30));
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at + QPoint(60, 30));
  settle();
  EXPECT_EQ(window->geometry(), normal) << "a press and drag does not move the window";
  at = disabled_restart();
  QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
  settle();
  EXPECT_EQ(window->visibility(), QWindow::Windowed) << "a double press does not maximize it";
}

TEST(LauncherApp, TooltipsAreDrawnInTheLaunchersColours) {
  ui::testing::ensure_gui_application();
  LauncherApp app(StartupContext{}, {.tray = false, .quit = [] {}});
  ASSERT_TRUE(app.build());
  settle();
  QQuickWindow* window = app.main_window()->window();
  // The news refresh button, as a news feed makes it: enabled, its tooltip
  // the news status.
  app.launcher().update([](ui::LauncherState& view) { view.news_configured = true; });
  QCoreApplication::processEvents();
  QQuickItem* refresh = ui::testing::find_item(window, "refresh");
  ASSERT_NE(refresh, nullptr);
  ASSERT_TRUE(refresh->isEnabled());
  // As a hover shows it.
  QObject* refresh_tip = refresh->findChild<QObject*>(QStringLiteral("refresh-tooltip"));
  ASSERT_NE(refresh_tip, nullptr);
  ASSERT_TRUE(refresh_tip->setProperty("visible", true));
  QQuickItem* tip = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (tip = ui::testing::visible_popup(window)) != nullptr; }, 5000));
  QTest::qWait(300);  // its fade-in
  const QImage grab = window->grabWindow();
  const QRectF box = tip->mapRectToScene(QRectF(0, 0, tip->width(), tip->height()));
  // Inside the border, left of the text: the tooltip's background.
  const QColor background =
      grab.pixelColor(static_cast<int>(box.left()) + 3, static_cast<int>(box.center().y()));
  EXPECT_EQ(background, QColor(0x13, 0x15, 0x1C)) << background.name().toStdString();
}

// Runs xdotool, which acts through the X server as the player's own pointer
// does, while this thread keeps serving Qt; true when it ended well.
bool xdotool(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("xdotool"), arguments);
  if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
    process.kill();
    process.waitForFinished();
    return false;
  }
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Presses the left button at `from`, moves the pointer by `by` in small
// steps and lets go.
bool drag_pointer(QPoint from, QPoint by) {
  const auto number = [](int value) { return QString::number(value); };
  QStringList arguments{
      "mousemove", number(from.x()), number(from.y()), "sleep", "0.3", "mousedown", "1", "sleep", "0.3"};
  constexpr int steps = 8;
  for (int step = 1; step <= steps; ++step) {
    const QPoint at = from + by * step / steps;
    arguments << "mousemove" << number(at.x()) << number(at.y()) << "sleep"
              << "0.05";
  }
  arguments << "sleep"
            << "0.3"
            << "mouseup"
            << "1";
  return xdotool(arguments);
}

// The window's WM_NORMAL_HINTS as the X server holds them (18 numbers; the
// flags first), or none when the window has none.
std::optional<std::array<std::uint32_t, 18>> size_hints_on_the_server(QWindow* window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  const auto id = static_cast<xcb_window_t>(window->winId());
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(
          connection,
          xcb_get_property(connection, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
          nullptr),
      &std::free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 18 * 4)
    return std::nullopt;
  std::array<std::uint32_t, 18> hints{};
  std::memcpy(hints.data(), xcb_get_property_value(reply.get()), sizeof hints);
  return hints;
}

// The proportion the window manager keeps during a drag: the aspect flag,
// and 1440 : 810 as both the smallest and the largest aspect.
void expect_design_aspect_in_hints(QWindow* window) {
  const auto hints = size_hints_on_the_server(window);
  ASSERT_TRUE(hints) << "the window has no WM_NORMAL_HINTS";
  constexpr std::uint32_t aspect_flag = 1u << 7;
  EXPECT_NE((*hints)[0] & aspect_flag, 0u) << "no aspect in the size hints";
  EXPECT_EQ((std::array{(*hints)[11], (*hints)[12], (*hints)[13], (*hints)[14]}),
            (std::array<std::uint32_t, 4>{1440, 810, 1440, 810}));
}

// The window manager's own drag of an edge (started by the window's grip)
// keeps the main window at 1440 : 810, because the window's size hints on
// the X server carry that aspect (before and after each drag).
TEST(WindowManager, DraggedEdgesKeepTheMainWindowsProportion) {
  ui::testing::ensure_gui_application();
  if (QGuiApplication::platformName() != "xcb") {
    if (qEnvironmentVariableIntValue("TAVRIN_WINDOW_MANAGER_TESTS") == 1) FAIL() << "no X display";
    GTEST_SKIP() << "needs a display with a window manager";
  }
  LauncherApp app(StartupContext{}, {.tray = false, .quit = [] {}});
  ASSERT_TRUE(app.build());
  settle();
  QQuickWindow* main = app.main_window()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  QTest::qWait(300);
  ASSERT_EQ(main->size(), QSize(1440, 810));
  // The size once the window has kept still for a while.
  const auto settled_size = [&] {
    QSize seen;
    (void)QTest::qWaitFor(
        [&] {
          const QSize now = main->size();
          if (now == seen) return true;
          seen = now;
          QTest::qWait(static_cast<int>(ui::drag_settle_time.count()) * 3);
          return false;
        },
        10000);
    return main->size();
  };
  const auto kept = [](QSize size) { return std::abs(size.height() - size.width() * 810.0 / 1440.0) <= 1.0; };

  expect_design_aspect_in_hints(main);
  const QRect before = main->geometry();
  ASSERT_TRUE(drag_pointer(QPoint(before.right() - 2, before.center().y()), QPoint(160, 0)));
  const QSize wider = settled_size();
  EXPECT_NEAR(wider.width(), 1600, 1) << "the right edge followed the pointer";
  EXPECT_TRUE(kept(wider)) << wider.width() << " x " << wider.height();
  expect_design_aspect_in_hints(main);

  const QRect middle = main->geometry();
  ASSERT_TRUE(drag_pointer(QPoint(middle.center().x(), middle.bottom() - 2), QPoint(0, 40)));
  const QSize taller = settled_size();
  EXPECT_GT(taller.height(), wider.height() + 20) << "the bottom edge followed the pointer";
  EXPECT_TRUE(kept(taller)) << taller.width() << " x " << taller.height();
  expect_design_aspect_in_hints(main);
}

// A real click at a point of the screen, as the player's mouse gives it.
void click_on_screen(QPoint at) {
  EXPECT_TRUE(
      xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
}

// A window property of 32-bit values (windows, atoms) as the X server holds it.
std::vector<std::uint32_t> window_property(xcb_window_t window, const char* name) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return {};
  xcb_connection_t* connection = x11->connection();
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr),
      &std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return {};
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_ANY, 0, 4096), nullptr),
      &std::free);
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// The window manager's stacking order, bottom to top, of the windows it manages.
std::vector<std::uint32_t> stacking_order() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return {};
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11->connection())).data->root;
  return window_property(root, "_NET_CLIENT_LIST_STACKING");
}

// Whether the window manager stacks `upper` above `lower`.
bool stacked_above(QWindow* upper, QWindow* lower) {
  const std::vector<std::uint32_t> order = stacking_order();
  const auto up = std::ranges::find(order, static_cast<std::uint32_t>(upper->winId()));
  const auto low = std::ranges::find(order, static_cast<std::uint32_t>(lower->winId()));
  return up != order.end() && low != order.end() && up > low;
}

// A start-up context whose data folder (made here, under `root`) takes the
// report queue, so that the report window opens.
StartupContext context_with_data_folder(const fs::path& root) {
  StartupContext context;
  context.data_folder = root / "data";
  fs::create_directories(context.data_folder);
  return context;
}

// Whether the X server shows the window (its map state is viewable); on a
// platform without X, whether the window is shown and not minimised.
bool mapped(QWindow* window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (QGuiApplication::platformName() != "xcb" || x11 == nullptr) {
    return window->isVisible() && window->visibility() != QWindow::Minimized;
  }
  xcb_connection_t* connection = x11->connection();
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
      xcb_get_window_attributes_reply(
          connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window->winId())),
          nullptr),
      &std::free);
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The settings window and the report window come back when the player asks
// for them again (the header's settings button, the footer's "Report a
// bug") while they are minimised: shown, not minimised, and active. The
// player left the main window (as into the tray) with the window open,
// minimised that with its header's button, and came back (the tray's "Open
// Tavrin"). Also run under a window manager (ctest's
// WindowManager.LauncherWindows), which unmaps a minimised window and
// activates one only when asked to, the presses made through the X server.
TEST(LauncherApp, AMinimisedSecondaryWindowComesBackInFrontWhenAskedForAgain) {
  ui::testing::ensure_gui_application();
  tavrin::testing::TempDir folder;
  LauncherApp app(context_with_data_folder(folder.path()), {.tray = false, .quit = [] {}});
  ASSERT_TRUE(app.build());
  settle();
  // A press as the player makes it: through the X server where there is one,
  // which gives the window manager the time of the press.
  const auto press = [](QQuickWindow* window, const char* name) {
    QQuickItem* item = ui::testing::find_item(window, name);
    ASSERT_NE(item, nullptr) << name;
    if (QGuiApplication::platformName() == "xcb") {
      click_on_screen(window->mapToGlobal(centre_of(item)));
    } else {
      click_item(window, name);
    }
  };
  const auto main_window = [&] {
    QQuickWindow* main = app.main_window()->window();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mapped(main); }, 5000));
    return main;
  };
  const struct {
    const char* name;
    const char* button;  // on the main window
  } secondaries[] = {{"settingsWindow", "settings"}, {"reportWindow", "report-bug"}};
  for (const auto& secondary : secondaries) {
    SCOPED_TRACE(secondary.name);
    press(main_window(), secondary.button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible_window(secondary.name) != nullptr; }, 5000));
    QQuickWindow* window = visible_window(secondary.name);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mapped(window); }, 5000));
    app.main_window()->window()->hide();
    press(window, "minimize");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mapped(window); }, 5000)) << "the header did not minimise it";
    app.commands().send(ui::app_command::Show{});
    settle();

    press(main_window(), secondary.button);
    EXPECT_TRUE(QTest::qWaitFor([&] { return mapped(window); }, 5000)) << "it stays minimised";
    EXPECT_EQ(visible_window(secondary.name), window) << "the same window comes back";
    EXPECT_NE(window->visibility(), QWindow::Minimized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window; }, 5000))
        << "it is not the active window";
    window->close();
    settle();
  }
}

// A secondary window (the settings, the bug report) belongs to the main
// window: it opens on the main window's screen, the window manager knows it
// as transient for the main window, and a click on the main window (its Sign
// out, say) leaves it above the main window instead of burying it.
TEST(WindowManager, SecondaryWindowsStayAboveTheMainWindowWhenItIsClicked) {
  ui::testing::ensure_gui_application();
  if (QGuiApplication::platformName() != "xcb") {
    if (qEnvironmentVariableIntValue("TAVRIN_WINDOW_MANAGER_TESTS") == 1) FAIL() << "no X display";
    GTEST_SKIP() << "needs a display with a window manager";
  }
  tavrin::testing::TempDir folder;
  LauncherApp app(context_with_data_folder(folder.path()), {.tray = false, .quit = [] {}});
  ASSERT_TRUE(app.build());
  settle();
  QQuickWindow* main = app.main_window()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  struct Secondary {
    const char* name;
    std::function<void()> open;
    std::function<QQuickWindow*()> window;
  };
  const Secondary secondaries[] = {
      {"settingsWindow", [&] { Q_EMIT app.actions().openSettings(); },
       [&] { return app.settings().window(); }},
      {"reportWindow", [&] { app.home().windows().show_report_window(); },
       [&] { return app.bug_reports()->windows().window(); }},
  };
  for (const Secondary& secondary : secondaries) {
    SCOPED_TRACE(secondary.name);
    secondary.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible_window(secondary.name) != nullptr; }, 5000));
    QQuickWindow* window = secondary.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->screen(), main->screen());
    EXPECT_EQ(window_property(static_cast<xcb_window_t>(window->winId()), "WM_TRANSIENT_FOR"),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(main->winId())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stacked_above(window, main); }, 5000));

    // A click on the main window where the secondary window does not cover it.
    const QRect covered = window->frameGeometry();
    const QRect spot = main->geometry();
    const QPoint at(spot.left() + 40, spot.center().y());
    ASSERT_FALSE(covered.contains(at));
    click_on_screen(at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == main; }, 5000))
        << "the click did not reach it";
    QTest::qWait(300);
    EXPECT_TRUE(stacked_above(window, main)) << "the click buried it";
    window->close();
    settle();
  }
}

// The row of `menu` (or of its submenus) that shows `text`.
QAction* menu_row(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->iconText() == text) return action;
    if (action->menu() != nullptr) {
      if (QAction* found = menu_row(action->menu(), text)) return found;
    }
  }
  return nullptr;
}

// The colour of a row's text: of its pixels, the one farthest from the
// row's background (its first pixel).
QColor row_text_colour(const QImage& menu, const QRect& row) {
  const QColor background = menu.pixelColor(row.topLeft());
  QColor farthest = background;
  int distance = 0;
  for (int y = row.top(); y <= row.bottom(); ++y) {
    for (int x = row.left(); x <= row.right(); ++x) {
      const QColor c = menu.pixelColor(x, y);
      const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue());
      if (d > distance) {
        distance = d;
        farthest = c;
      }
    }
  }
  return farthest;
}

// Under a real notification area (ctest runs this case as
// WindowManager.Tray: Xvfb, openbox and trayer, scripts/with-window-manager.sh
// --tray): the icon shows, a click on it opens its menu, a disabled row is
// drawn unlike an enabled one, an account's name shows as written, the game
// folder's row follows the folder when the menu opens, and "Open Tavrin" and
// "Quit" work. Skipped elsewhere unless TAVRIN_WINDOW_MANAGER_TESTS=1 makes
// it required.
TEST(NotificationArea, TheTrayIconOpensAMenuWhoseRowsWork) {
  ui::testing::ensure_gui_application();
  if (QGuiApplication::platformName() != "xcb") {
    if (qEnvironmentVariableIntValue("TAVRIN_WINDOW_MANAGER_TESTS") == 1) FAIL() << "no X display";
    GTEST_SKIP() << "needs a display with a notification area";
  }
  ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
      << "no notification area on this display";

  const auto ca = std::make_shared<tavrin::testing::TestCa>();
  tavrin::testing::FakeIdentityService identity(platform::real_clock(), ca);
  identity.set_account({.sub = "tom", .name = "Tom & Jerry"});
  identity.set_device_answer([](core::json::Members& answer) {
    for (auto& [key, value] : answer) {
      if (key == "interval") value = core::json::Value::unsigned_integer(1);
    }
  });
  setenv("SSL_CERT_FILE", ca->ca_file().c_str(), 1);
  tavrin::testing::TempDir folder;
  StartupContext context;
  context.data_folder = folder / "data";
  context.accounts_path = folder / "config" / "accounts.json";
  context.services.auth = identity.auth_config();
  fs::create_directories(folder / "config");
  fs::create_directories(folder / "data");
  int quits = 0;
  AppOptions options{.health_delay = std::chrono::milliseconds(0), .quit = [&] { ++quits; }};
  options.credentials =
      std::make_shared<platform::LazyCredentialStore>(std::make_shared<platform::MemoryCredentialStore>());
  LauncherApp app(std::move(context), options);
  ASSERT_TRUE(app.build());
  app.home().startCodeSignIn();
  ASSERT_TRUE(settle_until([&] { return app.launcher().signed_in() && !app.launcher().sign_in_running(); }));

  // The icon sits in the notification area and shows its picture there.
  QSystemTrayIcon* icon = app.tray_icon();
  ASSERT_NE(icon, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return icon->isVisible() && !icon->geometry().isEmpty(); }, 10000));
  QTest::qWait(300);
  const QRect place = icon->geometry();
  const QImage shown = QGuiApplication::primaryScreen()
                           ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                           .toImage();
  std::set<QRgb> colours;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) colours.insert(shown.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20u) << "nothing drawn where the icon is";

  // Closed, the main window leaves the launcher in the tray.
  app.main_window()->window()->close();
  settle();
  EXPECT_FALSE(app.main_window()->window()->isVisible());
  EXPECT_EQ(quits, 0);
  // The game folder appears while nothing in the launcher changes.
  fs::create_directories(folder / "data" / "game");

  QMenu* menu = app.tray_menu();
  const auto open_menu = [&] {
    click_on_screen(place.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) << "a click opens no menu";
    QTest::qWait(200);
  };
  const auto click_row = [&](const QString& text) {
    QAction* row = menu_row(menu, text);
    ASSERT_NE(row, nullptr) << text.toStdString();
    click_on_screen(menu->mapToGlobal(menu->actionGeometry(row).center()));
  };
  open_menu();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        QAction* folder_row = menu_row(menu, "Open game folder");
        return folder_row != nullptr && folder_row->isEnabled();
      },
      5000))
      << "the folder's row does not follow the folder";
  EXPECT_TRUE(menu->isVisible()) << "the menu closed while its rows changed";
  ASSERT_NE(menu_row(menu, "Tom & Jerry"), nullptr) << "the account's name is not shown as written";
  EXPECT_TRUE(menu_row(menu, "Tom & Jerry")->isChecked());
  EXPECT_NE(menu_row(menu, "Sign out of Tom & Jerry"), nullptr);

  // Nothing is installed: "Repair game files" is disabled, "Settings" is not.
  QAction* repair = menu_row(menu, "Repair game files");
  QAction* settings = menu_row(menu, "Settings");
  ASSERT_TRUE(repair != nullptr && settings != nullptr);
  ASSERT_FALSE(repair->isEnabled());
  ASSERT_TRUE(settings->isEnabled());
  const QImage drawn = menu->grab().toImage();
  if (const char* grabs = std::getenv("TAVRIN_GRAB_DIR")) {
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(grabs) + "/tray-menu.png");
  }
  const qreal ratio = drawn.devicePixelRatio();
  const auto rect_of = [&](QAction* row) {
    const QRect r = menu->actionGeometry(row);
    return QRect(r.topLeft() * ratio, r.size() * ratio);
  };
  const QColor disabled_text = row_text_colour(drawn, rect_of(repair));
  const QColor enabled_text = row_text_colour(drawn, rect_of(settings));
  EXPECT_GT(enabled_text.lightness() - disabled_text.lightness(), 60)
      << "disabled " << disabled_text.name().toStdString() << ", enabled "
      << enabled_text.name().toStdString();

  click_row("Open Tavrin");
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.main_window()->window()->isVisible(); }, 5000))
      << "Open Tavrin shows no window";

  open_menu();
  click_row("Quit");
  EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 10000)) << "Quit did not quit";
  unsetenv("SSL_CERT_FILE");
}

// The update helper's sign of a healthy start: written once the window has
// been open for the delay, or on the way out when the player quits before
// then; never again once the helper has taken it away.
TEST(LauncherApp, TheHealthMarkerIsWrittenOnceTheWindowOpened) {
  ui::testing::ensure_gui_application();
  struct Case {
    const char* name;
    std::chrono::milliseconds delay;
    bool written_before_quit;
  };
  const Case cases[] = {
      {"confirmed after the delay", std::chrono::milliseconds(0), true},
      {"quit before the delay", std::chrono::hours(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavrin::testing::TempDir folder;
    const fs::path marker = folder / "update-healthy";
    StartupContext context;
    context.health_path = marker;
    int quits = 0;
    LauncherApp app(std::move(context), {.health_delay = c.delay, .tray = false, .quit = [&] { ++quits; }});
    ASSERT_TRUE(app.build());
    settle();
    ASSERT_EQ(fs::exists(marker), c.written_before_quit);
    if (c.written_before_quit) {
      EXPECT_EQ(tavrin::testing::read_file(marker), "ok");
      fs::remove(marker);  // the helper saw it
    }
    app.commands().send(ui::app_command::Quit{});
    settle();
    ASSERT_EQ(quits, 1);
    ASSERT_EQ(fs::exists(marker), !c.written_before_quit);
    if (!c.written_before_quit) {
      EXPECT_EQ(tavrin::testing::read_file(marker), "ok");
    }
  }
}

TEST(LauncherApp, AnUnwritableHealthMarkerIsOnlyLogged) {
  ui::testing::ensure_gui_application();
  tavrin::testing::TempDir folder;
  StartupContext context;
  context.health_path = folder / "missing" / "update-healthy";
  LauncherApp app(std::move(context), {.health_delay = std::chrono::milliseconds(0), .tray = false});
  ASSERT_TRUE(app.build());
  settle();
  EXPECT_FALSE(fs::exists(folder / "missing"));
  EXPECT_TRUE(app.main_window()->window()->isVisible());
}

TEST(LauncherApp, WithoutADataFolderTheReportButtonSaysWhyNoReportCanBeSent) {
  ui::testing::ensure_gui_application();
  LauncherApp app(StartupContext{}, {.tray = false});
  ASSERT_TRUE(app.build());
  settle();
  QQuickWindow* window = app.main_window()->window();
  QQuickItem* button = ui::testing::find_item(window, "report-bug");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible() && button->isEnabled());
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
  settle();
  QQuickItem* message = ui::testing::find_item(window, "message-text");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->property("text").toString(), "Bug reports are unavailable on this computer");
  EXPECT_EQ(app.bug_reports(), nullptr);
}

// The result of a check is the settings row's; the header shows nothing
// while no update is under way.
TEST(LauncherApp, ACheckResultShowsInTheSettingsRowOnly) {
  ui::testing::ensure_gui_application();
  struct Case {
    std::uint64_t published;
    const char* row;
  };
  const Case cases[] = {
      {running_launcher_release(), "Launcher is up to date"},
      {running_launcher_release() - 1, "Refusing an older release"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    tavrin::testing::FakeReleaseService release;
    tavrin::testing::ReleaseBuilder builder(release.objects_url());
    builder.product(core::Product::Launcher).sequence(c.published).version("v");
    builder.file("tavrin-launcher", "launcher", true).executable("tavrin-launcher");
    release.publish(builder.build(), core::Product::Launcher);
    setenv("SSL_CERT_FILE", release.ca_file().c_str(), 1);
    tavrin::testing::TempDir folder;
    StartupContext context;
    context.data_folder = folder / "data";
    context.services.launcher_release =
        core::ReleaseFeed{*core::parse_url(release.manifest_url(core::Product::Launcher)),
                          tavrin::testing::SigningKey().public_key_hex()};
    LauncherApp app(std::move(context), {.tray = false});
    ASSERT_TRUE(app.build());
    for (int i = 0; i < 600 && app.launcher_update().notice().empty(); ++i) settle();
    settle();
    EXPECT_TRUE(app.launcher_update().status().is<services::LauncherUpdateStatus::Idle>());
    EXPECT_FALSE(app.launcher().update_notice().value("visible").toBool())
        << app.launcher().update_notice().value("text").toString().toStdString();
    EXPECT_TRUE(app.settings().model().update_status().contains(QString::fromUtf8(c.row)))
        << app.settings().model().update_status().toStdString();
    unsetenv("SSL_CERT_FILE");
  }
}

}  // namespace
}  // namespace tavrin::launcher::app
