/*
 * Fills a table of update steps with the core functions that do the work, each wrapped in a lambda
 * that captures nothing and gets its folders and release number as arguments. The two steps that
 * can report failure reduce the core error to its text.
 */
#include "launcher/app/self_update_steps.h"

#include "core/patch/launcher_startup.h"
#include "core/selfupdate/launcher_listing.h"

namespace tavrin::launcher::app {

SelfUpdateSteps self_update_steps() {
  // Designated initializers must keep the order in which SelfUpdateSteps declares its members.
  return {
      .remove_update_leftovers =
          [](const std::filesystem::path& file) { core::patch::remove_update_leftovers(file); },
      .record_running_release = [](const std::filesystem::path& data_folder,
                                   std::uint64_t running) -> std::expected<void, std::string> {
        auto recorded = core::selfupdate::record_running_release(data_folder, running);
        // The error is handed back, not logged here, so the caller decides what a failed record
        // means.
        if (!recorded) return std::unexpected(recorded.error().text());
        return {};
      },
      .remove_dropped_launcher_files = [](const std::filesystem::path& data_folder,
                                          const std::filesystem::path& executable_folder,
                                          std::uint64_t running) -> std::expected<void, std::string> {
        auto removed =
            core::selfupdate::remove_dropped_launcher_files(data_folder, executable_folder, running);
        if (!removed) return std::unexpected(removed.error().text());
        return {};
      },
  };
}

}  // namespace tavrin::launcher::app
