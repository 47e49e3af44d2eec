/*
 * Checks when an installed game is asked for its graphics cards, how its answer is judged and
 * cached, and how failures are reported. The refresh tests install a fake game, script what it
 * does when asked, and pass its installation, verifier and a cache path to
 * refresh_graphics_adapters. The result comes from the cache when its version matches the
 * installed one, otherwise from running the script.
 */
#include "core/game/graphics_adapters.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/game/game_fixture_test.h"
#include "testing/fake_clock.h"

namespace tavrin::core::game {
namespace {

using namespace std::chrono_literals;
using test::InstalledFakeGame;

// One hardware and one software adapter. The two raw literals join into one JSON text, whose exact
// length the output cap test also uses.
constexpr const char* two_adapters =
    R"({"adapters":[{"name":"Radeon","device_type":"DiscreteGpu","driver":"amd","driver_info":"24.1",)"
    R"("apis":["vulkan","dx12"]},{"name":"WARP","device_type":"Cpu","driver":"ms","driver_info":"1","apis":["dx12"]}]})";

TEST(GraphicsAdaptersTest, TheVersionGateStartsAt2026_11_4_1) {
  // The build part after the dash counts: 2026.11.4 without one falls short, while 2026.11.3-9
  // fails on its 3 whatever its build number. 2026.12 needs no further parts, since 12 is already
  // above 11.
  const std::pair<const char*, bool> cases[] = {
      {"2026.11.4-1", true}, {"2026.11.4-1+cbd5ab69", true}, {"2026.12", true},      {"2027.1.0-0", true},
      {"2026.11.4-2", true}, {"2026.11.4", false},           {"2026.11.3-9", false}, {"2026.11.4-rc1", false},
      {"", false},           {"-2026.11.4-1", false},
  };
  for (auto [version, lists] : cases) EXPECT_EQ(game_lists_adapters(version), lists) << version;
}

TEST(GraphicsAdaptersTest, SoftwareAdaptersAndCaseSensitiveNames) {
  Adapter warp{.name = "WARP", .device_type = "Cpu", .apis = {"dx12"}};
  // Both strings are one letter case off: "cpu" is not "Cpu", so the adapter counts as hardware,
  // and "Vulkan" does not match the name looked for.
  Adapter lower{.name = "x", .device_type = "cpu", .apis = {"Vulkan"}};
  Adapter gpu{.name = "g", .device_type = "DiscreteGpu", .apis = {"vulkan"}};
  EXPECT_FALSE(has_hardware_adapter(std::vector<Adapter>{}));
  EXPECT_FALSE(has_hardware_adapter(std::vector{warp}));
  EXPECT_TRUE(has_hardware_adapter(std::vector{lower}));
  // WARP does list dx12, but a software adapter's APIs do not count.
  EXPECT_FALSE(hardware_adapter_supports_api(std::vector{warp}, GraphicsApi::Dx12));
  EXPECT_FALSE(hardware_adapter_supports_api(std::vector{lower}, GraphicsApi::Vulkan));
  EXPECT_TRUE(hardware_adapter_supports_api(std::vector{warp, gpu}, GraphicsApi::Vulkan));
}

TEST(GraphicsAdaptersTest, TheGameIsAskedOnceAndThenTheCacheAnswers) {
  InstalledFakeGame game;
  game.write_beside_game("report.json", two_adapters);
  game.adapters_script({"cat report.json"});
  auto cache = game.dir / "adapters.json";

  auto listed = refresh_graphics_adapters(game.installation, game.verifier(), cache);
  ASSERT_TRUE(listed) << listed.error().debug();
  ASSERT_EQ(listed->adapters.size(), 2u);
  EXPECT_EQ(listed->adapters[0].name, "Radeon");
  // Listing must leave no pin behind.
  EXPECT_EQ(game.pins(), 0u);
  auto cached = parse_cached_adapters(testing::read_file(cache));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->version, "2026.11.4-1");
  EXPECT_EQ(cached->report, *listed);

  // The game would fail now; the cache of this version answers instead.
  game.adapters_script({"exit 5"});
  auto again = refresh_graphics_adapters(game.installation, game.verifier(), cache);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *listed);
}

TEST(GraphicsAdaptersTest, TheListingSeesNoneOfTheLauncherOnlyVariables) {
  InstalledFakeGame game;
  game.write_beside_game("report.json", two_adapters);
  game.adapters_script({"require-unset TAVRIN_UPDATE_HEALTH", "require-unset TAVRIN_UPDATE_ROLLED_BACK",
                        "require-unset TAVRIN_OTLP_ENDPOINT", "cat report.json"});
  ::setenv("TAVRIN_UPDATE_HEALTH", "/tmp/update-healthy", 1);
  ::setenv("TAVRIN_UPDATE_ROLLED_BACK", "12", 1);
  ::setenv("TAVRIN_OTLP_ENDPOINT", "https://collector.example", 1);
  auto listed = refresh_graphics_adapters(game.installation, game.verifier(), game.dir / "adapters.json");
  ::unsetenv("TAVRIN_UPDATE_HEALTH");
  ::unsetenv("TAVRIN_UPDATE_ROLLED_BACK");
  ::unsetenv("TAVRIN_OTLP_ENDPOINT");
  // ASSERT leaves the test on failure, so it waits until the variables are unset again; otherwise
  // they would stay in the environment of later tests in this process.
  ASSERT_TRUE(listed) << listed.error().debug();
  EXPECT_EQ(listed->adapters.size(), 2u);
}

TEST(GraphicsAdaptersTest, ACacheOfAnotherVersionOrOversizedIsIgnored) {
  InstalledFakeGame game("2026.11.5-1");
  // An empty live report differs from the two cards in the stale cache, so an empty result shows
  // that the game was asked.
  game.write_beside_game("report.json", R"({"adapters":[]})");
  game.adapters_script({"cat report.json"});
  auto cache = game.dir / "adapters.json";
  // Three caches to ignore: a well-formed one of another version, one a single byte over the
  // limit, and one that does not parse.
  for (const std::string& stale : {
           serialize_cached_adapters({"2026.11.4-1", *parse_adapter_report(two_adapters)}),
           std::string(adapters_cache_limit_bytes + 1, ' '),
           std::string("not json"),
       }) {
    testing::write_file(cache, stale);
    auto listed = refresh_graphics_adapters(game.installation, game.verifier(), cache);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->adapters.empty());
    // The stale file is replaced, now under the installed version.
    EXPECT_EQ(parse_cached_adapters(testing::read_file(cache))->version, "2026.11.5-1");
  }
}

TEST(GraphicsAdaptersTest, ListingFailuresBecomeLaunchErrors) {
  struct Case {
    std::vector<std::string> script;
    // Empty where the message is not compared.
    std::string text;
  };
  const Case cases[] = {
      {{"exit 5"}, "the game could not list the graphics cards (5)"},
      {{"print not a report"}, ""},
      {{"signal SEGV"}, "the game could not list the graphics cards (0xC0000005)"},
  };
  for (const auto& c : cases) {
    InstalledFakeGame game;
    game.adapters_script(c.script);
    auto listed = refresh_graphics_adapters(game.installation, game.verifier(), game.dir / "adapters.json");
    ASSERT_FALSE(listed);
    ASSERT_TRUE(listed.error().is<InstallError::Launch>());
    if (!c.text.empty()) {
      EXPECT_EQ(listed.error().get<InstallError::Launch>()->error.message(), c.text);
    }
    // A failure is not cached, so the next refresh can ask again.
    EXPECT_FALSE(std::filesystem::exists(game.dir / "adapters.json"));
    EXPECT_EQ(game.pins(), 0u);
  }
}

TEST(GraphicsAdaptersTest, AGameThatNeverAnswersIsEndedAtTheDeadline) {
  InstalledFakeGame game;
  game.adapters_script({"hang"});
  testing::FakeClock clock;  // each poll pause moves it on at once
  auto listed = refresh_graphics_adapters(game.installation, game.verifier(), game.dir / "adapters.json",
                                          AdapterListing{.clock = &clock});
  ASSERT_FALSE(listed);
  const auto& error = listed.error().get<InstallError::Launch>()->error;
  EXPECT_EQ(error.message(), "the game did not list the graphics cards in time");
  EXPECT_EQ(error.kind(), platform::ErrorKind::TimedOut);
  EXPECT_EQ(clock.sleeps().size(), 400u);  // 20 s in 50 ms pauses
}

TEST(GraphicsAdaptersTest, OutputPastTheCapIsNeverRead) {
  InstalledFakeGame game;
  game.write_beside_game("report.json", two_adapters);
  game.adapters_script({"cat report.json"});
  // The cap equals the report's length, so output that just fills it is still accepted. This calls
  // the listing directly, with no cache or verifier.
  auto listed =
      list_graphics_adapters(game.executable, game.generation, {},
                             AdapterListing{.output_cap_bytes = std::string_view(two_adapters).size()});
  ASSERT_TRUE(listed) << listed.error().debug();
  EXPECT_EQ(listed->adapters.size(), 2u);
  // The same report is longer than 64 bytes and is refused as a whole instead of yielding some
  // adapters.
  auto cut =
      list_graphics_adapters(game.executable, game.generation, {}, AdapterListing{.output_cap_bytes = 64});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), platform::ErrorKind::InvalidData);
}

TEST(GraphicsAdaptersTest, AnOlderGameIsNeverAsked) {
  InstalledFakeGame game("2026.11.3-9");
  // If this script ran, cat would fail and give another message, so the text checked below shows
  // that the version decided.
  game.adapters_script({"cat missing"});
  auto listed = refresh_graphics_adapters(game.installation, game.verifier(), game.dir / "adapters.json");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().get<InstallError::Launch>()->error.message(),
            "the installed game predates the graphics card list");
  // Without current.json there is no active generation, which is a different error from a game
  // that is too old.
  std::filesystem::remove(game.root / "current.json");
  auto none = refresh_graphics_adapters(game.installation, game.verifier(), game.dir / "adapters.json");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is<InstallError::NotInstalled>());
}

}  // namespace
}  // namespace tavrin::core::game
