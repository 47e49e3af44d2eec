// The self-update housekeeping that start-up runs beside the executable and
// in the data folder, behind one seam: the launcher's self-update fills
// self_update_steps.cpp; tests hand start-up their own steps.
//
// The roll-back of an unfinished swap is not here: start-up calls the shared
// journal code (core/selfupdate) for it directly.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace tavrin::launcher::app {

// This build's place in the launcher release feed.
inline constexpr std::uint64_t running_release_sequence = TAVRIN_RUNNING_RELEASE;

struct SelfUpdateSteps {
  // Removes the leftover copies X.old and X.new of `file` unless a swap
  // journal lies beside it. Its outcome is not looked at.
  std::function<void(const std::filesystem::path& file)> remove_update_leftovers;
  // Raises the floor in launcher-state.json to the running release. The
  // error is a display text for the log.
  std::function<std::expected<void, std::string>(const std::filesystem::path& data_folder,
                                                 std::uint64_t running_sequence)>
      record_running_release;
  // Deletes launcher files that only the previous release listed.
  std::function<std::expected<void, std::string>(const std::filesystem::path& data_folder,
                                                 const std::filesystem::path& executable_folder,
                                                 std::uint64_t running_sequence)>
      remove_dropped_launcher_files;
};

// The steps of this build.
SelfUpdateSteps self_update_steps();

}  // namespace tavrin::launcher::app
