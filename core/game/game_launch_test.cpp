/*
 * Runs whole launches against a fake game process, then tests the output-line and broker-status
 * callbacks without one. A launch test usually scripts the game, builds a request through
 * LaunchFixture, calls launch_game and reads the exit from the returned receiver. Game lines and
 * queued broker statuses are collected in the fixture and compared afterwards. The fixture's clock
 * stands still unless a test advances it, and refreshes are answered by a fake account link, so
 * tokens come in a known order: token-1, token-2 and so on.
 */
#include "core/game/game_launch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "core/game/fake_account_link_test.h"
#include "core/game/game_fixture_test.h"
#include "crash/panic.h"
#include "testing/capture_sink.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace tavrin::core::game {
namespace {

using namespace std::chrono_literals;

// Reports vulkan where dx12 was requested, so its summary must read "vulkan (fallback from dx12),
// Radeon, driver amd 24.1".
constexpr const char* graphics_line =
    R"(TAVRIN_GRAPHICS {"game_version":"2026.11.4-1","api":"vulkan","requested":"dx12","fallback":true,)"
    R"("adapter":"Radeon","driver":"amd","driver_info":"24.1"})";

// xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx in lower-case hexadecimal.
bool is_uuid_v4(std::string_view text) {
  // Checked first, so that positions 14 and 19 exist when they are read at the end.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Fails both for a dash missing from one of the four places and for a dash anywhere else.
    if (dash != (text[i] == '-')) return false;
    if (!dash && std::string_view("0123456789abcdef").find(text[i]) == std::string_view::npos) return false;
  }
  // Position 14 is the version digit. Position 19 starts the variant, whose top bits 10 leave only
  // 8, 9, a and b.
  return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

// Sessions, instances and events are handles to shared state: a request gets copies, and the
// fixture still sees what the launch does to them.
struct LaunchFixture {
  LaunchFixture() : link(std::make_shared<FakeAccountLink>(clock)) {}

  LaunchRequest request(std::uint64_t instance) {
    // Takes a hold on sub-1 and counts a start in flight, so building a request already changes
    // the fixture. Passing it to launch_game is what gives both back.
    auto hold = reserve_game_start(instances, sessions, "sub-1");
    EXPECT_TRUE(hold);
    LaunchRequest r;
    r.instance = instance;
    r.hold.emplace(std::move(*hold));
    r.sessions = sessions;
    r.instances = instances;
    r.session = link->fresh("", 0s);
    r.accounts = link;
    r.server = test::online_server();
    // Borrows the fixture, which must therefore outlive the launch. The count rises before
    // start_game runs, so starts == 0 proves that the launch never got as far as the starter.
    r.starter = [this](const patch::Server& server, std::string_view pipe, std::string_view nonce,
                       const std::vector<std::pair<std::string, std::string>>& extra, GameOutputSink sink) {
      ++starts;
      return start_game(game.installation, game.verifier(), server, pipe, nonce, extra, std::move(sink));
    };
    r.relay = log.sink();
    r.report = report;
    r.events = events;
    r.language = Language::Fr;
    r.api = GraphicsApi::Vulkan;
    // Differs from api, so a test can tell which of the two reached the game's environment and
    // which went to telemetry.
    r.requested_api = GraphicsApi::Dx12;
    r.launcher = {"2026.11.11-1+cbd5ab69", "cbd5ab69945a"};
    r.clock = shared_clock;
    // Without jitter the broker's next refresh falls at a fixed time, which lets a test reach it
    // by advancing the clock a known amount.
    r.jitter = [] { return std::expected<std::chrono::seconds, platform::OsError>(0s); };
    r.pipe_folder = pipes.path();
    return r;
  }

  // Empties the queue without waiting, so call it once the statuses of interest have been sent; a
  // second call returns only later ones. A status kind without a lambda here would not compile.
  std::vector<std::string> event_kinds() {
    std::vector<std::string> kinds;
    while (auto event = events.try_receive()) {
      EXPECT_EQ(event->account, "sub-1");
      kinds.push_back(std::visit(platform::Overloaded{
                                     [](const BrokerStatus::Revoked&) { return "revoked"; },
                                     [](const BrokerStatus::Trouble&) { return "trouble"; },
                                     [](const BrokerStatus::Refreshed&) { return "refreshed"; },
                                     [](const BrokerStatus::Flags&) { return "flags"; },
                                 },
                                 event->status.value));
    }
    return kinds;
  }

  test::InstalledFakeGame game;
  // Shared, as the game's threads share it: they may outlive the fixture.
  std::shared_ptr<test::ManualClock> shared_clock = std::make_shared<test::ManualClock>();
  // Must stay below shared_clock, which it refers to, and above link, which the constructor builds
  // from it.
  test::ManualClock& clock = *shared_clock;
  std::shared_ptr<FakeAccountLink> link;
  GameSessions sessions;
  GameInstances instances;
  SessionEvents events;
  test::LineLog log;
  std::shared_ptr<GameReportState> report = std::make_shared<GameReportState>();
  testing::TempDir pipes;
  int starts = 0;
};

// Follows one game from its first token to the removal of its session. The script's read-reply
// makes the game wait for the pushed token, so it cannot exit until the clock has been advanced.
TEST(GameLaunchTest, TheGameGetsItsTokenOverThePipeAndThePushedRefresh) {
  LaunchFixture f;
  f.game.script({"read-nonce", "env TAVRIN_SESSION_ID", "env TAVRIN_LAUNCHER_VERSION",
                 "env TAVRIN_LAUNCHER_BUILD", "env TRACEPARENT", "env TAVRIN_LOCALE", "env WGPU_BACKEND",
                 "connect", "hello", "get-token", std::string("print ") + graphics_line, "read-reply",
                 "exit 0"});
  auto launched = launch_game(f.request(1));
  ASSERT_TRUE(launched) << launched.error().error.debug();
  EXPECT_EQ(f.instances.instance_count(), 1u);
  EXPECT_EQ(f.instances.starts_in_flight(), 0u);
  EXPECT_EQ(f.sessions.game_session_status("sub-1"), 2);

  // The first reply must be in before time moves; otherwise the game might ask only after the
  // refresh and never see token-1.
  ASSERT_TRUE(f.log.wait_for("reply "));
  EXPECT_EQ(f.log.first("reply "),
            R"(reply {"type":"token","access_token":"token-1","expires_at":1767225900})");
  f.clock.advance(250s);  // the broker's thread refreshes and pushes

  auto exit = launched->receive();
  ASSERT_TRUE(exit);
  ASSERT_TRUE(exit->status);
  EXPECT_EQ(*exit->status, 0u);
  // This was the account's only game, so its exit carries the ticket for closing the session and
  // the sign-in as last refreshed, with token-2.
  ASSERT_TRUE(exit->ticket);
  ASSERT_TRUE(exit->last_session);
  EXPECT_EQ(exit->last_session->access_token, "token-2");

  // The expiry moved from 1767225900 to 1767226150, exactly the 250 s advanced, so the new token's
  // lifetime counts from the moment of its refresh.
  auto lines = f.log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      R"(reply {"type":"token","access_token":"token-2","expires_at":1767226150})"),
            lines.end());
  // "env TAVRIN_SESSION_ID=" is 22 characters long, so the rest of the line is the id itself.
  EXPECT_TRUE(is_uuid_v4(f.log.first("env TAVRIN_SESSION_ID=").substr(22)))
      << f.log.first("env TAVRIN_SESSION_ID=");
  EXPECT_EQ(f.log.first("env TAVRIN_LAUNCHER_VERSION"), "env TAVRIN_LAUNCHER_VERSION=2026.11.11-1+cbd5ab69");
  EXPECT_EQ(f.log.first("env TAVRIN_LAUNCHER_BUILD"), "env TAVRIN_LAUNCHER_BUILD=cbd5ab69945a");
  // The quiet shell offers no trace context, and the variable is then left out instead of being
  // set empty.
  EXPECT_EQ(f.log.first("env TRACEPARENT"), "env TRACEPARENT unset");
  EXPECT_EQ(f.log.first("env TAVRIN_LOCALE"), "env TAVRIN_LOCALE=fr");
  EXPECT_EQ(f.log.first("env WGPU_BACKEND"), "env WGPU_BACKEND=vulkan");
  // Only the start is compared, because the session's length in seconds follows it.
  EXPECT_TRUE(f.log.first("game exit: ")
                  .starts_with("game exit: exit_code=0 name=none reason=normal session_seconds="));
  EXPECT_EQ(game_diagnostics().graphics, "vulkan (fallback from dx12), Radeon, driver amd 24.1");
  EXPECT_TRUE(game_diagnostics().ended->starts_with("exit code 0, normal, after "));
  EXPECT_EQ(f.report->snapshot().graphics->adapter, "Radeon");

  EXPECT_EQ(f.event_kinds(), (std::vector<std::string>{"flags", "flags"}));
  EXPECT_EQ(f.instances.instance_count(), 0u);
  // The status was 2 while the game ran. It stays at 3 after the exit while the ticket is
  // outstanding, and drops to 0 once the ticket is handed to remove_game_session.
  EXPECT_EQ(f.sessions.game_session_status("sub-1"), 3);
  remove_game_session(std::move(*exit->ticket));
  EXPECT_EQ(f.sessions.game_session_status("sub-1"), 0);
}

TEST(GameLaunchTest, TwoLaunchesOfOneAccountShareOneBroker) {
  LaunchFixture f;
  f.game.script({"read-nonce", "connect", "hello", "get-token", "exit 0"});
  auto first = launch_game(f.request(1));
  auto second = launch_game(f.request(2));
  ASSERT_TRUE(first && second);
  auto first_exit = first->receive();
  auto second_exit = second->receive();
  ASSERT_TRUE(first_exit && second_exit);
  // The clock stands still, so no scheduled refresh adds to the count: the one refresh is the
  // first launch's, and both games are answered with its token-1.
  EXPECT_EQ(f.link->refresh_count(), 1);
  auto lines = f.log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       R"(reply {"type":"token","access_token":"token-1","expires_at":1767225900})"),
            2);
  // Only the last exit of the account closes it.
  EXPECT_NE(first_exit->ticket.has_value(), second_exit->ticket.has_value());
}

// A game whose get_token waits for a refresh against a slow identity
// service: every token has 30 s left, so the broker refreshes once at its
// start and the game's request refreshes again, which the service holds.
// The game leaves once `leave` exists, after making `left`.
struct GameWaitingOnARefresh {
  explicit GameWaitingOnARefresh(LaunchFixture& f) {
    // Set before the launch, whose own first refresh already hands out a token with this lifetime.
    f.link->lifetime_default = 30s;
    const std::filesystem::path asked = gates / "ask";
    f.game.script({"read-nonce", "connect", "hello", "wait-file " + asked.string(), "ask-token",
                   "wait-file " + leave.string(), "touch " + left.string(), "exit 0"});
    auto started = launch_game(f.request(1));
    EXPECT_TRUE(started) << started.error().error.debug();
    // A constructor cannot use ASSERT, so a failed launch leaves `launched` empty and each test
    // checks it before going on.
    if (!started) return;
    launched.emplace(std::move(*started));
    // The game runs and its output is read.
    EXPECT_TRUE(f.log.wait_for("connected"));
    // The hold may be set only after these two are through; set earlier, it could catch the
    // broker's own refresh instead of the one the game asks for.
    f.link->wait_for_refreshes(2);  // the launch's and the broker's own
    f.link->hold_refreshes();
    // The game's script waits for this file, so its request is sent only once the hold is in
    // place.
    testing::write_file(asked, "");
    f.link->wait_for_held_refresh();  // the game's get_token is waiting on it
  }

  // Declared before the two paths, whose initialisers are built from it.
  testing::TempDir gates;
  std::filesystem::path leave = gates / "leave";
  std::filesystem::path left = gates / "left";
  std::optional<OneShotReceiver<GameExit>> launched;
};

// The game leaves meanwhile: its exit is told at once, not when the refresh
// ends, and the refresh cut short as its broker stopped is no failure.
TEST(GameLaunchTest, AGameThatLeavesWhileItsTokenIsRefreshedIsNotHeldByTheRefresh) {
  LaunchFixture f;
  GameWaitingOnARefresh game(f);
  ASSERT_TRUE(game.launched);
  testing::write_file(game.leave, "");

  // The refresh is still held during this wait, so an exit arriving within 10 s cannot have waited
  // for it. The release comes before the assertion, so a failure does not leave the refresh held
  // while the fixture is torn down.
  auto exit = game.launched->receive_for(10s);
  f.link->release_refreshes();
  ASSERT_TRUE(exit) << "the game's exit waited for the token refresh";
  ASSERT_TRUE(exit->status);
  EXPECT_EQ(*exit->status, 0u);
  EXPECT_EQ(f.instances.instance_count(), 0u);
  const auto kinds = f.event_kinds();
  EXPECT_EQ(std::ranges::count(kinds, "trouble"), 0) << ::testing::PrintToString(kinds);
}

// The launcher quits meanwhile: the quit's close lets that refresh finish,
// and when the close returns the refreshed sign-in is stored and every thread
// of the session has ended, the game's watcher and output readers among
// them. The game itself runs on, its generation still kept; its exit is no
// longer watched.
TEST(GameLaunchTest, AtQuitARefreshUnderWayIsStoredBeforeTheSessionsCloseEnds) {
  // Counted before the fixture exists, so that an equal count after the close means none of the
  // session's threads remain.
  const std::size_t before = crash::running_threads();
  LaunchFixture f;
  GameWaitingOnARefresh game(f);
  ASSERT_TRUE(game.launched);

  f.instances.set_closing();
  // The close waits for the held refresh, which this thread has to release. Called directly, it
  // would block before the release could run.
  auto closed = std::async(std::launch::async, [&] { f.instances.end_all_game_sessions(f.sessions); });
  f.link->release_refreshes();
  closed.get();
  EXPECT_EQ(crash::running_threads(), before);
  // The held one is the third refresh (any later one of the broker's own
  // schedule may follow it).
  const auto stored = f.link->stored_tokens();
  EXPECT_EQ(std::ranges::count(stored, "token-3"), 1) << ::testing::PrintToString(stored);
  const auto kinds = f.event_kinds();
  EXPECT_EQ(std::ranges::count(kinds, "trouble"), 0) << ::testing::PrintToString(kinds);
  // The watcher has ended and its sender with it, so receive() comes back empty instead of waiting
  // for the game.
  EXPECT_FALSE(game.launched->receive()) << "an exit was told for a game still running";
  EXPECT_EQ(f.game.pins(), 1u);

  testing::write_file(game.leave, "");
  // With no exit to receive, the file is the only sign that the game ran on. 3000 polls of 10 ms
  // give it about 30 s.
  for (int i = 0; i < 3000 && !std::filesystem::exists(game.left); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(std::filesystem::exists(game.left)) << "the game did not run on";
}

// The fake game's session, as the demo game plays it: it gets its token and
// prints neither the token nor the nonce into the launcher's log.
TEST(GameLaunchTest, TheFakeGamesSessionGetsItsTokenAndPrintsNoSecret) {
  LaunchFixture f;
  f.game.script({"session", "exit 0"});
  auto launched = launch_game(f.request(1));
  ASSERT_TRUE(launched) << launched.error().error.debug();
  auto exit = launched->receive();
  ASSERT_TRUE(exit && exit->status);
  EXPECT_EQ(*exit->status, 0u);
  const auto lines = f.log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "session ready"), lines.end());
  // The token is searched for anywhere in a line, the nonce only as a line that begins with "nonce
  // ".
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("token-1"), std::string::npos) << line;
    EXPECT_FALSE(line.starts_with("nonce ")) << line;
  }
}

// Without a private runtime folder the game's pipe lies in a folder made
// fresh for it, so a folder another user made at the old fixed name stops
// nothing; the folder goes with the pipe. The game holds none of the
// launcher's descriptors, even those its libraries leave inheritable.
TEST(GameLaunchTest, AGameStartsThoughAnotherUserTookTheOldPipeFolderName) {
  LaunchFixture f;
  testing::TempDir temp;
  // With TMPDIR pointing at an empty folder and no XDG_RUNTIME_DIR, whatever the launch makes for
  // its pipe lands where the test can list it.
  testing::ScopedEnv temp_folder("TMPDIR", temp.path().string());
  testing::ScopedEnv runtime_folder("XDG_RUNTIME_DIR", std::nullopt);
  const std::string taken = "tavrin-start-" + std::to_string(::geteuid());
  // mkdir's mode is reduced by the umask (0777 becomes 0755 under 022), so chmod sets it again to
  // make the folder writable for everyone.
  ASSERT_EQ(::mkdir((temp / taken).c_str(), 0777), 0);
  ::chmod((temp / taken).c_str(), 0777);
  // Made without SOCK_CLOEXEC, so an ordinary exec would pass both ends on. The game must still
  // report only descriptors 0, 1 and 2.
  int loose[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, loose), 0);

  f.game.script({"fds", "session", "exit 0"});
  auto request = f.request(1);
  // An empty folder makes launch_game choose the pipe's place itself instead of using the
  // fixture's.
  request.pipe_folder.clear();
  auto launched = launch_game(std::move(request));
  ASSERT_TRUE(launched) << launched.error().error.debug();
  auto exit = launched->receive();
  ASSERT_TRUE(exit && exit->status);
  EXPECT_EQ(*exit->status, 0u);
  EXPECT_EQ(f.log.first("session "), "session ready");
  EXPECT_EQ(f.log.first("fds"), "fds 0 1 2");
  // Only the folder planted above is left, so the one made for the pipe went away with it.
  EXPECT_EQ(testing::names_in(temp.path()), std::vector<std::string>{taken});
  ::close(loose[0]);
  ::close(loose[1]);
}

TEST(GameLaunchTest, APipeThatCannotBeMadeIsLoggedAndStartsNothing) {
  LaunchFixture f;
  testing::ScopedCapture capture(LevelFilter::Info, "tavrin_start::services::game");
  auto request = f.request(1);
  // The parent exists but this folder does not, so making the pipe fails after the broker was
  // claimed and before the starter is called.
  request.pipe_folder = f.pipes / "missing";
  auto launched = launch_game(std::move(request));
  ASSERT_FALSE(launched);
  EXPECT_EQ(f.starts, 0);
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].level, Level::Warn);
  EXPECT_TRUE(capture.events()[0].message.starts_with("game pipe could not be made: "))
      << capture.events()[0].message;
}

TEST(GameLaunchTest, ARejectedFirstRefreshForgetsTheAccountAndStartsNothing) {
  LaunchFixture f;
  // Replaces the answer to the launch's first refresh, so make_broker fails and no broker thread
  // is started.
  f.link->script({std::unexpected(AuthError(AuthError::Expired{}))});
  auto launched = launch_game(f.request(1));
  ASSERT_FALSE(launched);
  ASSERT_TRUE(launched.error().error.is<LaunchError::Auth>());
  EXPECT_TRUE(launched.error().error.get<LaunchError::Auth>()->error.is<AuthError::Expired>());
  EXPECT_EQ(f.starts, 0);
  EXPECT_EQ(f.link->forgotten_subjects(), std::vector<std::string>{"sub-1"});
  EXPECT_EQ(f.sessions.game_session_status("sub-1"), 0);
  EXPECT_EQ(f.instances.starts_in_flight(), 0u);
}

TEST(GameLaunchTest, QuittingAfterThePipeIsMadeStartsNoGame) {
  LaunchFixture f;
  auto request = f.request(1);
  // Set after the request has reserved its start, as when the player quits during a launch. The
  // broker and the pipe are still made, and the check that follows them ends the launch.
  f.instances.set_closing();
  auto launched = launch_game(std::move(request));
  ASSERT_FALSE(launched);
  EXPECT_TRUE(launched.error().error.is<LaunchError::Start>());
  EXPECT_EQ(f.starts, 0);
  EXPECT_EQ(f.instances.starts_in_flight(), 0u);
  // The broker was made for this launch alone: its end comes back for the panel.
  ASSERT_TRUE(launched.error().end.ticket);
  EXPECT_TRUE(launched.error().end.last_session);
  EXPECT_TRUE(launched.error().end.ticket->broker()->stopped());
  // The pipe server was a local of launch_game, so its files are gone once the launch has
  // returned.
  EXPECT_TRUE(std::filesystem::is_empty(f.pipes.path()));
}

TEST(GameLaunchTest, AGameThatCannotStartGivesItsInstallError) {
  LaunchFixture f;
  // The game's files stay in place; without this record start_game answers NotInstalled. The exit
  // watcher is already running by then, and still no instance or start may be left behind.
  std::filesystem::remove(f.game.root / "current.json");
  auto launched = launch_game(f.request(1));
  ASSERT_FALSE(launched);
  ASSERT_TRUE(launched.error().error.is<LaunchError::Install>());
  EXPECT_TRUE(launched.error().error.get<LaunchError::Install>()->error.is<InstallError::NotInstalled>());
  EXPECT_EQ(launched.error().error.text(), "Game is not installed");
  EXPECT_EQ(f.instances.instance_count(), 0u);
  EXPECT_EQ(f.instances.starts_in_flight(), 0u);
}

TEST(GameLaunchTest, APanicLineMakesACrashAPanic) {
  LaunchFixture f;
  // Both lines carry a text, and the panic's comes first: the exit's detail must stay "boom" and
  // not become "later".
  f.game.script(
      {"read-nonce", R"(print TAVRIN_PANIC "boom")", R"(print TAVRIN_FAILURE "later")", "signal ABRT"});
  testing::ScopedCapture capture(LevelFilter::Info, "tavrin_start::services::telemetry");
  auto launched = launch_game(f.request(1));
  ASSERT_TRUE(launched);
  auto exit = launched->receive();
  ASSERT_TRUE(exit && exit->status);
  // A game killed by SIGABRT is told with the Windows status for a stack buffer overrun, so the
  // exit code and name match those of an abort there.
  EXPECT_EQ(*exit->status, 0xC0000409u);
  EXPECT_TRUE(f.log.first("game exit: ")
                  .starts_with("game exit: exit_code=0xC0000409 name=STACK_BUFFER_OVERRUN reason=panic"));
  EXPECT_TRUE(f.log.first("game exit: ").ends_with(" detail=boom"));

  std::optional<testing::CapturedEvent> closed;
  for (const auto& event : capture.events()) {
    if (event.message == "game exited unexpectedly") closed = event;
  }
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->level, Level::Warn);
  EXPECT_EQ(closed->field("exit_cause"), FieldValue("panic"));
  EXPECT_EQ(closed->field("exit_name"), FieldValue("STACK_BUFFER_OVERRUN"));
  EXPECT_EQ(closed->field("gpu.requested_backend"), FieldValue("dx12"));
  // The game printed no graphics line, so its backend is unknown and its version is absent, while
  // the requested backend comes from the launch request.
  EXPECT_EQ(closed->field("gpu.backend"), FieldValue("unknown"));
  EXPECT_FALSE(closed->field("game.version"));
}

TEST(GameOutputTest, ReportLinesAreReadAndEveryLineIsRelayedUnchanged) {
  GameReportState report;
  test::LineLog relay;
  const std::string lines[] = {
      "TAVRIN_SESSION abc-123",
      graphics_line,
      "TAVRIN_GRAPHICS {not json",
      R"(TAVRIN_PANIC "first")",
      R"(TAVRIN_FAILURE "second")",
      "TAVRIN_FAILURE not a string",
      "plain line",
  };
  // Each call gets a new sink onto the same log, so the relayed lines gather there in order.
  for (const auto& line : lines) handle_game_output_line(report, relay.sink(), *quiet_shell(), 1, line);
  EXPECT_EQ(relay.lines(), std::vector<std::string>(std::begin(lines), std::end(lines)));
  EXPECT_EQ(last_game_session(), "abc-123");
  auto seen = report.snapshot();
  ASSERT_TRUE(seen.graphics);
  EXPECT_EQ(seen.graphics->game_version, "2026.11.4-1");
  // The failure that follows the panic does not replace its text, and the line that is not a JSON
  // string changes nothing.
  EXPECT_EQ(seen.failure, "first");
  EXPECT_TRUE(seen.panicked);

  GameReportState failing;
  // A null relay is allowed: the report is still read, and a failure alone does not count as a
  // panic.
  handle_game_output_line(failing, nullptr, *quiet_shell(), 2, R"(TAVRIN_FAILURE "only")");
  EXPECT_EQ(failing.snapshot().failure, "only");
  EXPECT_FALSE(failing.snapshot().panicked);
}

TEST(GameOutputTest, GraphicsSummaryNamesTheFallbackOnlyWhenItHappened) {
  // The requested API differs from the one in use, yet with the flag false no fallback may be
  // named.
  GraphicsReport report{.api = "dx12",
                        .requested = "vulkan",
                        .fallback = false,
                        .adapter = "A",
                        .driver = "d",
                        .driver_info = "i"};
  EXPECT_EQ(game_graphics_telemetry(report), "dx12, A, driver d i");
  report.fallback = true;
  EXPECT_EQ(game_graphics_telemetry(report), "dx12 (fallback from vulkan), A, driver d i");
  // The flag is still true here, but without a requested API the fallback is left out, and the
  // missing API reads "unknown".
  report.api.reset();
  report.requested.reset();
  EXPECT_EQ(game_graphics_telemetry(report), "unknown, A, driver d i");
  // A bare prefix has no JSON to parse, and the prefix match is case-sensitive.
  EXPECT_FALSE(game_graphics_report("TAVRIN_GRAPHICS "));
  EXPECT_FALSE(game_graphics_report("tavrin_graphics {}"));
}

TEST(GameOutputTest, BrokerTroubleReachesTheGameLogAndThePanel) {
  test::LineLog log;
  SessionEvents events;
  StatusContext context{"sub-9", "Ana", log.sink(), events};
  forward_game_event(context, {BrokerStatus::Trouble{std::make_shared<const RefreshTrouble>(
                                  RefreshTrouble::Refresh{AuthError::Network{}})}});
  // Revoked is no trouble, so it adds no line to the log but must still arrive in the queue, after
  // the trouble.
  forward_game_event(context, {BrokerStatus::Revoked{}});
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "Token refresh failing: Sign-in request failed; check connection and retry"});
  auto first = events.try_receive();
  auto second = events.try_receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->account, "sub-9");
  EXPECT_EQ(first->account_name, "Ana");
  EXPECT_TRUE(std::holds_alternative<BrokerStatus::Revoked>(second->status.value));
}

}  // namespace
}  // namespace tavrin::core::game
