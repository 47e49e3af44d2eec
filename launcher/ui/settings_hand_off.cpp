/*
 * Opens or raises the settings window for home_, lists the graphics cards when there is no result
 * to show yet, and saves a chosen graphics API. The listing and the delayed scroll finish later,
 * in callbacks that capture this, so the object must still exist when they run. Outcomes are
 * written into home_.state and shown by a redraw.
 */
#include "launcher/ui/settings_hand_off.h"

#include <utility>

#include "launcher/services/log.h"
#include "launcher/ui/home_behaviour.h"

namespace tavrin::launcher::ui {

core::GraphicsApi effective_graphics_api(core::GraphicsApi stored) {
  return stored == core::GraphicsApi::Vulkan ? core::GraphicsApi::Vulkan : core::GraphicsApi::Dx12;
}

void SettingsHandOff::open_settings_window(bool from_graphics) {
  auto& state = home_.state;
  auto& windows = home_.ports.windows;
  // A failed listing is tried again at the next opening; one that is under way or already listed
  // is left alone.
  if (state.adapters.kind == AdapterListKind::NotListed || state.adapters.kind == AdapterListKind::Failed) {
    const bool started = home_.ports.panel.start_adapter_listing(
        [this](std::expected<std::vector<core::Adapter>, std::string> listed) {
          auto& adapters = home_.state.adapters;
          if (listed) {
            adapters = {AdapterListKind::Listed, std::move(*listed)};
          } else {
            services::log_info("Could not list the graphics cards: {}", listed.error());
            adapters = {AdapterListKind::Failed, {}};
          }
          home_.redraw();
        });
    // This replaces the whole list state after the start call, so a result only stays if the
    // callback runs later than this line.
    state.adapters = {started ? AdapterListKind::Listing : AdapterListKind::NotListed, {}};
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
  auto preferences = home_.preferences.latest();
  // With Metal stored, choosing Dx12 saves nothing because both count as Dx12; with nothing
  // stored, the same choice is saved explicitly.
  if (preferences.graphics_api && effective_graphics_api(*preferences.graphics_api) == api) return;
  preferences.graphics_api = api;
  home_.preferences.save_preferences(std::move(preferences));
}

}  // namespace tavrin::launcher::ui
