// What the settings window shows, as pure functions: the language and
// graphics API labels and options, the graphics cards block with its listing
// state, and the launcher-update row. The listing's job and how its result
// is applied (with its log lines) live here too, so the home screen only
// keeps the state and runs the job.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events/events.h"
#include "core/game/game_records.h"
#include "core/game/preferences.h"
#include "core/install/installation.h"
#include "launcher/i18n/localization.h"

namespace tavrin::launcher::ui {

// The graphics APIs offered on this platform, in this order.
inline constexpr std::array<core::GraphicsApi, 2> platform_graphics_apis = {core::GraphicsApi::Dx12,
                                                                            core::GraphicsApi::Vulkan};
inline constexpr core::StaticText graphics_log_target = "tavrin_start::ui::screens::home::graphics";

// "DirectX 12 (default)", "Vulkan", "Metal".
i18n::LocalizedText graphics_api_label(core::GraphicsApi api);
// "DirectX 12: Recommended on Windows. ..." for each offered API.
i18n::LocalizedText graphics_option_line(core::GraphicsApi api);

// Always in its own language: "English", "Español", "Français".
std::string_view language_name(core::Language language);
// The language the dropdown shows: the stored one, else the detected one.
core::Language shown_language(const core::Preferences& preferences, core::Language detected);

// ---- Graphics cards ----

struct AdapterListState {
  enum class Kind { Unknown, Loading, Listed, Failed };
  Kind kind = Kind::Unknown;
  std::vector<core::Adapter> adapters;  // Listed only
};

// Applies a listing's result (the adapters, or the failure's English text)
// and logs it.
void apply_adapter_listing(AdapterListState& state,
                           std::expected<std::vector<core::Adapter>, std::string> result);
// The listing job (blocking: run it off the GUI thread): the installed
// game's graphics cards, from adapters.json when it is current, or the
// failure's fixed English text without its cause.
std::expected<std::vector<core::Adapter>, std::string> adapter_listing_job(
    const core::install::Installation& installation, const std::filesystem::path& cache_path);

// "graphics card: {name} ({device_type}), driver {driver} {driver_info}, runs on {apis}".
std::string adapter_log_line(const core::Adapter& adapter);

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
