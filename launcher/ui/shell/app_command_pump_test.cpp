/*
 * Checks the order in which the pump calls its handlers, using a fixture that writes each call
 * into a list of strings. Nothing ends by itself: the handlers for delays and for ending sessions
 * store their callbacks, and a test fires them by hand to choose which comes first. Commands
 * travel through the Qt event loop, so each test calls settle before it looks at calls.
 */
#include "launcher/ui/shell/app_command_pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

// A pump whose handlers note what they were asked to do; time and the end of
// the game sessions are driven by the test.
struct PumpFixture {
  // Compared as a whole in the tests, so both a missing call and a wrong order fail.
  std::vector<std::string> calls;
  std::vector<std::function<void()>> sessions_done;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  bool window_open = false;
  std::unique_ptr<AppCommandPump> pump;

  PumpFixture() {
    testing::ensure_gui_application();
    pump = std::make_unique<AppCommandPump>(AppCommandHandlers{
        .open_launcher_window = [this] { calls.push_back("window"); },
        .run_menu_action = [this](MenuAction a) { calls.push_back("action " + std::to_string(int(a))); },
        .choose_account =
            [this](AccountCommand c) {
              // Add and SignOut carry no account and are noted with empty brackets, just like a
              // Switch to the empty subject.
              const auto* to = std::get_if<AccountCommand::Switch>(&c.value);
              calls.push_back("account [" + (to ? to->account : std::string()) + "]");
            },
        .shut_down_game_sessions =
            [this](std::function<void()> done) {
              calls.push_back("shut down sessions");
              sessions_done.push_back(std::move(done));
            },
        .quit_application = [this] { calls.push_back("quit"); },
        .after = [this](std::chrono::milliseconds d, std::function<void()> f) { timers.emplace_back(d, f); },
        .any_window_open = [this] { return window_open; },
    });
  }

  void send(AppCommand command) { pump->sender().send(std::move(command)); }
  // Handling one event can post another, such as the drain after a finished Quit, hence several
  // rounds.
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
};

TEST(AppCommandPump, TakesTheNextCommandOnlyAfterTheQuitShutdownFinished) {
  PumpFixture f;
  f.send(app_command::Quit{});
  f.send(app_command::Action{MenuAction::OpenSettings});
  f.send(app_command::Quit{});
  f.settle();
  EXPECT_EQ(f.calls, (std::vector<std::string>{"shut down sessions"}));

  ASSERT_EQ(f.sessions_done.size(), 1u);
  f.sessions_done[0]();
  f.settle();
  // Ending the first Quit releases the two waiting commands: OpenSettings, whose value is 4, and
  // then the second Quit, which blocks the pump again.
  EXPECT_EQ(f.calls,
            (std::vector<std::string>{"shut down sessions", "quit", "action 4", "shut down sessions"}));
  // The first Quit's timer firing late changes nothing.
  f.timers[0].second();
  f.settle();
  // The pump is busy here, but with ticket 2, while the timer fired above carries ticket 1;
  // without the ticket check a second "quit" would be noted.
  EXPECT_EQ(f.calls.size(), 4u);
}

TEST(AppCommandPump, QuitWaitsAtMostFiveSecondsForTheSessions) {
  PumpFixture f;
  f.send(app_command::Quit{});
  f.send(app_command::Show{});
  f.settle();
  ASSERT_EQ(f.timers.size(), 1u);
  EXPECT_EQ(f.timers[0].first, std::chrono::seconds(5));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"shut down sessions"}));
  f.timers[0].second();  // the sessions never ended
  f.settle();
  EXPECT_EQ(f.calls, (std::vector<std::string>{"shut down sessions", "quit", "window"}));
  // This ticket is still the current one, but busy_ was cleared when the timer finished the Quit,
  // and that is what stops a second quit.
  f.sessions_done[0]();  // ending after the wait is ignored
  f.settle();
  EXPECT_EQ(f.calls.size(), 3u);
}

TEST(AppCommandPump, WindowIsOpenedFirstOnlyForRowsThatNeedIt) {
  PumpFixture f;
  f.send(app_command::Action{MenuAction::OpenSettings});
  f.send(app_command::Action{MenuAction::Play});
  f.send(app_command::Action{MenuAction::OpenLogs});
  f.send(app_command::Account{{AccountCommand::Switch{""}}});
  f.send(app_command::Show{});
  f.settle();
  // Five commands give seven calls, because Play and the account switch each open the window
  // first.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"action 4", "window", "action 0", "action 5", "window",
                                               "account []", "window"}));
}

TEST(AppCommandPump, ClosingTheLastWindowQuitsOnlyWithoutATray) {
  {
    PumpFixture f;  // no tray result yet, then a failed tray: closing quits
    f.send(app_command::TrayFailed{"no notification area"});
    f.settle();
    f.window_open = true;  // the settings window is still open
    f.pump->window_closed();
    f.settle();
    // The failed tray leaves the quit-on-close flag set, so here it is only the open window that
    // holds Quit back.
    EXPECT_TRUE(f.calls.empty());
    f.window_open = false;
    f.pump->window_closed();
    f.settle();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"shut down sessions"}));
  }
  {
    PumpFixture f;
    f.send(app_command::TrayReady{});
    f.settle();
    EXPECT_FALSE(f.pump->quit_on_close());
    f.pump->window_closed();
    f.settle();
    EXPECT_TRUE(f.calls.empty());
  }
}

TEST(AppCommandPump, SendingAfterThePumpIsGoneIsDropped) {
  PumpFixture f;
  AppCommandSender sender = f.pump->sender();
  f.pump.reset();
  // The sender still owns the queue, finds its pump pointer cleared and returns without storing or
  // posting anything.
  sender.send(app_command::Quit{});
  f.settle();
  EXPECT_TRUE(f.calls.empty());
}

}  // namespace
}  // namespace tavrin::launcher::ui
