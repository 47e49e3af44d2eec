/*
 * Turns preferences, the graphics card listing and the launcher's update phase into the texts and
 * button states that the settings window shows. The functions keep no state and mostly return
 * message ids with arguments, so wording is left to whoever resolves them. The card builder is the
 * exception: it resolves API names at once, in the UI language of that moment, so cards must be
 * built again after a language change.
 */
#include "launcher/ui/settings/settings_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/events/events.h"
#include "core/game/graphics_adapters.h"
#include "core/game/installed_game.h"

namespace tavrin::launcher::ui {

using core::GraphicsApi;
using i18n::LocalizedText;

// DirectX 12 alone is wrapped in the "default" message, with its plain name nested as an argument;
// the others show the bare name.
i18n::LocalizedText graphics_api_label(GraphicsApi api) {
  if (api == GraphicsApi::Dx12) {
    return LocalizedText("graphics-api-default").with_message_arg("name", LocalizedText("graphics-api-dx12"));
  }
  return LocalizedText(graphics_api_name_id(api));
}

i18n::LocalizedText graphics_option_line(GraphicsApi api) {
  return LocalizedText("settings-graphics-option")
      .with_message_arg("name", LocalizedText(graphics_api_name_id(api)))
      .with_message_arg("help", LocalizedText(api == GraphicsApi::Vulkan ? "graphics-api-vulkan-help"
                                                                         : "graphics-api-dx12-help"));
}

std::string_view language_name(core::Language language) {
  switch (language) {
    case core::Language::Es:
      return "Español";
    case core::Language::Fr:
      return "Français";
    case core::Language::En:
      break;
  }
  // Reached for En and for a value outside the enumerators, so the function always returns a name.
  return "English";
}

core::Language shown_language(const core::Preferences& preferences, core::Language detected) {
  return preferences.language.value_or(detected);
}

std::optional<LocalizedText> adapter_note(const AdapterListState& state) {
  switch (state.kind) {
    case AdapterListState::Kind::Unknown:
      return LocalizedText("settings-graphics-cards-unknown");
    case AdapterListState::Kind::Loading:
      return LocalizedText("settings-graphics-cards-loading");
    case AdapterListState::Kind::Failed:
      return LocalizedText("settings-graphics-cards-failed");
    // An empty listing is still Listed and gets no note.
    case AdapterListState::Kind::Listed:
      break;
  }
  return std::nullopt;
}

namespace {
bool supports(const core::Adapter& adapter, GraphicsApi api) {
  // An adapter lists its APIs by wire name, such as "dx12", and the match is exact.
  return std::ranges::find(adapter.apis, core::wire_name(api)) != adapter.apis.end();
}
}  // namespace

std::vector<AdapterCard> adapter_cards(const std::vector<core::Adapter>& adapters) {
  // Decided over the whole list before the loop, so a software adapter is dropped even when it
  // comes ahead of the hardware one.
  const bool hardware = core::game::has_hardware_adapter(adapters);
  std::vector<AdapterCard> cards;
  for (const auto& adapter : adapters) {
    if (hardware && adapter.device_type == core::game::software_device_type) continue;
    std::string apis;
    // The names follow the platform's order, not the adapter's, and an API that the platform does
    // not offer is left out. An adapter with none of them keeps its card with an empty list.
    for (GraphicsApi api : platform_graphics_apis) {
      if (!supports(adapter, api)) continue;
      if (!apis.empty()) apis += ", ";
      apis += i18n::resolve_localized_text(LocalizedText(graphics_api_name_id(api)));
    }
    cards.push_back(
        {adapter.name, LocalizedText("settings-graphics-card")
                           .with_string_arg("apis", std::move(apis))
                           .with_string_arg("driver", adapter.driver + " " + adapter.driver_info)});
  }
  return cards;
}

std::optional<LocalizedText> unsupported_api_line(const AdapterListState& state, GraphicsApi effective) {
  // Before a finished listing nothing is known about the cards, so there is no warning. An empty
  // finished listing does warn.
  if (state.kind != AdapterListState::Kind::Listed) return std::nullopt;
  if (core::game::hardware_adapter_supports_api(state.adapters, effective)) return std::nullopt;
  return LocalizedText("settings-graphics-unsupported")
      .with_message_arg("api", LocalizedText(graphics_api_name_id(effective)));
}

LauncherUpdateRow launcher_update_row(const LauncherUpdateInput& input) {
  using P = LauncherUpdateInput::Phase;
  switch (input.phase) {
    case P::Idle:
      // Without an updater there is nothing to check with, so the row has no button.
      if (!input.updater_present) return {LocalizedText("update-not-configured"), {}, {}, false};
      return {input.last_check.empty() ? LocalizedText("update-not-checked") : input.last_check,
              "launcher-check", "update-check", true};
    case P::Checking:
      return {LocalizedText("update-checking"), {}, {}, false};
    case P::Available:
      return {LocalizedText("update-version-available").with_str_arg("version", input.version),
              "launcher-download", "update-download", true};
    case P::Downloading: {
      // The fraction is held to 0..1 before rounding: 1.7 shows 100%, 0.256 shows 26%, and a
      // negative or NaN value shows 0% because the comparison fails.
      const double fraction = input.download_fraction > 0 ? std::min(input.download_fraction, 1.0) : 0.0;
      return {LocalizedText("update-version-downloading")
                  .with_str_arg("version", input.version)
                  .with_percent_arg(std::round(fraction * 100)),
              {},
              {},
              false};
    }
    case P::Ready:
      // Running games are tested before a busy game run, so their message wins when both hold.
      // Either way the restart button stays in the row, disabled.
      if (input.games_running)
        return {LocalizedText("update-close-games"), "launcher-restart", "update-restart", false};
      if (input.game_run_busy) {
        return {LocalizedText("update-wait-game-update"), "launcher-restart", "update-restart", false};
      }
      return {LocalizedText("update-version-ready").with_str_arg("version", input.version),
              "launcher-restart", "update-restart", true};
    case P::Applying:
      return {
          LocalizedText("update-version-installing").with_str_arg("version", input.version), {}, {}, false};
    case P::Failed:
      break;
  }
  return {input.failure, {}, {}, false};
}

}  // namespace tavrin::launcher::ui
