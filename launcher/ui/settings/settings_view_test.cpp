/*
 * Checks the settings texts without opening a window. Small hand-built adapters, preferences and
 * update inputs go into the view functions, and the results are compared either as message ids,
 * which do not depend on the UI language, or as resolved English text. Tests that switch to
 * English do so before they resolve anything.
 */
#include "launcher/ui/settings/settings_view.h"

#include <gtest/gtest.h>

#include "testing/capture_sink.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::ui {
namespace {

using core::GraphicsApi;
using core::Language;
using i18n::LocalizedText;
using i18n::resolve_localized_text;

core::Adapter adapter(std::string name, std::string type, std::vector<std::string> apis) {
  // The driver fields are fixed, which is why the card lines expected below end in "driver 31.0
  // (beta)".
  return {std::move(name), std::move(type), "31.0", "(beta)", std::move(apis)};
}

TEST(SettingsChoices, LabelsOfTheLanguageAndGraphicsApi) {
  core::Preferences stored;
  EXPECT_EQ(shown_language(stored, Language::Fr), Language::Fr);  // none stored: the detected one
  stored.language = Language::Es;
  EXPECT_EQ(shown_language(stored, Language::Fr), Language::Es);
  EXPECT_EQ(resolve_localized_text(graphics_api_label(GraphicsApi::Dx12)), "DirectX 12 (default)");
  EXPECT_EQ(resolve_localized_text(graphics_option_line(GraphicsApi::Vulkan)),
            "Vulkan: Try this if DirectX 12 has problems.");
  EXPECT_EQ(language_name(Language::Es), "Español");
}

TEST(AdapterCards, SoftwareAdaptersHideBehindHardwareOnesAndTheUnsupportedLine) {
  i18n::set_current_ui_language(i18n::UiLanguage::En);
  // The hardware card also reports "metal", yet its expected line names Vulkan alone: only APIs
  // that the platform offers are written.
  AdapterListState listed{
      AdapterListState::Kind::Listed,
      {adapter("Card", "DiscreteGpu", {"vulkan", "metal"}), adapter("Soft", "Cpu", {"dx12"})}};
  auto cards = adapter_cards(listed.adapters);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(resolve_localized_text(cards[0].line), "Runs the game on Vulkan · driver 31.0 (beta)");
  // The software card reports dx12, but only hardware counts.
  EXPECT_EQ(resolve_localized_text(*unsupported_api_line(listed, GraphicsApi::Dx12)),
            "Your graphics card does not report DirectX 12. The game will use another one.");
  EXPECT_FALSE(unsupported_api_line(listed, GraphicsApi::Vulkan));

  // With no hardware adapter the software one keeps its card. Its single API is not offered here,
  // so the list is empty and two spaces remain before the dot.
  AdapterListState only_software{AdapterListState::Kind::Listed, {adapter("Soft", "Cpu", {"metal"})}};
  cards = adapter_cards(only_software.adapters);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(resolve_localized_text(cards[0].line), "Runs the game on  · driver 31.0 (beta)");
  EXPECT_TRUE(unsupported_api_line(only_software, GraphicsApi::Vulkan));
  // A finished listing without adapters gives no cards and no note, but still the unsupported
  // line, since no hardware adapter runs the API.
  AdapterListState empty{AdapterListState::Kind::Listed, {}};
  EXPECT_TRUE(adapter_cards(empty.adapters).empty());
  EXPECT_TRUE(unsupported_api_line(empty, GraphicsApi::Dx12));
  EXPECT_FALSE(adapter_note(empty));
  // A default-constructed state counts as Unknown, not as an empty listing.
  EXPECT_EQ(adapter_note(AdapterListState{})->id(), "settings-graphics-cards-unknown");
}

TEST(LauncherUpdateRowTable, StatusLineAndButton) {
  using P = LauncherUpdateInput::Phase;
  struct Row {
    LauncherUpdateInput input;
    // The message id, not the shown text, so the table holds in any UI language.
    std::string_view status;
    std::string_view button;
    bool enabled;
  };
  // One or more rows for each phase. Idle varies the updater and the last check; Ready varies the
  // two blockers, and the row with both set pins that running games win.
  const std::vector<Row> rows = {
      {{.phase = P::Idle}, "update-not-configured", "", false},
      {{.phase = P::Idle, .updater_present = true}, "update-not-checked", "launcher-check", true},
      {{.phase = P::Idle, .updater_present = true, .last_check = LocalizedText("update-up-to-date")},
       "update-up-to-date",
       "launcher-check",
       true},
      {{.phase = P::Checking, .updater_present = true}, "update-checking", "", false},
      {{.phase = P::Available, .version = "2.0"}, "update-version-available", "launcher-download", true},
      {{.phase = P::Downloading, .version = "2.0", .download_fraction = 1.7},
       "update-version-downloading",
       "",
       false},
      {{.phase = P::Ready, .version = "2.0", .games_running = true, .game_run_busy = true},
       "update-close-games",
       "launcher-restart",
       false},
      {{.phase = P::Ready, .version = "2.0", .game_run_busy = true},
       "update-wait-game-update",
       "launcher-restart",
       false},
      {{.phase = P::Ready, .version = "2.0"}, "update-version-ready", "launcher-restart", true},
      {{.phase = P::Applying, .version = "2.0"}, "update-version-installing", "", false},
      {{.phase = P::Failed, .failure = LocalizedText("update-rollback-failed")},
       "update-rollback-failed",
       "",
       false},
  };
  for (const auto& row : rows) {
    const auto result = launcher_update_row(row.input);
    EXPECT_EQ(result.status.id(), row.status);
    // The status id is added to the failure output to tell which row broke.
    EXPECT_EQ(result.button, row.button) << row.status;
    EXPECT_EQ(result.button_enabled, row.enabled) << row.status;
  }
  i18n::set_current_ui_language(i18n::UiLanguage::En);
  // The table compares ids only, so the clamped percentage needs its own check on resolved text:
  // 1.7 becomes 1.0 and shows as 100%.
  EXPECT_EQ(
      resolve_localized_text(
          launcher_update_row({.phase = P::Downloading, .version = "2.0", .download_fraction = 1.7}).status),
      "Downloading version v2.0 · 100%");
}

}  // namespace
}  // namespace tavrin::launcher::ui
