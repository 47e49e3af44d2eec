#include "launcher/app/launcher_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "launcher/ui/background.h"
#include "launcher/ui/testing/view_harness.h"
#include "testing/temp_dir.h"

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
  window->close();
  settle();
  EXPECT_EQ(quits, 1);

  // Show brings the same window back, with the same models.
  app.commands().send(ui::app_command::Show{});
  settle();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(app.main_window()->window(), window);
}

TEST(LauncherApp, WritesTheHealthMarkerAfterTheWindowOpened) {
  ui::testing::ensure_gui_application();
  tavrin::testing::TempDir folder;
  StartupContext context;
  context.health_path = folder / "update-healthy";
  LauncherApp app(std::move(context), {.health_delay = std::chrono::milliseconds(0), .tray = false});
  ASSERT_TRUE(app.build());
  settle();
  EXPECT_EQ(tavrin::testing::read_file(folder / "update-healthy"), "ok");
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

}  // namespace
}  // namespace tavrin::launcher::app
