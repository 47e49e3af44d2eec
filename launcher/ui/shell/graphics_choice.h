// What the game panel, the settings window and the home screen share of the
// graphics API choice: the APIs offered, the effective API of a stored
// preference, their names, and the listing of the graphics cards (its state,
// its job and how its result is applied and logged).
#pragma once

#include <array>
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

namespace tavrin::launcher::ui {

// The graphics APIs offered on this platform, in this order.
inline constexpr std::array<core::GraphicsApi, 2> platform_graphics_apis = {core::GraphicsApi::Dx12,
                                                                            core::GraphicsApi::Vulkan};
inline constexpr core::StaticText graphics_log_target = "tavrin_start::ui::screens::home::graphics";

// The effective graphics API of a stored preference: dx12 or vulkan as
// stored, dx12 for metal and for none.
core::GraphicsApi effective_graphics_api(std::optional<core::GraphicsApi> stored);

// "graphics-api-dx12", "graphics-api-vulkan", "graphics-api-metal".
std::string_view graphics_api_name_id(core::GraphicsApi api);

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

}  // namespace tavrin::launcher::ui
