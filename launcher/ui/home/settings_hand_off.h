// Opening the settings window from the home screen, and the choice of the
// graphics API.
//
// The settings window shows the graphics adapters; opening it starts their
// listing unless one runs or succeeded. Opened from the game panel's
// graphics link it scrolls to its graphics section 150 ms later. A second
// open raises the open window.
#pragma once

#include <chrono>

#include "core/game/preferences.h"

namespace tavrin::launcher::ui {

class HomeBehaviour;

inline constexpr std::chrono::milliseconds graphics_scroll_delay{150};

class SettingsHandOff {
 public:
  explicit SettingsHandOff(HomeBehaviour& home) : home_(home) {}

  void open_settings_window(bool from_graphics);
  // Saves the choice unless it equals the stored one's effective API.
  void set_graphics_api(core::GraphicsApi api);

 private:
  HomeBehaviour& home_;
};

}  // namespace tavrin::launcher::ui
