// How a run's progress reports become the footer's status line, bar and
// stage: the transfer figures with their units, speed and time left, and
// the number formats in them. Pure functions on plain values; the time is
// passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/patch/install_progress.h"
#include "launcher/i18n/localization.h"
#include "platform/clock.h"

namespace tavrin::launcher::ui {

inline constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
inline constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;
inline constexpr std::chrono::milliseconds transfer_sample_interval{500};
inline constexpr std::chrono::seconds transfer_speed_delay{2};
// A download in flight that brought no byte for this long is told as stalled.
inline constexpr std::chrono::seconds transfer_stall_limit{10};
// The longest time left shown (99:59:59); a rate that gives more is too
// small for a time to mean anything.
inline constexpr std::uint64_t max_time_left_seconds = 100 * 3600 - 1;

// Digits with "," before every group of three from the right, in every
// language: 1,234,567.
std::string format_count(std::uint64_t count);

// m:ss below an hour, else h:mm:ss.
std::string format_time_left(std::uint64_t seconds);

// Whole seconds, rounded up, to move `remaining` bytes at `rate` bytes per
// second; the largest value when it does not fit (or the rate is not
// positive).
std::uint64_t seconds_left(std::uint64_t remaining, double rate);

struct TransferMeter {
  std::uint64_t base_bytes = 0;
  double rate = 0;  // smoothed bytes per second; 0 = not known yet
  platform::SteadyTime started{};
  platform::SteadyTime last_sample{};
  platform::SteadyTime last_progress{};  // the last sample that saw more bytes
};

void reset_transfer_meter(TransferMeter& meter, std::uint64_t base_bytes, platform::SteadyTime now);
// Resamples at most every 500 ms: 0.3 × the new rate + 0.7 × the old one.
void sample_transfer(TransferMeter& meter, std::uint64_t bytes, platform::SteadyTime now);

// "{done} of {total} {unit}" with speed and time left once known; the time
// only while it is at most max_time_left_seconds. "· stalled" instead once
// nothing moved for transfer_stall_limit while `in_flight` (bytes are
// awaited: a download is under way).
i18n::LocalizedText transfer_figures(const TransferMeter& meter, std::uint64_t done, std::uint64_t total,
                                     platform::SteadyTime now, bool in_flight = true);

// The panel's fields that a report changes.
struct ProgressDisplay {
  bool quiet_run = false;
  float progress_fraction = 0;
  core::patch::InstallStage install_stage = core::patch::InstallStage::Checking;
  std::uint64_t run_bytes = 0;
  TransferMeter transfer_meter;
  i18n::LocalizedText status_line;
};

// Applies one report that reached the panel.
void show_install_progress(ProgressDisplay& display, const core::patch::InstallProgress& report,
                           platform::SteadyTime now);

}  // namespace tavrin::launcher::ui
