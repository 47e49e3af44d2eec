/*
 * Loads Main.qml through a view harness with empty models and checks the window from outside: its
 * sizes, the placing of the scaled canvas and the keyboard shortcuts. The fixture hands pointers
 * to its three models to the view, so each test starts with fresh ones. Layout is judged from
 * grabbed pixels and from the canvas's scene coordinates, and keys by the signals that arrive on
 * the actions object.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "launcher/ui/game_panel/game_panel_model.h"
#include "launcher/ui/home/launcher_model.h"
#include "launcher/ui/shell/ui_actions.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

const QColor letterbox(0x09, 0x0C, 0x10);

// The main window as the program loads it, with empty models.
class MainWindow : public ::testing::Test {
 protected:
  // The models stand before `view` because members are destroyed in reverse order: the view must
  // go while the objects it points to still exist.
  LauncherModel launcher;
  GamePanelModel panel;
  UiActions actions;
  testing::ViewHarness view{"Main.qml",
                            {{"launcherModel", QVariant::fromValue(&launcher)},
                             {"gamePanelModel", QVariant::fromValue(&panel)},
                             {"uiActions", QVariant::fromValue(&actions)}}};
};

TEST_F(MainWindow, OpensAtTheDesignSizeWithItsMinimum) {
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  EXPECT_EQ(view.window()->minimumSize(), QSize(1024, 576));
  ASSERT_NE(view.find("designCanvas"), nullptr);
  EXPECT_NE(view.find("homeScreen"), nullptr);
  EXPECT_NE(view.find("gameFooter"), nullptr);
}

TEST_F(MainWindow, CanvasIsLetterboxedWhenTheWindowIsNotSixteenByNine) {
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();

  // Wide: bars left and right of a 1440-wide canvas (scale 1, x 240).
  view.resize(1920, 810);
  QImage wide = view.save_grab("main-window-1920x810");
  ASSERT_EQ(wide.size(), QSize(1920, 810));
  // The canvas covers x 240 to 1680, so 120 and 1800 are the middles of the bars, while 260 and
  // 1660 lie 20 pixels inside the canvas.
  EXPECT_EQ(wide.pixelColor(120, 405), letterbox);
  EXPECT_EQ(wide.pixelColor(1800, 405), letterbox);
  EXPECT_NE(wide.pixelColor(260, 405), letterbox);
  EXPECT_NE(wide.pixelColor(1660, 405), letterbox);
  QQuickItem* canvas = view.find("designCanvas");
  ASSERT_NE(canvas, nullptr);
  EXPECT_DOUBLE_EQ(canvas->scale(), 1.0);
  EXPECT_EQ(canvas->mapToScene(QPointF(0, 0)), QPointF(240, 0));

  // Tall: bars above and below a 1024 x 576 canvas (y 96).
  view.resize(1024, 768);
  QImage tall = view.save_grab("main-window-1024x768");
  ASSERT_EQ(tall.size(), QSize(1024, 768));
  // The width decides the scale here: 1024 / 1440 = 0.711, and 810 times that is 576. The bars are
  // (768 - 576) / 2 = 96 high, so the canvas ends at y 672.
  EXPECT_EQ(tall.pixelColor(512, 48), letterbox);
  EXPECT_EQ(tall.pixelColor(512, 720), letterbox);
  EXPECT_NE(tall.pixelColor(512, 110), letterbox);
  EXPECT_NE(tall.pixelColor(512, 660), letterbox);
  EXPECT_EQ(canvas->mapToScene(QPointF(0, 0)), QPointF(0, 96));
  EXPECT_EQ(canvas->mapToScene(QPointF(1440, 810)), QPointF(1024, 672));
}

TEST_F(MainWindow, KeysRaiseTheLauncherActions) {
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  std::vector<std::string> raised;
  QObject::connect(&actions, &UiActions::playGame, [&] { raised.push_back("play"); });
  QObject::connect(&actions, &UiActions::checkUpdates, [&] { raised.push_back("check"); });
  QObject::connect(&actions, &UiActions::openSettings, [&] { raised.push_back("settings"); });
  QObject::connect(&actions, &UiActions::dismiss, [&] { raised.push_back("dismiss"); });
  view.window()->requestActivate();
  view.key(Qt::Key_Return);
  view.key(Qt::Key_F5);
  view.key(Qt::Key_R, Qt::ControlModifier);
  view.key(Qt::Key_Comma, Qt::ControlModifier);
  view.key(Qt::Key_Escape);
  // F5 and Ctrl+R raise the same action, hence "check" twice. Comparing the whole list also
  // catches a key that raises too much.
  EXPECT_EQ(raised, (std::vector<std::string>{"play", "check", "check", "settings", "dismiss"}));
}

}  // namespace
}  // namespace tavrin::launcher::ui
