/*
 * Drives the real settings window through a view harness and checks both its behaviour and its
 * pixels. The fixture owns a model whose handlers only record what was asked; a test changes the
 * fixture's state, pushes it with set_state() and opens a window on the model. Clicks therefore
 * show up in the record, while the controls change only after a push. Layout tests measure items
 * in scene coordinates or read colours from a grabbed image, after letting the window settle.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>

#include "core/game/preferences.h"
#include "launcher/ui/kit/embedded_assets.h"
#include "launcher/ui/kit/windows.h"
#include "launcher/ui/settings/settings_model.h"
#include "launcher/ui/testing/view_harness.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::ui {
namespace {

using testing::ViewHarness;

// Starts each test in English with one hardware and one software adapter, and with a launcher
// update that is ready but held back by running games.
class SettingsWindowView : public ::testing::Test {
 protected:
  SettingsWindowView() {
    // Comes before the fonts, because Qt's font database needs a QGuiApplication.
    testing::ensure_gui_application();
    // An EXPECT, since the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(register_embedded_fonts());
    i18n::set_current_ui_language(i18n::UiLanguage::En);
    state.launcher_version = "2026.11.11-1+cbd5ab69";
    state.adapters = {AdapterListState::Kind::Listed,
                      {{"Radeon RX 7800", "DiscreteGpu", "31.0", "(beta)", {"dx12", "vulkan"}},
                       {"Basic Render", "Cpu", "1", "", {"dx12"}}}};
    state.launcher_update = {
        .phase = LauncherUpdateInput::Phase::Ready, .version = "2026.12.1-1", .games_running = true};
    model.set_state(state);
  }
  // The UI language outlives the fixture, so a test that switched it must not leave it to the next
  // one.
  ~SettingsWindowView() override { i18n::set_current_ui_language(i18n::UiLanguage::En); }

  // The window gets a plain pointer to the model. Each test holds the view in a local variable, so
  // it is destroyed before the fixture's model.
  std::unique_ptr<ViewHarness> open() {
    auto view = std::make_unique<ViewHarness>(
        "settings/SettingsWindow.qml",
        QVariantMap{{"settingsModel", QVariant::fromValue(&model)}, {"titleId", "settings-window-title"}},
        QSize(540, 860));
    EXPECT_TRUE(view->ok()) << view->errors().toStdString();
    return view;
  }

  // The named item must exist, as the result of find() is used directly.
  bool checked(ViewHarness& view, const char* name) { return view.find(name)->property("checked").toBool(); }

  // Every recorded request in the order it was made. It is never cleared, so later comparisons
  // include the earlier clicks.
  std::vector<std::string> asked;
  bool closed = false;
  // The test's own copy: editing it changes nothing in the window until it goes through
  // set_state().
  SettingsState state;
  // The designated initializers must keep the order of the fields in SettingsActions. The log and
  // launcher-update handlers stay empty, and no test here clicks their buttons.
  SettingsModel model{SettingsActions{
      .choose_language = [this](core::Language l) { asked.push_back(std::string(core::wire_name(l))); },
      .choose_scene = [this](int option) { asked.push_back("scene " + std::to_string(option)); },
      .set_show_character = [this](bool on) { asked.push_back(on ? "character on" : "character off"); },
      .choose_graphics_api =
          [this](core::GraphicsApi a) { asked.push_back(std::string(core::wire_name(a))); },
      .set_auto_update = [this](bool on) { asked.push_back(on ? "auto on" : "auto off"); },
      .set_parallel_downloads = [this](bool on) { asked.push_back(on ? "parallel on" : "parallel off"); },
      .set_restart_after_update = [this](bool on) { asked.push_back(on ? "reopen on" : "reopen off"); },
      .close = [this] { closed = true; }}};
};

TEST_F(SettingsWindowView, ControlsHandTheirChangeOnAndShowWhatTheHomeScreenPushes) {
  auto view = open();
  ASSERT_TRUE(checked(*view, "auto-update"));
  ASSERT_TRUE(view->click("auto-update"));
  EXPECT_EQ(asked, std::vector<std::string>{"auto off"});
  EXPECT_TRUE(checked(*view, "auto-update"));  // until the home screen pushes the change

  // The home screen shows the change while it is being saved; the controls
  // stay usable, so a second change goes out at once.
  state.preferences.auto_update = false;
  model.set_state(state);
  view->settle();
  EXPECT_FALSE(checked(*view, "auto-update"));
  ASSERT_TRUE(view->click("parallel-downloads"));
  ASSERT_TRUE(view->click("character"));
  ASSERT_TRUE(view->click("scene-moonlit"));
  // "parallel off" and "character off" also show that both switches start on, since a click asks
  // for the opposite of what is shown.
  EXPECT_EQ(asked, (std::vector<std::string>{"auto off", "parallel off", "character off", "scene 1"}));

  ASSERT_TRUE(view->click("close-settings"));
  EXPECT_TRUE(closed);
}

TEST_F(SettingsWindowView, GraphicsCardsUpdateRowAndVersion) {
  auto view = open();
  view->save_grab("settings-window-en");
  // The default API is DirectX 12, which the hardware adapter reports, so there is nothing to warn
  // about. The note is hidden because the listing is finished.
  EXPECT_FALSE(view->find("graphicsUnsupported")->isVisible());
  EXPECT_FALSE(view->find("graphicsCardsNote")->isVisible());
  EXPECT_EQ(model.cards().size(), 1);  // the software adapter hides behind the hardware one
  QQuickItem* restart = view->find("launcher-restart");
  ASSERT_NE(restart, nullptr);
  // The restart button is present but disabled while games run, and the status line gives the
  // reason.
  EXPECT_FALSE(restart->isEnabled());
  EXPECT_EQ(model.update_status(), "Close all games to update the launcher");
  EXPECT_EQ(view->find("launcherVersion")->property("text").toString(), "Launcher v2026.11.11-1+cbd5ab69");
  EXPECT_EQ(view->find("graphics-api")->property("text").toString(), "DirectX 12 (default)");
  EXPECT_TRUE(view->find("chevron")->isVisible());
  // The list is longer than the window: its scroll bar stays in sight.
  QQuickItem* bar = view->find("settings-scroll-bar");
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisible());
  // A scroll bar can count as visible while its handle has faded out, so the handle's opacity is
  // checked too.
  EXPECT_GT(bar->property("contentItem").value<QQuickItem*>()->opacity(), 0);

  for (auto language : {i18n::UiLanguage::Fr, i18n::UiLanguage::Es}) {
    // The language is set first because refresh() builds the model's texts in the current one. The
    // window is kept open, so this also covers switching language in place.
    i18n::set_current_ui_language(language);
    model.refresh();
    WindowTexts::retranslate_all();
    view->settle();
    view->save_grab(language == i18n::UiLanguage::Fr ? "settings-window-fr" : "settings-window-es");
    QQuickItem* button = view->find("open-logs");
    // The button's right edge must leave 32 pixels free: in a window 540 wide it may reach 508 at
    // most.
    EXPECT_LE(button->mapToScene(QPointF(button->width(), 0)).x(), view->window()->width() - 32);

    // Scrolled to its end, the list shows its last row whole.
    QQuickItem* sections = view->find("settings-sections");
    // The furthest scroll position is the content height less the visible height; content of 1200
    // in a view of 700 would give 500.
    sections->setProperty("contentY", sections->property("contentHeight").toDouble() - sections->height());
    view->settle();
    view->save_grab(language == i18n::UiLanguage::Fr ? "settings-window-fr-end" : "settings-window-es-end");
    // Measured in the list's own coordinates, where a bottom edge beyond the list's height would
    // mean a cut-off row.
    const QPointF bottom = button->mapToItem(sections, QPointF(0, button->height()));
    EXPECT_LE(bottom.y(), sections->height());
  }
}

// The content panel's 1-pixel gold border shows on all four sides, outside
// the painted frame.
TEST_F(SettingsWindowView, ThePanelShowsItsGoldBorder) {
  auto view = open();
  const QImage image = view->grab();
  QQuickItem* panel = view->find("settings-panel");
  ASSERT_NE(panel, nullptr);
  // The grab is in device pixels and the items in scene units, so each point is scaled: at a ratio
  // of 2, (10, 20) is read at (20, 40).
  const qreal ratio = image.devicePixelRatio();
  const QRectF box = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
  const QPointF middle = box.center();
  const QColor gold(0xA1, 0x82, 0x3D);
  // The middle of each side is sampled, away from the corners. For a QRectF, right() and bottom()
  // lie just past the last pixel, so a box from 0 with width 100 has its last column at 99; hence
  // the 1 taken off.
  for (const QPointF at : {QPointF(box.left(), middle.y()), QPointF(box.right() - 1, middle.y()),
                           QPointF(middle.x(), box.top()), QPointF(middle.x(), box.bottom() - 1)}) {
    const QColor seen = image.pixelColor((at * ratio).toPoint());
    EXPECT_EQ(seen, gold) << at.x() << ", " << at.y() << ": " << seen.name().toStdString();
  }
}

// The language and graphics API menus pick one of several: a mark beside
// the chosen row, nothing beside the others; no row draws a check box.
TEST_F(SettingsWindowView, TheChoiceMenusMarkOnlyTheChosenRow) {
  state.preferences.language = core::Language::Es;
  model.set_state(state);
  auto view = open();
  // Spanish is row 1 of the language menu, and row 0 of the API menu is the default. Choosing a
  // row other than the first in one menu shows that the mark follows the state.
  for (const auto& [button, chosen] : {std::pair{"language", 1}, std::pair{"graphics-api", 0}}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(view->click(button));
    auto* menu = view->find(button)->property("menu").value<QObject*>();
    ASSERT_NE(menu, nullptr);
    // A menu's "opened" turns true only once its opening transition is over, so the grab does not
    // catch it half drawn.
    ASSERT_TRUE(view->wait_until([&] { return menu->property("opened").toBool(); }));
    view->settle();
    const QImage image = view->save_grab(QString("settings-menu-") + button);
    const int rows = menu->property("count").toInt();
    // At least one row that is not chosen is needed, or the "nothing beside the others" half would
    // check nothing.
    ASSERT_GE(rows, 2);
    for (int row = 0; row < rows; ++row) {
      QQuickItem* item = nullptr;
      // The menu is known here only as a QObject, so its itemAt is called by name.
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
      ASSERT_NE(item, nullptr);
      auto* indicator = item->property("indicator").value<QQuickItem*>();
      ASSERT_NE(indicator, nullptr);
      const QRect slot =
          indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height())).toRect();
      // The slot's top-left corner stands for the row's background, so the mark must leave that
      // corner free.
      const QColor background = image.pixelColor(slot.topLeft());
      int drawn = 0;
      for (int y = slot.top(); y <= slot.bottom(); ++y) {
        // Each pixel that differs from the background adds 1. Scene coordinates are used directly
        // as image pixels, which fits a device pixel ratio of 1.
        for (int x = slot.left(); x <= slot.right(); ++x) drawn += image.pixelColor(x, y) != background;
      }
      if (row == chosen) {
        // The chosen row passes with 21 to 99 differing pixels: enough for a mark, too few for a
        // box. Other rows must have exactly none.
        EXPECT_GT(drawn, 20) << "no mark beside the chosen row";
        EXPECT_LT(drawn, 100) << "more than a mark: a box?";
      } else {
        EXPECT_EQ(drawn, 0) << "row " << row << " draws something beside it";
      }
    }
    QMetaObject::invokeMethod(menu, "close");
    // The menu has to be gone before the next button is clicked, or it could still cover the
    // window in the next click and grab.
    ASSERT_TRUE(view->wait_until([&] { return !menu->property("visible").toBool(); }));
  }
}

// In every language each row of the two menus is as wide as its label needs
// ("DirectX 12 (predeterminada)" is not cut), and the menu stays inside the
// window.
TEST_F(SettingsWindowView, TheChoiceMenusAreAsWideAsTheirLongestRow) {
  for (const auto language : {i18n::UiLanguage::En, i18n::UiLanguage::Es, i18n::UiLanguage::Fr}) {
    // Each pass sets the language, pushes the state and then opens a fresh window, so the menus
    // are filled under that language.
    i18n::set_current_ui_language(language);
    model.set_state(state);
    auto view = open();
    for (const char* button : {"language", "graphics-api"}) {
      SCOPED_TRACE(std::string(i18n::language_code(language)) + " " + button);
      ASSERT_TRUE(view->click(button));
      auto* menu = view->find(button)->property("menu").value<QObject*>();
      ASSERT_NE(menu, nullptr);
      ASSERT_TRUE(view->wait_until([&] { return menu->property("opened").toBool(); }));
      view->settle();
      view->save_grab(QString("settings-menu-%1-%2")
                          .arg(QString::fromStdString(std::string(i18n::language_code(language))), button));
      for (int row = 0; row < menu->property("count").toInt(); ++row) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
        ASSERT_NE(item, nullptr);
        // The width the row needs is its content's natural width plus both paddings: 150 with 12
        // on each side needs 174. A narrower row would cut its text.
        const double label = item->property("implicitContentWidth").toDouble() +
                             item->property("leftPadding").toDouble() +
                             item->property("rightPadding").toDouble();
        EXPECT_GE(item->width(), label) << item->property("text").toString().toStdString();
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // 540 by 860 is the size that open() gives the window, and the whole row must lie inside
        // it.
        EXPECT_TRUE(QRectF(0, 0, 540, 860).contains(box)) << item->property("text").toString().toStdString();
      }
      QMetaObject::invokeMethod(menu, "close");
      ASSERT_TRUE(view->wait_until([&] { return !menu->property("visible").toBool(); }));
    }
  }
}

// The buttons' labels keep room on both sides inside their boxes, the long
// French and Spanish ones too ("Redémarrer pour mettre à jour").
TEST_F(SettingsWindowView, ButtonLabelsKeepRoomBesideThem) {
  // With no game running the Ready row enables the restart button. It reaches the window through
  // the set_state() call in the loop below.
  state.launcher_update.games_running = false;
  // The label's ink in the grab: the first and last columns inside the
  // button's border that hold a pixel unlike the button's own colour.
  const auto check_room = [](const QImage& image, QQuickItem* button, const char* name) {
    const QRect box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toRect();
    // A failed ASSERT here leaves only this lambda, so the remaining buttons are still checked.
    ASSERT_TRUE(QRect(0, 0, 540, 860).contains(box)) << name;
    // The button's own colour is read 3 pixels in from the left at mid height: past the border and
    // before the label, provided the label does not start there.
    const QColor fill = image.pixelColor(box.left() + 3, box.center().y());
    int first = -1;
    int last = -1;
    // The scan skips 2 columns and 3 rows at the edges, so the border is not taken for part of the
    // label.
    for (int x = box.left() + 2; x <= box.right() - 2; ++x) {
      for (int y = box.top() + 3; y <= box.bottom() - 3; ++y) {
        // Only a clear step in lightness, more than 40 on the 0 to 255 scale, counts as ink; faint
        // smoothed edges do not.
        if (std::abs(image.pixelColor(x, y).lightness() - fill.lightness()) > 40) {
          // The first inked column is kept and the last one moves along. One such pixel settles a
          // column, so the inner loop stops there.
          if (first < 0) first = x;
          last = x;
          break;
        }
      }
    }
    ASSERT_GE(first, 0) << name << ": no label drawn";
    // Both differences count free columns, since QRect's right() is the last column inside: in a
    // box from 0 to 99, ink from 10 to 89 leaves exactly 10 on each side and passes.
    EXPECT_GE(first - box.left(), 10) << name;
    EXPECT_GE(box.right() - last, 10) << name;
  };
  for (const auto language : {i18n::UiLanguage::Fr, i18n::UiLanguage::Es}) {
    const QString code = QString::fromStdString(std::string(i18n::language_code(language)));
    SCOPED_TRACE(code.toStdString());
    i18n::set_current_ui_language(language);
    model.set_state(state);
    auto view = open();
    // Two grabs are taken because the buttons are not all in sight at once: the first covers the
    // top, the second the end of the list.
    const QImage top = view->save_grab("settings-buttons-top-" + code);
    for (const char* name : {"language", "graphics-api", "close-settings"})
      check_room(top, view->find(name), name);
    QQuickItem* sections = view->find("settings-sections");
    sections->setProperty("contentY", sections->property("contentHeight").toDouble() - sections->height());
    view->settle();
    const QImage end = view->save_grab("settings-buttons-end-" + code);
    for (const char* name : {"launcher-restart", "open-logs"}) check_room(end, view->find(name), name);
  }
}

// Both scene choices show their ring on the dark panel; only the chosen one
// holds the gold dot.
TEST_F(SettingsWindowView, BothSceneChoicesShowTheirRingAndTheChosenOneItsDot) {
  auto view = open();
  const QImage image = view->save_grab("settings-scene-choices");
  // A point 8 pixels left of the heading gives the bare panel colour to compare the rings with.
  const QColor panel = image.pixelColor(view->find("settingsHeading")->mapToScene(QPointF(-8, 0)).toPoint());
  // The fixture leaves the scene at its default, so dusk is the chosen one.
  for (const auto& [name, chosen] : {std::pair{"scene-dusk", true}, std::pair{"scene-moonlit", false}}) {
    SCOPED_TRACE(name);
    auto* indicator = view->find(name)->property("indicator").value<QQuickItem*>();
    ASSERT_NE(indicator, nullptr);
    const QRectF ring = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()));
    // The ring is sampled at its leftmost point at mid height, where its line crosses the middle
    // row.
    const QColor edge = image.pixelColor(QPointF(ring.left(), ring.center().y()).toPoint());
    EXPECT_GT(std::abs(edge.lightness() - panel.lightness()), 40) << "the ring does not show";
    const QColor centre = image.pixelColor(ring.center().toPoint());
    // A range rather than one exact colour: (200, 160, 80) counts as gold, while the darker gold
    // of the panel's border, with a red of 161, does not.
    const bool gold = centre.red() > 180 && centre.green() > 140 && centre.blue() < 120;
    EXPECT_EQ(gold, chosen) << centre.name().toStdString();
  }
}

TEST_F(SettingsWindowView, LanguageAndGraphicsApiOptionsByIndex) {
  // Called on the model directly, without a window, because a menu cannot offer an index that has
  // no row. Index 2 is French, after English and Spanish.
  model.chooseLanguage(2);
  model.chooseLanguage(3);  // no such option
  model.chooseGraphicsApi(1);
  model.chooseGraphicsApi(-1);
  // The whole record is compared, so it also shows that index 3 and index -1 reached no handler.
  EXPECT_EQ(asked, (std::vector<std::string>{"fr", "vulkan"}));
}

}  // namespace
}  // namespace tavrin::launcher::ui
