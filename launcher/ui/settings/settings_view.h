// What the settings window shows, as pure functions: the language and
// graphics API labels and options, the graphics cards block (from the
// listing state the home screen keeps, graphics_choice.h), and the
// launcher-update row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/game_records.h"
#include "core/game/preferences.h"
#include "launcher/i18n/localization.h"
#include "launcher/ui/shell/graphics_choice.h"

namespace tavrin::launcher::ui {

// "DirectX 12 (default)", "Vulkan", "Metal".
i18n::LocalizedText graphics_api_label(core::GraphicsApi api);
// "DirectX 12: Recommended on Windows. ..." for each offered API.
i18n::LocalizedText graphics_option_line(core::GraphicsApi api);

// Always in its own language: "English", "Español", "Français".
std::string_view language_name(core::Language language);
// The language the dropdown shows: the stored one, else the detected one.
core::Language shown_language(const core::Preferences& preferences, core::Language detected);

// ---- Graphics cards ----

struct AdapterCard {
  std::string name;
  i18n::LocalizedText line;  // "Runs the game on DirectX 12, Vulkan · driver 31.0 info"
};

// The note of a state without cards; none for Listed.
std::optional<i18n::LocalizedText> adapter_note(const AdapterListState& state);
// Software adapters are left out when a hardware one exists.
std::vector<AdapterCard> adapter_cards(const std::vector<core::Adapter>& adapters);
// Listed, and no hardware adapter runs the effective API.
std::optional<i18n::LocalizedText> unsupported_api_line(const AdapterListState& state,
                                                        core::GraphicsApi effective);

// ---- The launcher's own updates ----

struct LauncherUpdateInput {
  enum class Phase { Idle, Checking, Available, Downloading, Ready, Applying, Failed };
  Phase phase = Phase::Idle;
  bool updater_present = false;
  i18n::LocalizedText last_check;  // empty when none
  std::string version;             // the offered or staged release
  double download_fraction = 0;
  i18n::LocalizedText failure;  // Failed only
  bool games_running = false;
  bool game_run_busy = false;
};

struct LauncherUpdateRow {
  i18n::LocalizedText status;
  std::string_view button;  // "launcher-check", "launcher-download", "launcher-restart" or empty
  std::string_view button_caption;
  bool button_enabled = false;
};

LauncherUpdateRow launcher_update_row(const LauncherUpdateInput& input);

}  // namespace tavrin::launcher::ui
