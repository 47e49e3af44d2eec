/*
 * Decides which graphics API a stored preference leads to, names the APIs for translation, and
 * lists the graphics cards. The listing has two halves: adapter_listing_job returns either the
 * cards or an error text, and apply_adapter_listing logs that result and stores it in the state.
 * The job touches no view state, so it can run on another thread while the state stays with its
 * owner.
 */
#include "launcher/ui/shell/graphics_choice.h"

#include <fmt/format.h>

#include "core/game/graphics_adapters.h"
#include "core/game/installed_game.h"

namespace tavrin::launcher::ui {

using core::GraphicsApi;

GraphicsApi effective_graphics_api(std::optional<GraphicsApi> stored) {
  // An empty optional never equals Vulkan, so no stored choice falls through to Dx12 without a
  // check of its own.
  return stored == GraphicsApi::Vulkan ? GraphicsApi::Vulkan : GraphicsApi::Dx12;
}

std::string_view graphics_api_name_id(GraphicsApi api) {
  switch (api) {
    case GraphicsApi::Vulkan:
      return "graphics-api-vulkan";
    case GraphicsApi::Metal:
      return "graphics-api-metal";
    case GraphicsApi::Dx12:
      break;
  }
  // Dx12 leaves the switch to end here, which also gives a value outside the enum a valid id.
  return "graphics-api-dx12";
}

std::expected<std::vector<core::Adapter>, std::string> adapter_listing_job(
    const core::install::Installation& installation, const std::filesystem::path& cache_path) {
  auto report =
      core::game::refresh_graphics_adapters(installation, core::game::verify_installed_game, cache_path);
  if (!report) return std::unexpected(report.error().text());
  return std::move(report->adapters);
}

std::string adapter_log_line(const core::Adapter& adapter) {
  std::string apis;
  for (const auto& api : adapter.apis) {
    if (!apis.empty()) apis += "/";
    apis += api;
  }
  return fmt::format("graphics card: {} ({}), driver {} {}, runs on {}", adapter.name, adapter.device_type,
                     adapter.driver, adapter.driver_info, apis);
}

void apply_adapter_listing(AdapterListState& state,
                           std::expected<std::vector<core::Adapter>, std::string> result) {
  if (!result) {
    core::log_event(core::Level::Warn, graphics_log_target, "Could not list the graphics cards: {}",
                    result.error());
    // The cards of an earlier listing are dropped too, so a failed state holds none.
    state = {AdapterListState::Kind::Failed, {}};
    return;
  }
  for (const auto& adapter : *result) {
    core::log_event(core::Level::Info, graphics_log_target, "{}", adapter_log_line(adapter))
        .field("event.name", std::string("tavrin.launcher.graphics_adapter"));
  }
  // The cards are moved out last, since the loop above still reads them for the log.
  state = {AdapterListState::Kind::Listed, std::move(*result)};
}

}  // namespace tavrin::launcher::ui
