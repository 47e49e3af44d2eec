/*
 * Checks that connect_home() joins both directions: requests made on the model reach the
 * behaviour, and the state the behaviour changes can be read back from the model.
 */
#include "launcher/ui/home/home_wiring.h"

#include <gtest/gtest.h>

#include <QQmlEngine>

#include "launcher/ui/home/home_controller.h"
#include "launcher/ui/home/home_fixture_test.h"
#include "launcher/ui/home/launcher_model.h"
#include "launcher/ui/kit/qml_engine.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

TEST(HomeWiringTest, RequestsOfTheModelReachTheBehaviourAndItsStateComesBack) {
  testing::ensure_gui_application();
  QQmlEngine engine;
  prepare_qml_engine(engine);
  tavrin::testing::TempDir dir;
  testing::FakePanel panel;
  testing::FakeLauncherUpdate update;
  testing::FakeTokens tokens;
  HomeSetup setup = testing::memory_home_setup(dir.path());
  HomeController controller(std::move(setup), engine, panel, update, tokens);
  LauncherModel model;
  connect_home(model, controller);

  // No event loop runs between a call and its check, so the request and the returned state both
  // have to arrive before the call ends.
  model.chooseMenuItem("action:folder");
  EXPECT_EQ(std::string(model.state().status_message.id()), "action-game-not-installed");
  model.play();
  // Exactly one call: the menu item chosen above must not have reached the panel.
  EXPECT_EQ(panel.calls, std::vector<std::string>{"play"});
  model.signOut();
  EXPECT_EQ(std::string(model.state().status_message.id()), "action-sign-out-blocked");
  EXPECT_FALSE(model.state().sign_in_configured);
}

}  // namespace
}  // namespace tavrin::launcher::ui
