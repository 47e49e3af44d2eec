// The progress record of the installation pipeline, handed to the caller's
// progress callback on the thread that runs the build. The download stage
// adds the pipeline figures; the other stages carry only done and total.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tavrin::core::patch {

// Done and total count group tables while listing, release files while
// preparing, and bytes in every other stage.
enum class InstallStage : std::uint8_t {
  Listing = 0,
  Preparing = 1,
  Checking = 2,
  Verifying = 3,
  Downloading = 4,
  Installing = 5,
};

struct PipelineFigures {
  std::uint64_t received_bytes = 0;  // every byte read from the network this run
  std::uint64_t bytes_to_fetch = 0;  // encoded bytes still to come when the stage began
  // Encoded bytes that earlier runs of the same staged release fetched and
  // this run does not fetch again (a paused run's packs and downloads).
  std::uint64_t kept_bytes = 0;
  std::uint64_t completed_groups = 0;
  std::uint64_t total_groups = 0;
  std::uint64_t active_downloads = 0;
  std::uint64_t finished_waiting = 0;  // downloaded, not yet applied
  std::uint64_t reserved_bytes = 0;    // encoded bytes held against the budget
  bool operator==(const PipelineFigures&) const = default;
};

struct InstallProgress {
  InstallStage stage = InstallStage::Listing;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<PipelineFigures> pipeline;  // the downloading stage only
  bool operator==(const InstallProgress&) const = default;
};

// May be empty: then nothing is reported.
using ProgressCallback = std::function<void(const InstallProgress&)>;

}  // namespace tavrin::core::patch
