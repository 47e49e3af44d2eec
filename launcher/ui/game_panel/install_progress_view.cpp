/*
 * Turns install reports into the bar's fraction and the status line, with speed, time left and
 * stall notices for downloads. show_install_progress updates the display in place: a report with
 * pipeline figures is shown as a download whatever its stage, any other by its stage. The transfer
 * meter stays in the display between reports, is restarted when the stage changes, and must be
 * sampled before its rate is put into text. The caller passes in the time, so nothing here reads a
 * clock.
 */
#include "launcher/ui/game_panel/install_progress_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/saturating.h"
#include "launcher/i18n/error_messages.h"
#include "launcher/ui/game_panel/game_panel_view.h"

namespace tavrin::launcher::ui {

using core::patch::InstallStage;
using i18n::format_decimal;
using i18n::LocalizedText;

// A comma goes before a digit when the digits left, itself included, are a multiple of three:
// 1234567 gets one before the 2 and one before the 5. The test for i > 0 keeps 123456 from
// starting with a comma.
std::string format_count(std::uint64_t count) {
  std::string digits = std::to_string(count);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// 3599 gives "59:59" and 3600 gives "1:00:00". Hours are not split into days, so 90000 gives
// "25:00:00".
std::string format_time_left(std::uint64_t seconds) {
  if (seconds < 3600) return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Rounds up, so a remainder is never shown as no time: 10 bytes at 4 per second take 3 seconds.
// The largest value means that there is no usable estimate.
std::uint64_t seconds_left(std::uint64_t remaining, double rate) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  // Written as a negation so that NaN is caught along with zero and negative rates.
  if (!(rate > 0)) return most;
  const double seconds = std::ceil(static_cast<double>(remaining) / rate);
  // 2^64 as a double; anything at or above it (or not finite) does not fit.
  if (!(seconds < 18446744073709551616.0)) return most;
  return static_cast<std::uint64_t>(seconds);
}

// base_bytes is where the counter stands now, so bytes counted before the restart do not enter the
// speed.
void reset_transfer_meter(TransferMeter& meter, std::uint64_t base_bytes, platform::SteadyTime now) {
  meter = TransferMeter{base_bytes, 0, now, now, now};
}

void sample_transfer(TransferMeter& meter, std::uint64_t bytes, platform::SteadyTime now) {
  // An early call leaves the meter untouched; its bytes are counted by the next sample that is
  // due.
  if (now - meter.last_sample < transfer_sample_interval) return;
  const double seconds = std::chrono::duration<double>(now - meter.last_sample).count();
  // A counter that went back counts as no movement; the unsigned difference would wrap to a huge
  // number.
  const double moved = bytes > meter.base_bytes ? static_cast<double>(bytes - meter.base_bytes) : 0.0;
  const double fresh = moved / seconds;
  // The first rate is taken whole, later ones are smoothed: an old rate of 10 and a fresh one of
  // 20 give 6 + 7 = 13. A rate of 0 counts as not yet measured.
  meter.rate = meter.rate == 0 ? fresh : 0.3 * fresh + 0.7 * meter.rate;
  // Only growth moves this time forward, which is what lets a stall be noticed. The comparison
  // needs the old base_bytes, so it comes before the update below.
  if (bytes > meter.base_bytes) meter.last_progress = now;
  meter.last_sample = now;
  meter.base_bytes = bytes;
}

namespace {

LocalizedText transfer_amounts(LocalizedText text, std::uint64_t done, std::uint64_t total) {
  // The total picks the unit for both amounts, so 512 MiB of 2 GiB reads as a half of 2 and not in
  // mixed units.
  const bool gib = total >= gibibyte;
  const double unit = static_cast<double>(gib ? gibibyte : mebibyte);
  return std::move(text)
      .with_string_arg("done", format_decimal(static_cast<double>(done) / unit))
      .with_string_arg("total", format_decimal(static_cast<double>(total) / unit))
      .with_message_arg("unit", LocalizedText(gib ? "transfer-unit-gib" : "transfer-unit-mib"));
}

bool speed_known(const TransferMeter& meter, platform::SteadyTime now) {
  return meter.rate > 0 && now - meter.started >= transfer_speed_delay;
}

std::string speed_text(const TransferMeter& meter) {
  return format_decimal(meter.rate / static_cast<double>(mebibyte));
}

bool stalled(const TransferMeter& meter, platform::SteadyTime now, bool in_flight) {
  return in_flight && now - meter.last_progress >= transfer_stall_limit;
}

}  // namespace

// A stall is reported first, then a speed not yet known, then a speed without a usable time. A
// finished transfer is never called stalled, and the test for done < total also guards the
// subtraction. With 100 MiB left at 8 MiB per second, 12.5 seconds round up to "0:13".
LocalizedText transfer_figures(const TransferMeter& meter, std::uint64_t done, std::uint64_t total,
                               platform::SteadyTime now, bool in_flight) {
  if (done < total && stalled(meter, now, in_flight)) {
    return transfer_amounts(LocalizedText("transfer-progress-stalled"), done, total);
  }
  if (!speed_known(meter, now)) return transfer_amounts(LocalizedText("transfer-progress"), done, total);
  const std::uint64_t seconds = done < total ? seconds_left(total - done, meter.rate) : 0;
  if (done >= total || seconds > max_time_left_seconds) {
    return transfer_amounts(LocalizedText("transfer-progress-speed"), done, total)
        .with_string_arg("speed", speed_text(meter));
  }
  return transfer_amounts(LocalizedText("transfer-progress-speed-left"), done, total)
      .with_string_arg("speed", speed_text(meter))
      .with_string_arg("time", format_time_left(seconds));
}

void show_install_progress(ProgressDisplay& display, const core::patch::InstallProgress& report,
                           platform::SteadyTime now) {
  display.quiet_run = false;
  // An empty total counts as complete, which also avoids dividing by zero. Pipeline figures with a
  // known total replace this value below.
  display.progress_fraction =
      report.total == 0 ? 1.0f : static_cast<float>(report.done) / static_cast<float>(report.total);

  if (report.pipeline) {
    const auto& figures = *report.pipeline;
    display.run_bytes = figures.received_bytes;
    if (display.install_stage != InstallStage::Downloading) {
      reset_transfer_meter(display.transfer_meter, 0, now);
      display.install_stage = InstallStage::Downloading;
    }
    // The meter gets only what this run received. Adding kept_bytes would make old data look like
    // speed.
    sample_transfer(display.transfer_meter, figures.received_bytes, now);
    // Downloads waiting for the apply to take what they brought are not stalled.
    const bool in_flight = figures.active_downloads > 0;
    LocalizedText detail;
    // What an earlier (paused) run fetched counts as received, so a resumed
    // download goes on from where it stopped, against the same total.
    const std::uint64_t total = core::saturating_add(figures.kept_bytes, figures.bytes_to_fetch);
    if (total != 0) {
      // With 300 kept, 700 to fetch and 200 received, this is 500 of 1000. Receiving more than was
      // announced is capped at the total, and the total is at least kept_bytes, so the subtraction
      // cannot wrap.
      const std::uint64_t received =
          figures.kept_bytes + std::min(figures.received_bytes, total - figures.kept_bytes);
      // The bar follows the bytes: a pack counts as done only once it is
      // applied, so a release of one pack would show 0 % until its end.
      display.progress_fraction =
          static_cast<float>(static_cast<double>(received) / static_cast<double>(total));
      detail = transfer_figures(display.transfer_meter, received, total, now, in_flight);
    } else {
      // With no total there is no share to compute, so the bar keeps the fraction from the report
      // and the text gives only the amount received.
      const std::string received =
          format_decimal(static_cast<double>(figures.received_bytes) / static_cast<double>(mebibyte));
      if (stalled(display.transfer_meter, now, in_flight)) {
        detail = LocalizedText("transfer-received-stalled").with_string_arg("received", received);
      } else if (speed_known(display.transfer_meter, now)) {
        detail = LocalizedText("transfer-received-speed")
                     .with_string_arg("received", received)
                     .with_string_arg("speed", speed_text(display.transfer_meter));
      } else {
        detail = LocalizedText("transfer-received").with_string_arg("received", received);
      }
    }
    display.status_line = LocalizedText("game-progress-pipeline")
                              .with_message_arg("received", std::move(detail))
                              .with_u64_arg("ready", figures.completed_groups)
                              .with_u64_arg("total", figures.total_groups);
    return;
  }

  // The meter starts from report.done, so a stage that begins part of the way through does not
  // show that part as speed. This has to precede the sampling in the Downloading case.
  if (report.stage != display.install_stage) {
    reset_transfer_meter(display.transfer_meter, report.done, now);
    display.install_stage = report.stage;
  }
  const int percent = progress_percent(display.progress_fraction);
  switch (report.stage) {
    case InstallStage::Listing:
      display.status_line = LocalizedText("game-progress-listing")
                                .with_u64_arg("done", report.done)
                                .with_u64_arg("total", report.total);
      return;
    case InstallStage::Preparing:
      display.status_line = LocalizedText("game-progress-preparing")
                                .with_string_arg("done", format_count(report.done))
                                .with_string_arg("total", format_count(report.total));
      return;
    case InstallStage::Checking:
      display.status_line = LocalizedText("game-progress-checking").with_percent_arg(percent);
      return;
    case InstallStage::Verifying:
      display.status_line = LocalizedText("game-progress-verifying").with_percent_arg(percent);
      return;
    case InstallStage::Downloading:
      sample_transfer(display.transfer_meter, report.done, now);
      display.status_line = LocalizedText("game-progress-downloading")
                                .with_message_arg("detail", transfer_figures(display.transfer_meter,
                                                                             report.done, report.total, now));
      return;
    case InstallStage::Installing:
      display.status_line = LocalizedText("game-progress-installing").with_percent_arg(percent);
      return;
  }
}

}  // namespace tavrin::launcher::ui
