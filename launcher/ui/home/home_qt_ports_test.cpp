/*
 * Runs the Qt ports against real QML windows and the real background pool, with fakes for the
 * desktop, game panel, launcher update, tokens and identity service. The fixture creates the
 * engine and the windows object for each test and counts release reports. The window tests drive
 * the windows directly and look at the result at once; the sign-in test has to pump the event
 * loop, since completions run on the GUI thread.
 */
#include "launcher/ui/home/home_qt_ports.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/net/http_fetch.h"
#include "launcher/ui/home/device_login_model.h"
#include "launcher/ui/home/home_behaviour.h"
#include "launcher/ui/home/home_fixture_test.h"
#include "launcher/ui/kit/background.h"
#include "launcher/ui/kit/qml_engine.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

using namespace std::chrono_literals;

core::auth::DeviceSignIn device_code() {
  core::auth::DeviceAuthorization authorization;
  authorization.user_code = "WDJB-MJHT";
  authorization.verification_uri = "https://id.tavrin.test/activate";
  return core::auth::DeviceSignIn{authorization, *core::parse_url("https://id.tavrin.test/activate"),
                                  *core::parse_url("https://id.tavrin.test/activate?user_code=WDJB-MJHT")};
}

// Processes GUI events until the condition holds, because completions run on this thread and would
// not arrive if it merely slept. The condition is tested first, so one that already holds returns
// without touching the queue; after 20 seconds it gives up with false, which the caller's
// ASSERT_TRUE reports.
bool process_until(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 20'000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class HomeQtPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object must exist before the QML engine and any window.
    testing::ensure_gui_application();
    engine_ = std::make_unique<QQmlEngine>();
    prepare_qml_engine(*engine_);
    windows_ = std::make_unique<QmlHomeWindows>(*engine_, desktop);
    windows_->on_device_window_released = [this] { ++released; };
  }
  void TearDown() override {
    // windows_ keeps a reference to the engine and its destructor may still delete an open window,
    // so it goes first.
    windows_.reset();
    engine_.reset();
  }

  testing::FakeDesktop desktop;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QmlHomeWindows> windows_;
  int released = 0;
};

TEST_F(HomeQtPortsTest, EveryWayOfClosingTheDeviceWindowReportsOnce) {
  for (const char* how : {"cancel button", "header's close button", "escape", "home screen"}) {
    SCOPED_TRACE(how);
    released = 0;
    ASSERT_TRUE(windows_->open_device_window(device_code()));
    QQuickWindow* window = windows_->device_window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title().toStdString(), "Tavrin sign-in");
    if (std::string_view(how) == "cancel button") {
      // The model is reached through the window's property, as the QML sees it, and the method is
      // called by name through the meta-object.
      QMetaObject::invokeMethod(window->property("model").value<QObject*>(), "cancel");
    } else if (std::string_view(how) == "header's close button") {
      QQuickItem* close = testing::find_item(window, "close");
      ASSERT_NE(close, nullptr);
      QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                        close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    } else if (std::string_view(how) == "escape") {
      window->requestActivate();
      // The key goes to the window whether or not it became active.
      static_cast<void>(QTest::qWaitForWindowActive(window));
      QTest::keyClick(window, Qt::Key_Escape);
    } else {
      windows_->close_device_window();
    }
    // Expected right after closing, as the release is reported during the close itself. The last
    // case reaches device_window_gone() twice, from the signal and from close_device_window(), and
    // must still count one.
    EXPECT_EQ(released, 1);
    EXPECT_EQ(windows_->device_window(), nullptr);
    windows_->close_device_window();  // already gone: nothing more
    EXPECT_EQ(released, 1);
    QCoreApplication::processEvents();
  }
}

TEST_F(HomeQtPortsTest, NotesWindowsOpenOneEach) {
  windows_->open_notes_window({"# Notes"});
  windows_->open_notes_window({"# More notes"});
  int notes = 0;
  // open_notes_window returns nothing, so the windows are found by object name; hidden ones are
  // not counted.
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->objectName() == "notesWindow" && window->isVisible()) ++notes;
  }
  EXPECT_EQ(notes, 2);
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->objectName() == "notesWindow") window->close();
  }
  QCoreApplication::processEvents();
}

// The whole device sign-in on the real pool and the real window: the window
// opens with the service's code and closes by itself when the sign-in ends.
TEST_F(HomeQtPortsTest, DeviceSignInRunsOnThePoolAndClosesItsWindow) {
  // One clock serves both the identity service and the behaviour, so the two agree on the time.
  testing::SteppingClock clock;
  auto ca = std::make_shared<tavrin::testing::TestCa>();
  tavrin::testing::FakeIdentityService identity(clock, ca);
  identity.approve_devices_after(10s);
  tavrin::testing::TempDir dir;
  testing::FakePanel panel;
  testing::FakeLauncherUpdate update;
  testing::FakeTokens tokens;
  QObject owner;
  PoolTaskRunner runner(&owner);

  HomeSetup setup = testing::memory_home_setup(dir.path());
  setup.auth_client = *core::auth::new_auth_client(identity.auth_config(), identity.client_options());
  // Declared after everything its ports refer to, so it is destroyed first.
  HomeBehaviour home(std::move(setup),
                     HomePorts{.tasks = runner,
                               .desktop = desktop,
                               .windows = *windows_,
                               .panel = panel,
                               .launcher_update = update,
                               .tokens = tokens,
                               .clock = clock,
                               .make_http_client = [] { return core::build_blocking_client(); },
                               .system_language = [] { return i18n::UiLanguage::En; },
                               .redraw = [] {}});
  // Replaces the fixture's counter; it can only be set now because it refers to `home`.
  windows_->on_device_window_released = [&] { home.sign_in.on_device_window_released(); };

  home.sign_in.start_code_sign_in();
  ASSERT_TRUE(process_until([&] { return windows_->device_window() != nullptr; }));
  const QString code = windows_->device_window()->property("model").value<DeviceLoginModel*>()->user_code();
  EXPECT_FALSE(code.isEmpty());
  ASSERT_TRUE(process_until([&] { return !home.state.sign_in_task; }));
  EXPECT_EQ(windows_->device_window(), nullptr);
  ASSERT_TRUE(home.state.session);
  EXPECT_EQ(std::string(home.state.status_message.id()), "");
  // Work still on the pool must end, and its completions be delivered, while `home` and `owner`
  // exist.
  wait_for_background_work();
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace tavrin::launcher::ui
