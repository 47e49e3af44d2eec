/*
 * Drives the real settings QML through a SettingsModel, without a home screen behind it. The
 * fixture plays that part: the model's actions only record what was asked, and a test changes the
 * state member and hands it back with set_state. A click therefore shows up first in saves or
 * closed, and reaches the controls only after the next set_state. Tests that look at the window
 * open it through ViewHarness; the menu test talks to the model alone.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "core/game/preferences.h"
#include "launcher/ui/embedded_assets.h"
#include "launcher/ui/settings_model.h"
#include "launcher/ui/testing/view_harness.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::ui {
namespace {

using testing::ViewHarness;

class SettingsWindowView : public ::testing::Test {
 protected:
  // The GUI application has to exist before fonts are registered, and the language is fixed to
  // English because the tests compare English captions.
  SettingsWindowView() {
    testing::ensure_gui_application();
    EXPECT_TRUE(register_embedded_fonts());
    i18n::set_current_ui_language(i18n::UiLanguage::En);
    state.launcher_version = "2026.11.11-1+cbd5ab69";
    // One discrete and one software adapter: the first makes the second disappear from the cards,
    // and since it runs dx12, the API in effect when none is stored, no unsupported-API line
    // appears.
    state.adapters = {AdapterListState::Kind::Listed,
                      {{"Radeon RX 7800", "DiscreteGpu", "31.0", "(beta)", {"dx12", "vulkan"}},
                       {"Basic Render", "Cpu", "1", "", {"dx12"}}}};
    // A staged update combined with a running game is the case in which the restart button is
    // shown but disabled.
    state.launcher_update = {
        .phase = LauncherUpdateInput::Phase::Ready, .version = "2026.12.1-1", .games_running = true};
    model.set_state(state);
  }
  // The UI language is global to the process, so a test that switched it must not leave it changed
  // for the next one.
  ~SettingsWindowView() override { i18n::set_current_ui_language(i18n::UiLanguage::En); }

  // The view holds a plain pointer to the fixture's model, so it must be destroyed before the
  // fixture; a local unique_ptr in the test body ensures that.
  std::unique_ptr<ViewHarness> open() {
    auto view = std::make_unique<ViewHarness>(
        "SettingsWindow.qml", QVariantMap{{"settingsModel", QVariant::fromValue(&model)}}, QSize(540, 860));
    EXPECT_TRUE(view->ok()) << view->errors().toStdString();
    return view;
  }

  bool checked(ViewHarness& view, const char* name) { return view.find(name)->property("checked").toBool(); }

  ::tavrin::testing::TempDir dir;
  std::vector<core::Preferences> saves;
  bool closed = false;
  SettingsState state;
  SettingsModel model{SettingsActions{.save = [this](core::Preferences p) { saves.push_back(std::move(p)); },
                                      .close = [this] { closed = true; }}};
};

TEST_F(SettingsWindowView, ASwitchSavesAndShowsTheNewValueOnlyOnceSaved) {
  auto view = open();
  ASSERT_TRUE(checked(*view, "auto-update"));
  ASSERT_TRUE(view->click("auto-update"));
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_FALSE(saves[0].auto_update);
  EXPECT_TRUE(checked(*view, "auto-update"));  // snaps back until the save succeeds

  // The save is under way: the controls are disabled and a second change is dropped.
  state.save_in_flight = true;
  model.set_state(state);
  EXPECT_FALSE(view->find("auto-update")->isEnabled());
  // Called on the model directly, since a disabled control would not pass a click on; this shows
  // that the model itself drops the change.
  model.setParallelDownloads(false);
  EXPECT_EQ(saves.size(), 1u);

  // The home screen writes it and pushes the saved record.
  const auto path = dir / "preferences.json";
  // Writing and reading back a real file checks that the switched-off value survives storage, not
  // just the copy in memory.
  ASSERT_TRUE(core::write_preferences_file(path, saves[0]));
  state.preferences = *core::load_preferences(path);
  state.save_in_flight = false;
  model.set_state(state);
  view->settle();
  EXPECT_FALSE(checked(*view, "auto-update"));
  EXPECT_TRUE(view->find("auto-update")->isEnabled());
  EXPECT_FALSE(core::load_preferences(path)->auto_update);

  ASSERT_TRUE(view->click("close-settings"));
  EXPECT_TRUE(closed);
}

TEST_F(SettingsWindowView, GraphicsCardsUpdateRowAndVersion) {
  auto view = open();
  view->save_grab("settings-window-en");
  EXPECT_FALSE(view->find("graphicsUnsupported")->isVisible());
  EXPECT_FALSE(view->find("graphicsCardsNote")->isVisible());
  EXPECT_EQ(model.cards().size(), 1);  // the software adapter hides behind the hardware one
  QQuickItem* restart = view->find("launcher-restart");
  ASSERT_NE(restart, nullptr);
  EXPECT_FALSE(restart->isEnabled());
  EXPECT_EQ(model.update_status(), "Close all games to update the launcher");
  EXPECT_EQ(view->find("launcherVersion")->property("text").toString(), "Launcher v2026.11.11-1+cbd5ab69");
  EXPECT_EQ(view->find("graphics-api")->property("text").toString(), "DirectX 12 (default)  ▾");

  // French and Spanish captions differ in length from the English ones, so the layout is checked
  // again in both; refresh makes the open view take up the new language.
  for (auto language : {i18n::UiLanguage::Fr, i18n::UiLanguage::Es}) {
    i18n::set_current_ui_language(language);
    model.refresh();
    view->settle();
    view->save_grab(language == i18n::UiLanguage::Fr ? "settings-window-fr" : "settings-window-es");
    QQuickItem* button = view->find("open-logs");
    // The button's right edge, in window coordinates, must stay at least 32 pixels inside the
    // window: at a width of 540 it may reach 508.
    EXPECT_LE(button->mapToScene(QPointF(button->width(), 0)).x(), view->window()->width() - 32);

    // Scrolled to its end, the list shows its last row whole.
    QQuickItem* sections = view->find("settings-sections");
    // The largest scroll offset is the content height less the visible height; a content of 1000
    // in a view of 700 would end at 300.
    sections->setProperty("contentY", sections->property("contentHeight").toDouble() - sections->height());
    view->settle();
    view->save_grab(language == i18n::UiLanguage::Fr ? "settings-window-fr-end" : "settings-window-es-end");
    const QPointF bottom = button->mapToItem(sections, QPointF(0, button->height()));
    EXPECT_LE(bottom.y(), sections->height());
  }
}

TEST_F(SettingsWindowView, LanguageAndGraphicsApiMenus) {
  model.chooseLanguage(0);  // none stored: English is saved explicitly
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].language, core::Language::En);
  state.preferences.graphics_api = core::GraphicsApi::Metal;
  model.set_state(state);
  // Index 0 is Dx12 and index 1 Vulkan, the order of platform_graphics_apis.
  model.chooseGraphicsApi(0);  // metal counts as DirectX 12: nothing saved
  EXPECT_EQ(saves.size(), 1u);
  model.chooseGraphicsApi(1);
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[1].graphics_api, core::GraphicsApi::Vulkan);
}

}  // namespace
}  // namespace tavrin::launcher::ui
