/*
 * Checks the API fallback, the log output and state of a card listing, and the error for a missing
 * game. The listing test feeds results in by hand and captures the log; the last test runs the
 * real job against a folder without a game.
 */
#include "launcher/ui/shell/graphics_choice.h"

#include <gtest/gtest.h>

#include "testing/capture_sink.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::ui {
namespace {

using core::GraphicsApi;

// The driver fields are the same for each card, so the expected log lines differ only in name,
// type and APIs.
core::Adapter adapter(std::string name, std::string type, std::vector<std::string> apis) {
  return {std::move(name), std::move(type), "31.0", "(beta)", std::move(apis)};
}

TEST(EffectiveGraphicsApi, MetalAndNoneCountAsDx12) {
  EXPECT_EQ(effective_graphics_api(std::nullopt), GraphicsApi::Dx12);
  EXPECT_EQ(effective_graphics_api(GraphicsApi::Metal), GraphicsApi::Dx12);
  EXPECT_EQ(effective_graphics_api(GraphicsApi::Vulkan), GraphicsApi::Vulkan);
}

TEST(AdapterListing, ResultsAreLoggedOneAdapterAtATimeAndKept) {
  using K = AdapterListState::Kind;
  AdapterListState state{K::Loading, {}};
  // The sink takes only the graphics target from Info upwards, which keeps other log events out of
  // the count below.
  auto sink = std::make_shared<::tavrin::testing::CaptureSink>(core::LevelFilter::Info,
                                                               std::string(graphics_log_target));
  auto registration = core::register_sink(sink);
  apply_adapter_listing(state, std::unexpected(std::string("Game is not installed")));
  EXPECT_EQ(state.kind, K::Failed);
  // Applied on top of the failed state, which shows that a later success replaces it.
  apply_adapter_listing(state, std::vector<core::Adapter>{adapter("Card", "DiscreteGpu", {"dx12", "vulkan"}),
                                                          adapter("Soft", "Cpu", {})});
  EXPECT_EQ(state.kind, K::Listed);
  EXPECT_EQ(state.adapters.size(), 2u);
  const auto events = sink->events();
  // One warning from the failure, then one event for each of the two cards.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].level, core::Level::Warn);
  EXPECT_EQ(events[0].message, "Could not list the graphics cards: Game is not installed");
  EXPECT_EQ(events[1].level, core::Level::Info);
  EXPECT_EQ(events[1].field("event.name"), core::FieldValue(std::string("tavrin.launcher.graphics_adapter")));
  EXPECT_EQ(events[1].message, "graphics card: Card (DiscreteGpu), driver 31.0 (beta), runs on dx12/vulkan");
  // A card without APIs still gets its line, which then ends in a space after "on".
  EXPECT_EQ(events[2].message, "graphics card: Soft (Cpu), driver 31.0 (beta), runs on ");
}

TEST(AdapterListing, AGameThatIsNotInstalledFailsWithTheFixedText) {
  ::tavrin::testing::TempDir dir;
  auto installation = core::install::new_installation(dir / "game", nullptr);
  // No cache file was written to the directory beforehand, so the job has no earlier listing to
  // use.
  auto result = adapter_listing_job(installation, dir / "adapters.json");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Game is not installed");
}

}  // namespace
}  // namespace tavrin::launcher::ui
