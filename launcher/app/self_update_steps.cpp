#include "launcher/app/self_update_steps.h"

namespace tavrin::launcher::app {

// Until the launcher's self-update lands, there is nothing to tidy or record.
SelfUpdateSteps self_update_steps() {
  return {
      .remove_update_leftovers = [](const std::filesystem::path&) {},
      .record_running_release = [](const std::filesystem::path&,
                                   std::uint64_t) -> std::expected<void, std::string> { return {}; },
      .remove_dropped_launcher_files = [](const std::filesystem::path&, const std::filesystem::path&,
                                          std::uint64_t) -> std::expected<void, std::string> { return {}; },
  };
}

}  // namespace tavrin::launcher::app
