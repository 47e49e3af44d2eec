/*
 * Checks the window calls, the adapter listing and the saving of a graphics choice against the
 * fixture's fake ports, which record calls in order and let a test answer a listing by hand.
 */
#include "launcher/ui/home/settings_hand_off.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/ui/home/home_fixture_test.h"

namespace tavrin::launcher::ui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class SettingsHandOffTest : public testing::HomeFixture {
 protected:
  void SetUp() override { make({.servers = false, .news = false}); }
};

TEST_F(SettingsHandOffTest, ASecondOpenRaisesTheWindowAndTheGraphicsLinkScrolls) {
  home().settings.open_settings_window(false);
  home().settings.open_settings_window(true);
  // The first open finds no window to raise and opens one. The second comes from the graphics
  // link: it resets the scroll, then raises the window without opening another.
  EXPECT_THAT(windows.calls, ElementsAre("activate", "open-settings", "reset-scroll", "activate"));
  // A single delay: the plain open schedules no scroll.
  EXPECT_THAT(runner.delays(), ElementsAre(150ms));
  runner.fire_delayed();
  EXPECT_EQ(windows.calls.back(), "scroll-graphics");
}

TEST_F(SettingsHandOffTest, AdaptersAreListedOnceUnlessTheListingFailed) {
  home().settings.open_settings_window(false);
  home().settings.open_settings_window(false);
  // The second open finds the listing still loading and does not start another.
  ASSERT_EQ(panel.listings.size(), 1u);
  EXPECT_EQ(state().adapters.kind, AdapterListState::Kind::Loading);
  panel.listings[0](std::unexpected(std::string("no game")));
  EXPECT_EQ(state().adapters.kind, AdapterListState::Kind::Failed);
  // After a failure the next open lists again; after the success below it does not.
  home().settings.open_settings_window(false);
  ASSERT_EQ(panel.listings.size(), 2u);
  panel.listings[1](std::vector<core::Adapter>{{.name = "Card"}});
  EXPECT_EQ(state().adapters.kind, AdapterListState::Kind::Listed);
  home().settings.open_settings_window(false);
  EXPECT_EQ(panel.listings.size(), 2u);

  // Without a game source the panel refuses the listing, and the state must not be left at
  // Loading.
  panel.has_game_source = false;
  state().adapters = {};
  home().settings.open_settings_window(false);
  EXPECT_EQ(state().adapters.kind, AdapterListState::Kind::Unknown);
}

TEST_F(SettingsHandOffTest, AWindowThatCannotOpenSaysWhy) {
  windows.settings_failure = "out of handles";
  home().settings.open_settings_window(false);
  EXPECT_EQ(message(), "window-error-settings reason=out of handles");
}

TEST_F(SettingsHandOffTest, AGraphicsChoiceIsSavedOnlyWhenItChangesTheEffectiveApi) {
  struct Row {
    std::optional<core::GraphicsApi> stored;
    core::GraphicsApi chosen;
    bool saves;
  };
  using core::GraphicsApi;
  // The second row holds the subtle case: a stored Metal already has Dx12 as its effective API, so
  // choosing Dx12 saves nothing. An empty preference saves even so.
  const std::vector<Row> rows = {
      {std::nullopt, GraphicsApi::Dx12, true},         {GraphicsApi::Metal, GraphicsApi::Dx12, false},
      {GraphicsApi::Metal, GraphicsApi::Vulkan, true}, {GraphicsApi::Vulkan, GraphicsApi::Vulkan, false},
      {GraphicsApi::Dx12, GraphicsApi::Vulkan, true},
  };
  for (const auto& row : rows) {
    state().preferences.graphics_api = row.stored;
    home().settings.set_graphics_api(row.chosen);
    EXPECT_EQ(state().save_in_flight, row.saves);
    // Waits for the save to land, so it cannot overwrite the value the next row stores.
    ASSERT_TRUE(settle_until([&] { return !state().save_in_flight; }));
    if (row.saves) {
      EXPECT_EQ(state().preferences.graphics_api, row.chosen);
    }
  }
}

}  // namespace
}  // namespace tavrin::launcher::ui
