/*
 * Calls a controller built on fakes through Qt's meta-object system and counts its changed
 * signals, so an accepted action must be announced once and a rejected one not at all.
 */
#include "launcher/ui/home/home_controller.h"

#include <gtest/gtest.h>

#include <QQmlEngine>

#include "launcher/ui/home/home_fixture_test.h"
#include "launcher/ui/kit/qml_engine.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

TEST(HomeControllerTest, InvokablesReachTheBehaviourAndAnnounceTheChange) {
  testing::ensure_gui_application();
  QQmlEngine engine;
  prepare_qml_engine(engine);
  tavrin::testing::TempDir dir;
  testing::FakePanel panel;
  testing::FakeLauncherUpdate update;
  testing::FakeTokens tokens;
  HomeSetup setup = testing::memory_home_setup(dir.path());
  // Declared after the fakes so that it is destroyed before them, as it holds references to them.
  HomeController controller(std::move(setup), engine, panel, update, tokens);
  int changes = 0;
  QObject::connect(&controller, &HomeController::changed, [&] { ++changes; });

  QMetaObject::invokeMethod(&controller, "runMenuAction", Q_ARG(int, 3));
  EXPECT_EQ(std::string(controller.home().state.status_message.id()), "action-game-not-installed");
  EXPECT_EQ(changes, 1);

  QMetaObject::invokeMethod(&controller, "runMenuAction", Q_ARG(int, 9));  // no such action
  // The number is above MenuAction::SignOut, so the controller returns early and no second signal
  // follows.
  EXPECT_EQ(changes, 1);

  controller.on_game_panel_event({GamePanelEvent::Changed{}});
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace tavrin::launcher::ui
