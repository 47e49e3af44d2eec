/*
 * Runs start_game, the output readers and both kinds of release (an explicit reap and a dropped
 * process) against real child processes. A fake installed game follows a script and reports what
 * it sees as output lines, which the tests compare with a log. Output is compared after a reap, or
 * after the pin has gone, because only then have the readers been joined and all lines arrived.
 * The number of pins and an attempt at the exclusive lock show whether a generation is still held.
 */
#include "core/game/game_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "core/game/game_fixture_test.h"
#include "core/install/installation.h"
#include "core/net/url.h"
#include "platform/utf8.h"

namespace tavrin::core::game {
namespace {

using namespace std::chrono_literals;
using test::InstalledFakeGame;
using test::LineLog;

// Fixes the pipe name, the nonce and the two extra variables, so that tests can spell out the
// expected lines literally.
std::expected<GameProcess, InstallError> start(const InstalledFakeGame& game, LineLog& log,
                                               const patch::Server& server = test::online_server()) {
  return start_game(game.installation, game.verifier(), server, "/run/pipe",
                    "0123456789abcdef0123456789abcdef",
                    {{"TAVRIN_SESSION_ID", "s-1"}, {"TAVRIN_LOCALE", "fr"}}, log.sink());
}

TEST(GameProcessTest, TheGameGetsItsNonceEnvironmentAndGenerationFolder) {
  InstalledFakeGame game;
  game.installation.news_url = *parse_url("https://news.example/feed");
  // The last two variables are set in the test's own environment below; the game must report them
  // as unset. One is removed by its exact name, the other by its prefix.
  game.script({"read-nonce", "env TAVRIN_SERVER_URL", "env TAVRIN_SERVER_NAME", "env TAVRIN_LAUNCHER_IPC",
               "env TAVRIN_NEWS_URL", "env TAVRIN_SESSION_ID", "env TAVRIN_LOCALE",
               "env TAVRIN_UPDATE_HEALTH", "env TAVRIN_OTLP_ENDPOINT", "pwd"});
  ::setenv("TAVRIN_UPDATE_HEALTH", "/tmp/marker", 1);
  ::setenv("TAVRIN_OTLP_ENDPOINT", "https://collector.example", 1);
  LineLog log;
  // The child has its environment once this returns, so the variables can be unset again before
  // any assertion may leave the test.
  auto process = start(game, log);
  ::unsetenv("TAVRIN_UPDATE_HEALTH");
  ::unsetenv("TAVRIN_OTLP_ENDPOINT");
  ASSERT_TRUE(process) << process.error().debug();

  // Pinned and game.lock shared while the game is not reaped.
  EXPECT_EQ(game.pins(), 1u);
  auto exclusive = install::try_lock_game_exclusive(game.root);
  ASSERT_TRUE(exclusive);
  // The outer result says that the attempt itself worked; the inner false says that the lock was
  // refused, because the running game's guard still shares it.
  EXPECT_FALSE(*exclusive);

  // Has to come before the log is compared: the reap joins both readers, so no line can arrive
  // after it.
  auto status = reap_game_process(*process);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, platform::ExitStatus{.code = 0});
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "nonce 0123456789abcdef0123456789abcdef",
                             "stdin eof",
                             "env TAVRIN_SERVER_URL=https://world.example/play",
                             "env TAVRIN_SERVER_NAME=Aldmoor",
                             "env TAVRIN_LAUNCHER_IPC=/run/pipe",
                             "env TAVRIN_NEWS_URL=https://news.example/feed",
                             "env TAVRIN_SESSION_ID=s-1",
                             "env TAVRIN_LOCALE=fr",
                             "env TAVRIN_UPDATE_HEALTH unset",
                             "env TAVRIN_OTLP_ENDPOINT unset",
                             "pwd " + std::filesystem::canonical(game.generation).string(),
                         }));
  EXPECT_EQ(game.pins(), 0u);
  // The same attempt now succeeds, which shows that the reap gave up the shared lock along with
  // the pin.
  auto released = install::try_lock_game_exclusive(game.root);
  ASSERT_TRUE(released);
  EXPECT_TRUE(*released);
  // A second reap is refused by the `reaped` flag without waiting on the child again.
  EXPECT_FALSE(reap_game_process(*process));
}

TEST(GameProcessTest, NoNewsAddressLeavesItsVariableOut) {
  InstalledFakeGame game;
  game.script({"env TAVRIN_NEWS_URL"});
  LineLog log;
  auto process = start(game, log);
  ASSERT_TRUE(process);
  ASSERT_TRUE(reap_game_process(*process));
  // The script asks for the variable by name, so leaving it out shows up as "unset", which differs
  // from a variable set to an empty value.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"env TAVRIN_NEWS_URL unset"});
}

TEST(GameProcessTest, WorldsThatCannotBePlayedAreRefusedBeforeAnyFileIsTouched) {
  struct Case {
    const char* name;
    patch::Server server;
  };
  auto with_endpoint = [](const char* url, patch::Availability availability = patch::Availability::Online) {
    return patch::Server{.id = "w", .name = "w", .availability = availability, .endpoint = *parse_url(url)};
  };
  // The first two fail on availability and the last on the absent endpoint. The other four are
  // online and have an endpoint that parses, so only the rules on the address itself can refuse
  // them.
  const Case cases[] = {
      {"maintenance", with_endpoint("https://world.example/", patch::Availability::Maintenance)},
      {"unknown", with_endpoint("https://world.example/", patch::Availability::Unknown)},
      {"query", with_endpoint("https://world.example/?a=1")},
      {"http", with_endpoint("http://world.example/")},
      {"user", with_endpoint("https://u@world.example/")},
      {"fragment", with_endpoint("https://world.example/#f")},
      {"no endpoint", patch::Server{.id = "w", .availability = patch::Availability::Online}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    install::Installation installation{.folder = dir / "game"};
    LineLog log;
    // The verifier is an empty std::function, and calling it would throw. The expected
    // ServerUnavailable error therefore also shows that the world is checked before any
    // verification.
    auto process = start_game(installation, nullptr, c.server, "p", "n", {}, log.sink());
    ASSERT_FALSE(process) << c.name;
    EXPECT_TRUE(process.error().is<InstallError::ServerUnavailable>()) << c.name;
    // The folder was never created by the test, so its absence shows that the refused start did
    // not create it either.
    EXPECT_FALSE(std::filesystem::exists(dir / "game")) << c.name;
  }
}

TEST(GameProcessTest, NothingInstalledIsNotInstalledForTheStartAndNoneForTheCheck) {
  InstalledFakeGame game;
  // Without this file the check finds no installed game, which is an empty result and not an
  // error. start_game turns that into NotInstalled, while the start-up check passes it on as none.
  std::filesystem::remove(game.root / "current.json");
  LineLog log;
  auto process = start(game, log);
  ASSERT_FALSE(process);
  EXPECT_TRUE(process.error().is<InstallError::NotInstalled>());

  int reports = 0;
  auto checked = validate_installed_game(game.installation, game.verifier(), [&](auto, auto) { ++reports; });
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, std::nullopt);
  // The callback is told only about a check that passed on an installed game, so it stays silent
  // here.
  EXPECT_EQ(reports, 0);
}

TEST(GameProcessTest, TheStartUpCheckGivesTheVersionAndOneReport) {
  InstalledFakeGame game("2026.12.1-1");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  auto checked = validate_installed_game(
      game.installation, game.verifier(),
      [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, "2026.12.1-1");
  // One call with 1 of 1, however many files the installation has.
  EXPECT_EQ(reports, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 1}}));
  // Validation stops before the pinning step of a real start, so it leaves no pin behind.
  EXPECT_EQ(game.pins(), 0u);
}

TEST(GameProcessTest, AFailedSpawnLeavesNoPin) {
  InstalledFakeGame game;
  // The verifier still accepts the installation, so the failure comes from the spawn, after the
  // pin was taken. The error kind below confirms this, and the pin count shows that the early
  // return dropped the pin.
  std::filesystem::remove(game.executable);
  LineLog log;
  auto process = start(game, log);
  ASSERT_FALSE(process);
  EXPECT_TRUE(process.error().is<InstallError::Launch>());
  EXPECT_EQ(game.pins(), 0u);
}

TEST(GameProcessTest, TwoGamesOfOneInstallationHoldTwoPins) {
  InstalledFakeGame game;
  game.script({"read-nonce"});
  LineLog log;
  auto first = start(game, log);
  // Starts while the first game still holds its guard; this works because game.lock is held
  // shared.
  auto second = start(game, log);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(game.pins(), 2u);
  ASSERT_TRUE(reap_game_process(*first));
  // Reaping one game removes its own pin only; the second game's generation stays protected.
  EXPECT_EQ(game.pins(), 1u);
  ASSERT_TRUE(reap_game_process(*second));
  EXPECT_EQ(game.pins(), 0u);
}

TEST(GameProcessTest, AGameDroppedUnwaitedIsReapedInTheBackground) {
  InstalledFakeGame game;
  // The sleep keeps the game running for a moment after its owner is gone, so the background
  // thread has something to wait for.
  game.script({"read-nonce", "sleep 50"});
  // Declared outside the inner block because lines still arrive after the process object has been
  // destroyed.
  LineLog log;
  {
    auto process = start(game, log);
    ASSERT_TRUE(process);
  }
  // The background thread is detached and cannot be joined from here, so the test polls: up to 500
  // rounds of 10 ms, about five seconds. Once the pin is gone the lines are complete, as the
  // readers are joined first; the two lines are the nonce and the end of input.
  for (int i = 0; i < 500 && game.pins() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(game.pins(), 0u);
  // The pin goes once every line of the game was handled.
  EXPECT_EQ(log.lines().size(), 2u) << ::testing::PrintToString(log.lines());
}

TEST(GameProcessTest, AFloodingGameNeverBlocks) {
  InstalledFakeGame game;
  // Far more than any pipe buffer holds, on both streams.
  game.script({"flood 30000", "eprint done", "exit 0"});
  // Atomic because the sink is called from the stdout and the stderr reader at the same time.
  std::atomic<int> lines{0};
  auto process = start_game(game.installation, game.verifier(), test::online_server(), "p", "n", {},
                            [&](std::uint8_t, std::string_view) { ++lines; });
  ASSERT_TRUE(process);
  auto status = reap_game_process(*process);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  // 30,000 flooded lines on one stream plus the single "done" on the other. The exact count also
  // shows that the reap returned only after both readers had finished.
  EXPECT_EQ(lines.load(), 30001);
}

TEST(GameProcessTest, OutputIsCutIntoPiecesAndDecodedLossily) {
  // The raw string passes the backslashes through to the shell tools, which turn them into the
  // bytes. Only the output is piped, and it is read on the test's own thread with no stop signal.
  platform::Command command{
      .program = "/bin/sh",
      .arguments = {"-c",
                    R"(head -c 40000 /dev/zero | tr '\0' x; printf '\nabc\r\n\n\377\342\202z\n\r\r\nend')"},
      .output = platform::Stdio::Pipe};
  auto child = platform::Process::start(command);
  ASSERT_TRUE(child);
  std::vector<std::pair<std::uint8_t, std::string>> seen;
  auto output = child->take_output();
  ASSERT_TRUE(output);
  read_game_output(
      *output, [&](std::uint8_t stream, std::string_view line) { seen.emplace_back(stream, line); },
      game_stderr_stream);
  // Waited for after reading: 40,000 bytes might not fit into the pipe, and a child blocked on
  // writing would never end.
  ASSERT_TRUE(child->wait());
  // 40,000 is 2 x 16,384 + 7,232. The byte \377 and the cut-off sequence \342\202 become one
  // replacement character each, "\r\r\n" loses all its trailing CRs, and "end" arrives without a
  // line feed. The 2 is the stream number given by the caller, although the pipe is the child's
  // stdout.
  std::vector<std::pair<std::uint8_t, std::string>> expected{{2, std::string(16384, 'x')},
                                                             {2, std::string(16384, 'x')},
                                                             {2, std::string(7232, 'x')},
                                                             {2, "abc"},
                                                             {2, ""},
                                                             {2, "\xEF\xBF\xBD\xEF\xBF\xBDz"},
                                                             {2, ""},
                                                             {2, "end"}};
  EXPECT_EQ(seen, expected);
}

TEST(GameProcessTest, LossyDecodingReplacesEachMaximalInvalidPart) {
  // A cut-off sequence that began correctly, such as F0 9F 98, counts as one part and gives one
  // replacement. In E0 80 80 the second byte is not allowed after E0, so the lead byte and both
  // leftovers are replaced one by one, giving three.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::replace_invalid_utf8(in), out) << in;
}

}  // namespace
}  // namespace tavrin::core::game
