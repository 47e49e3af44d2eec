/*
 * Drives whole panels through installs, updates, pauses, game starts, crashes and quitting,
 * against a test release feed and an executor that the test pumps. The fixture builds the panel
 * from its own members and records output, events and notifications in them. A typical test
 * publishes a release, acts on the panel, pumps until a condition holds and then checks the status
 * line, the snapshot and the recorded events. Panels made in one test share the feed's
 * installation, so a second panel finds the game that the first one installed. One table test
 * checks the graphics offer rules without a panel.
 */
#include "launcher/ui/game_panel/game_panel.h"

#include <gtest/gtest.h>

#include <thread>

#include "launcher/ui/testing/game_panel_fixture.h"
#include "testing/capture_sink.h"

namespace tavrin::launcher::ui {
namespace {

using core::GraphicsApi;
using i18n::LocalizedText;
using testing::online_world;
using testing::PumpedExecutor;
using testing::TestAccountLink;
using namespace std::chrono_literals;

// make_panel() copies `clock`, `quit_wait` and `close_sessions` into the options, so a test that
// changes them must do so before it builds the panel. The panel's callbacks capture the fixture;
// panels are locals of the test bodies and so are gone before these members.
class GamePanelRuns : public ::testing::Test {
 protected:
  void publish(std::uint64_t sequence, std::size_t size = 64 * 1024) { feed.publish(sequence, size); }
  void publish_game(std::uint64_t sequence, const std::vector<std::string>& script) {
    feed.publish_game(sequence, script);
  }

  // A panel whose start-up validation has finished.
  std::unique_ptr<GamePanel> make_panel() {
    GamePanelOptions options;
    options.installation = feed.installation;
    options.executor = executor;
    options.clock = clock;
    options.quit_wait = quit_wait;
    options.close_sessions = close_sessions;
    // Gives each game a sink that tags its lines with the game's number, so "hello" from game 1 is
    // stored as "game 1: hello". The sink takes the lock itself because the factory's lock ends
    // when the factory returns.
    options.add_output_source = [this](std::uint64_t number) -> core::game::GameOutputSink {
      std::lock_guard lock(output_mutex);
      sources.push_back(number);
      return [this, number](std::uint8_t, std::string_view line) {
        std::lock_guard lock(output_mutex);
        output.push_back("game " + std::to_string(number) + ": " + std::string(line));
      };
    };
    options.clear_output = [this] {
      std::lock_guard lock(output_mutex);
      output.clear();
    };
    options.pipe_folder = pipes.path();
    options.record_event = [this](const AccountedEvent& event) { events.push_back(event); };
    auto panel = std::make_unique<GamePanel>(std::move(options));
    panel->set_listeners([this] { ++renders; },
                         [this](const GamePanelEvent& event) {
                           if (std::holds_alternative<GamePanelEvent::Changed>(event.value)) ++changed;
                           // Keeps just the index of the event's alternative in the variant, not
                           // its contents.
                           panel_events.push_back(event.value.index());
                         });
    panel->start();
    // start() begins a validation run, and a busy panel refuses further runs, so the tests get the
    // panel only once it is idle. EXPECT is used because a fatal ASSERT cannot return from a
    // function that has a result.
    EXPECT_TRUE(executor->pump_until([&] { return !panel->run_busy(); }));
    return panel;
  }

  // A destructor's body runs before the members are destroyed, so the executor's work is joined
  // while the feed, the mutex and the lists it may use still exist.
  ~GamePanelRuns() override { executor->join_all(); }

  // Waits for the install run alone, not for games: a started game can still be in instances()
  // when this returns.
  bool settle(GamePanel& panel) {
    return executor->pump_until([&] { return !panel.run_busy(); });
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e.name);
    return names;
  }

  // An installed game, signed in and a world chosen: the big button enters it.
  std::unique_ptr<GamePanel> ready_to_play() {
    // A release must be published first. The steps then meet the conditions under which
    // main_button() enables entry: an installed version, a session and an online world with an
    // endpoint. The final check makes a broken setup show up here and not later in the test.
    auto panel = make_panel();
    panel->click_download();
    EXPECT_TRUE(settle(*panel));
    SessionPush push;
    push.selected_world = online_world();
    push.session = PanelSession{link->session("sub-1", "Ana"), link};
    push.sign_in_available = true;
    panel->sync_session_context(push);
    EXPECT_EQ(main_button(panel->snapshot()),
              (MainButtonState{"main-enter-world", MainAction::EnterWorld, true}));
    return panel;
  }

  testing::ReleaseFeed feed;
  std::shared_ptr<PumpedExecutor> executor = std::make_shared<PumpedExecutor>();
  platform::Clock* clock = &platform::real_clock();
  std::chrono::milliseconds quit_wait = quit_wait_limit;
  std::function<void(const core::game::GameInstances&, const core::game::GameSessions&)> close_sessions;
  std::vector<AccountedEvent> events;
  tavrin::testing::TempDir pipes;
  std::shared_ptr<TestAccountLink> link = std::make_shared<TestAccountLink>();
  std::mutex output_mutex;
  std::vector<std::uint64_t> sources;
  std::vector<std::string> output;
  std::vector<std::size_t> panel_events;
  int renders = 0;
  int changed = 0;
};

TEST_F(GamePanelRuns, InstallThenUpdateThenRepairFromTheFooter) {
  publish(1);
  auto panel = make_panel();
  EXPECT_EQ(panel->status_line(), LocalizedText("game-ready-to-install"));
  EXPECT_EQ(game_status(panel->snapshot()).kind, GameStatusKind::NotInstalled);

  panel->click_download();
  // Checked before anything is pumped: the click itself marks the run busy and sets the opening
  // line.
  EXPECT_TRUE(panel->run_busy());
  EXPECT_EQ(panel->status_line(), LocalizedText("game-opening-install"));
  EXPECT_EQ(game_status(panel->snapshot()).kind, GameStatusKind::Preparing);
  ASSERT_TRUE(settle(*panel));
  EXPECT_EQ(panel->installed_version(), "1.0.0");
  EXPECT_EQ(panel->status_line(), LocalizedText("game-up-to-date").with_str_arg("version", "1.0.0"));
  EXPECT_EQ(panel->progress_fraction(), 1.0f);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"game_install_started", "game_install_completed"}));
  EXPECT_GE(changed, 2);  // the validation's end and the run's end

  publish(2);
  // No game is running, so the check both finds and installs the new release in one run. With a
  // game open it would only stage it, as later tests show.
  panel->check_for_game_updates();
  ASSERT_TRUE(settle(*panel));
  EXPECT_EQ(panel->installed_version(), "2.0.0");
  EXPECT_EQ(panel->status_line(), LocalizedText("game-updated").with_str_arg("version", "2.0.0"));

  panel->repair_game();
  EXPECT_EQ(panel->status_line(), LocalizedText("game-opening-repair"));
  ASSERT_TRUE(settle(*panel));
  EXPECT_EQ(panel->status_line(), LocalizedText("game-up-to-date").with_str_arg("version", "2.0.0"));
  EXPECT_EQ(events.size(), 2u);  // updates and repairs of an installed game record nothing
}

TEST_F(GamePanelRuns, PauseAndResumeAccountOneInstallation) {
  publish(1, 6 * 1024 * 1024);
  // Every object answers slowly at first, so the pause lands mid-download.
  auto panel = make_panel();
  panel->click_download();
  // Also stops when the run is over, so a download too quick to be observed ends the wait instead
  // of using up its time.
  ASSERT_TRUE(executor->pump_until([&] {
    return game_status(panel->snapshot()).kind == GameStatusKind::Downloading || !panel->run_busy();
  }));
  panel->click_pause();
  // Disabled in either case: the pause request is pending, or the run has already ended.
  EXPECT_FALSE(footer_buttons(panel->snapshot()).pause.enabled);
  ASSERT_TRUE(settle(*panel));
  // The pause competes with the download. If the download won, there is no paused state to check,
  // so the test is skipped and not failed.
  if (!panel->paused()) GTEST_SKIP() << "the download finished before the pause was read";
  EXPECT_EQ(panel->status_line(), LocalizedText("game-paused"));
  EXPECT_EQ(game_status(panel->snapshot()).kind, GameStatusKind::Paused);
  EXPECT_FALSE(panel->installed_version());

  panel->click_pause();  // Resume
  EXPECT_FALSE(panel->paused());
  ASSERT_TRUE(settle(*panel));
  EXPECT_EQ(panel->installed_version(), "1.0.0");
  // One start and one completion across both runs: pausing records no end, and resuming records no
  // second start.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"game_install_started", "game_install_completed"}));
}

TEST_F(GamePanelRuns, FailingRunLeavesThePanelUsable) {
  // Nothing published: the feed answers 404.
  auto panel = make_panel();
  panel->click_download();
  ASSERT_TRUE(settle(*panel));
  EXPECT_EQ(panel->status_line(), LocalizedText("error-install-no-release"));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"game_install_started", "game_install_failed"}));
  // The failure event carries its reason as the last attribute.
  EXPECT_EQ(std::get<std::string>(events[1].attributes.back().value), "no_release");
  EXPECT_TRUE(footer_buttons(panel->snapshot()).download.enabled);

  publish(1);
  panel->click_download();
  ASSERT_TRUE(settle(*panel));
  EXPECT_EQ(panel->installed_version(), "1.0.0");
  // Two events from the failed attempt (started, failed) and two from the successful one (started,
  // completed).
  EXPECT_EQ(event_names().size(), 4u);  // a new attempt is announced again
}

TEST_F(GamePanelRuns, NoRunStartsWhileTheLauncherUpdates) {
  publish(1);
  auto panel = make_panel();
  panel->set_launcher_update_applying(true);
  panel->click_download();
  panel->check_for_game_updates();
  // Called directly as well as through the clicks, to show that the refusal does not depend on a
  // button being disabled.
  panel->start_install_run(false, false);
  EXPECT_FALSE(panel->run_busy());
  panel->set_launcher_update_applying(false);
  panel->click_download();
  EXPECT_TRUE(panel->run_busy());
  ASSERT_TRUE(settle(*panel));
}

TEST_F(GamePanelRuns, QuietCheckThatFindsNothingKeepsTheTitleAndTheBar) {
  publish(1);
  auto panel = make_panel();
  panel->click_download();
  ASSERT_TRUE(settle(*panel));
  // A fresh panel validates the installed game, then checks quietly once
  // auto-update is on.
  auto second = make_panel();
  EXPECT_EQ(second->status_line(), LocalizedText("game-version-ready").with_str_arg("version", "1.0.0"));
  SessionPush push;
  push.auto_update = true;
  second->sync_session_context(push);
  // The run is busy but quiet, so game_status() passes over it and reaches Ready through the
  // installed version.
  EXPECT_TRUE(second->run_busy());
  EXPECT_EQ(game_status(second->snapshot()).kind, GameStatusKind::Ready);
  EXPECT_EQ(second->progress_fraction(), 1.0f);
  ASSERT_TRUE(settle(*second));
  EXPECT_EQ(second->status_line(), LocalizedText("game-version-ready").with_str_arg("version", "1.0.0"));
}

// The API each start asked for, as "launching game" logs it.
std::vector<core::FieldValue> requested_backends(const tavrin::testing::ScopedCapture& capture) {
  std::vector<core::FieldValue> requested;
  for (const auto& event : capture.events()) {
    // The field is dereferenced unchecked, so every "launching game" event has to carry it.
    if (event.message == "launching game") requested.push_back(*event.field("gpu.requested_backend"));
  }
  return requested;
}

TEST_F(GamePanelRuns, GameStartAndEarlyCrashOfferTheOtherApiThenAPendingUpdateApplies) {
  // Created before the panel, so that it captures both starts, the crashing one and the retry.
  const tavrin::testing::ScopedCapture capture(core::LevelFilter::Info, "tavrin_start::services::telemetry");
  // The game crashes when the test lets it, two seconds after its start as
  // its exit watcher counts.
  tavrin::testing::TempDir gate;
  publish_game(1, {"print hello", "wait-file " + (gate / "crash").string(), "exit 1"});
  testing::GameRunClock run_clock(2s);
  // Has to be set before ready_to_play(), which hands the pointer to the panel. The clock is
  // declared ahead of the panel and so is destroyed after it.
  clock = &run_clock;
  auto panel = ready_to_play();
  ASSERT_EQ(panel->installed_version(), "1.0.0");

  panel->click_main_button();
  ASSERT_TRUE(executor->pump_until([&] { return !panel->instances().empty(); }));
  EXPECT_EQ(panel->status_line(), LocalizedText("game-starting").with_str_arg("name", "Ana"));
  EXPECT_EQ(main_button(panel->snapshot()).label, "main-starting");
  // An empty list ends the wait too, so a game that exits too early fails the next check without
  // using up the wait.
  ASSERT_TRUE(executor->pump_until([&] {
    return panel->instances().empty() || panel->instances()[0].state == services::InstanceState::Running;
  }));
  EXPECT_EQ(panel->status_line(), LocalizedText("game-running"));

  // A newer release is published while the game runs: the check stages it.
  publish_game(2, {"exit 0"});
  panel->check_for_game_updates();
  ASSERT_TRUE(settle(*panel));
  ASSERT_TRUE(panel->has_pending_update());
  ASSERT_EQ(panel->instances().size(), 1u);

  // Creating the file lets the script go on to "exit 1". With two seconds counted, that is a
  // failure within the first ten, so the API the game did not use is offered.
  tavrin::testing::write_file(gate / "crash", "");
  ASSERT_TRUE(executor->pump_until([&] { return panel->instances().empty(); }));
  EXPECT_EQ(panel->offered_graphics_api(), GraphicsApi::Vulkan);
  EXPECT_EQ(sources, (std::vector<std::uint64_t>{1}));
  {
    // Held for this block only; keeping it while pumping would block a sink that wants to add a
    // line.
    std::lock_guard lock(output_mutex);
    EXPECT_NE(std::find(output.begin(), output.end(), "game 1: hello"), output.end());
  }
  // The exit notice applies the waiting update; the offer stays.
  ASSERT_TRUE(executor->pump_until([&] { return panel->installed_version() == "2.0.0"; }));
  ASSERT_TRUE(settle(*panel));
  EXPECT_FALSE(panel->has_pending_update());
  EXPECT_EQ(panel->status_line(), LocalizedText("game-applied"));
  EXPECT_TRUE(footer_buttons(panel->snapshot()).try_graphics.visible);
  EXPECT_EQ(main_button(panel->snapshot()).label, "main-enter-world");

  // The player chose no API for the first start; the retry asks for the offered one.
  panel->use_graphics_api(GraphicsApi::Vulkan);
  // Waits for the second launch first. The list of instances is still empty at this point, so the
  // next wait alone could succeed before the retry had begun.
  ASSERT_TRUE(executor->pump_until([&] { return requested_backends(capture).size() == 2; }));
  ASSERT_TRUE(executor->pump_until([&] { return panel->instances().empty() && !panel->run_busy(); }));
  EXPECT_EQ(requested_backends(capture), (std::vector<core::FieldValue>{"", "vulkan"}));
}

TEST_F(GamePanelRuns, UpdateStagedWhileAGameRunsIsAppliedAfterItsExit) {
  publish_game(1, {"sleep 6000", "exit 0"});
  auto panel = make_panel();
  panel->click_download();
  ASSERT_TRUE(settle(*panel));
  // `sign_in_available` is not set here: once there is a session, main_button() no longer looks at
  // it.
  SessionPush push;
  push.selected_world = online_world();
  push.session = PanelSession{link->session("sub-1", "Ana"), link};
  panel->sync_session_context(push);
  panel->click_main_button();
  ASSERT_TRUE(executor->pump_until([&] {
    return !panel->instances().empty() && panel->instances()[0].state == services::InstanceState::Running;
  }));

  publish_game(2, {"exit 0"});
  panel->check_for_game_updates();
  ASSERT_TRUE(settle(*panel));
  EXPECT_TRUE(panel->has_pending_update());
  // The status line tells of the staged update while the title still says the game is running,
  // because game_status() looks at the instances first.
  EXPECT_EQ(panel->status_line(), LocalizedText("game-update-ready"));
  EXPECT_EQ(game_status(panel->snapshot()).kind, GameStatusKind::Running);  // running hides it
  EXPECT_EQ(main_button(panel->snapshot()).label, "main-running");

  // The exit notice applies the waiting update.
  ASSERT_TRUE(executor->pump_until([&] { return panel->installed_version() == "2.0.0"; }));
  EXPECT_FALSE(panel->has_pending_update());
  EXPECT_EQ(panel->status_line(), LocalizedText("game-applied"));
  EXPECT_FALSE(panel->offered_graphics_api());  // a clean exit offers nothing
}

TEST(GraphicsOffer, EarlyOrDeviceLostExitsOfferTheOtherApi) {
  struct Row {
    bool quitting;
    std::optional<std::uint32_t> code;
    std::chrono::milliseconds ran;
    GraphicsApi used;
    std::optional<GraphicsApi> offer;
  };
  // Exit code 3 brings an offer even after an hour, while code 1 does so only below ten whole
  // seconds: 9999 ms counts as 9 and offers, 10 s does not. Code 0, an unknown code or a launcher
  // that is quitting never brings one in these rows. The offer is the API that was not used.
  const std::vector<Row> rows = {
      {false, 0, 2s, GraphicsApi::Dx12, std::nullopt},
      {false, 0, 3600s, GraphicsApi::Dx12, std::nullopt},
      {false, 3, 3600s, GraphicsApi::Dx12, GraphicsApi::Vulkan},
      {false, 1, 9s, GraphicsApi::Vulkan, GraphicsApi::Dx12},
      {false, 1, 9999ms, GraphicsApi::Dx12, GraphicsApi::Vulkan},  // 9 whole seconds
      {false, 1, 10s, GraphicsApi::Dx12, std::nullopt},
      {true, 3, 1s, GraphicsApi::Dx12, std::nullopt},
      {false, std::nullopt, 1s, GraphicsApi::Dx12, std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(graphics_api_offer(row.quitting, row.code, row.ran, row.used), row.offer);
  }
  // A name that is recognised wins over the second argument; an unknown name such as "metal", or
  // none, falls back to it.
  EXPECT_EQ(used_graphics_api("vulkan", GraphicsApi::Dx12), GraphicsApi::Vulkan);
  EXPECT_EQ(used_graphics_api("metal", GraphicsApi::Dx12), GraphicsApi::Dx12);
  EXPECT_EQ(used_graphics_api(std::nullopt, GraphicsApi::Vulkan), GraphicsApi::Vulkan);
}

// Adds nothing to the fixture; it gives the quit tests a suite name of their own, by which they
// can be filtered.
class GamePanelQuit : public GamePanelRuns {};

TEST_F(GamePanelQuit, ACloseThatHangsReturnsWithinTheBoundAndRefusesStarts) {
  publish_game(1, {"exit 0"});
  // Shared and captured by value, because the hanging close may still be reading the flag when the
  // test body has returned.
  auto release = std::make_shared<std::atomic<bool>>(false);
  // Lets the hanging close end with the test, however the test ends.
  struct Release {
    std::shared_ptr<std::atomic<bool>> flag;
    // Runs before the fixture's destructor, even after a failed ASSERT. Otherwise join_all() would
    // wait forever for the close to end.
    ~Release() { flag->store(true); }
  } released{release};
  quit_wait = 50ms;
  close_sessions = [release](const auto&, const auto&) {
    while (!release->load()) std::this_thread::sleep_for(5ms);
  };
  auto panel = ready_to_play();

  bool done = false;
  panel->shut_down_game_sessions([&] { done = true; });
  // The gate closes within the call itself, before anything is pumped.
  EXPECT_TRUE(panel->quit_gate().is_closing());
  // The bound under test is the 50 ms of `quit_wait`; the 30 s only leave room for a slow machine.
  EXPECT_TRUE(executor->pump_until([&] { return done; }, 30s));

  // Entering the world now checks for updates, then refuses the start.
  panel->click_main_button();
  // Both flags are needed: when the check ends, the play request that waits for it may still be
  // open, and the refusal comes only after that.
  ASSERT_TRUE(executor->pump_until([&] { return !panel->run_busy() && !panel->play_after_check(); }));
  EXPECT_TRUE(panel->instances().empty());
  EXPECT_EQ(panel->status_line(), LocalizedText("error-start-quitting"));
  EXPECT_EQ(main_button(panel->snapshot()).label, "main-enter-world");
}

TEST_F(GamePanelQuit, NothingRunningEndsAtOnce) {
  quit_wait = 1h;  // never reached: the closing body signals
  auto panel = make_panel();
  bool done = false;
  panel->shut_down_game_sessions([&] { done = true; });
  // Finishing within 30 s shows that the hour of `quit_wait` was not waited out.
  EXPECT_TRUE(executor->pump_until([&] { return done; }, 30s));
}

}  // namespace
}  // namespace tavrin::launcher::ui
