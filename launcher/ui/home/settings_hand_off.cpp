/*
 * Opens or raises the settings window, starting the adapter listing it shows, and saves a new
 * graphics API choice through the home screen's preferences.
 */
#include "launcher/ui/home/settings_hand_off.h"

#include <utility>

#include "launcher/ui/home/home_behaviour.h"
#include "launcher/ui/shell/graphics_choice.h"

namespace tavrin::launcher::ui {

void SettingsHandOff::open_settings_window(bool from_graphics) {
  auto& state = home_.state;
  auto& windows = home_.ports.windows;
  using Kind = AdapterListState::Kind;
  if (state.adapters.kind == Kind::Unknown || state.adapters.kind == Kind::Failed) {
    // Loading is set before the call, so an answer that arrives during it is not overwritten.
    state.adapters = {Kind::Loading, {}};
    const bool started = home_.ports.panel.start_adapter_listing(
        [this](std::expected<std::vector<core::Adapter>, std::string> listed) {
          apply_adapter_listing(home_.state.adapters, std::move(listed));
          home_.redraw();
        });
    // A listing that did not start goes back to the initial state, so the next open tries again.
    if (!started) state.adapters = {};
  }
  if (from_graphics) {
    windows.reset_settings_scroll();
    home_.after(graphics_scroll_delay, [this] { home_.ports.windows.scroll_settings_to_graphics(); });
  }
  if (windows.activate_settings_window()) return;
  if (auto opened = windows.open_settings_window(); !opened) {
    state.status_message =
        i18n::LocalizedText("window-error-settings").with_string_arg("reason", opened.error());
    home_.redraw();
  }
}

void SettingsHandOff::set_graphics_api(core::GraphicsApi api) {
  // The latest preferences include a choice whose save is still running, so a repeated click
  // compares with that one.
  auto preferences = home_.preferences.latest();
  // With nothing stored, the choice is saved even if it equals the default in effect.
  if (preferences.graphics_api && effective_graphics_api(preferences.graphics_api) == api) return;
  preferences.graphics_api = api;
  home_.preferences.save_preferences(std::move(preferences));
}

}  // namespace tavrin::launcher::ui
