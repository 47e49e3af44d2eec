/*
 * Checks the footer's number formats, the transfer meter and the report-to-display step by
 * comparing whole resolved texts, so wording, separators and rounding are all pinned. No test
 * waits or reads a clock: times are offsets from a zero t0, and an elapsed second is just a larger
 * argument. The formats are tested first, then transfer_figures on meters filled in by hand, then
 * sample_transfer, and last show_install_progress, which brings them together. Reports sent to one
 * ProgressDisplay build on each other through its meter and stage, so their order and times
 * matter.
 */
#include "launcher/ui/game_panel/install_progress_view.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrin::launcher::ui {
namespace {

using core::patch::InstallProgress;
using core::patch::InstallStage;
using core::patch::PipelineFigures;
using i18n::resolve_localized_text;
using i18n::UiLanguage;
using namespace std::chrono_literals;

// Sets the UI language for a scope and puts the former one back, since the language is state
// shared by all tests in the process. Scopes may nest: they end in reverse order, so an inner
// Spanish scope gives back English before the outer one restores what was there first.
class LanguageScope {
 public:
  // previous_ is read in the initialiser, before the body changes the language; the other way
  // round the new language would be "restored".
  explicit LanguageScope(UiLanguage language) : previous_(i18n::current_ui_language()) {
    i18n::set_current_ui_language(language);
  }
  ~LanguageScope() { i18n::set_current_ui_language(previous_); }

 private:
  UiLanguage previous_;
};

TEST(NumberFormats, CountsAndTimesLeft) {
  struct CountRow {
    std::uint64_t count;
    const char* text;
  };
  // The rows sit on both sides of the first separator (999 and 1,000) and end at 2^64 - 1, the
  // longest value: 20 digits and six commas.
  for (const auto& row :
       {CountRow{0, "0"}, CountRow{999, "999"}, CountRow{1000, "1,000"}, CountRow{12345, "12,345"},
        CountRow{1234567, "1,234,567"}, CountRow{18446744073709551615u, "18,446,744,073,709,551,615"}}) {
    EXPECT_EQ(format_count(row.count), row.text);
  }
  struct TimeRow {
    std::uint64_t seconds;
    const char* text;
  };
  // 3599 and 3600 are the two sides of the switch to hours. Minutes are padded only behind an
  // hour: 61 gives 1:01, but 3723 = 3600 + 2 × 60 + 3 gives 1:02:03.
  for (const auto& row :
       {TimeRow{0, "0:00"}, TimeRow{55, "0:55"}, TimeRow{59, "0:59"}, TimeRow{61, "1:01"},
        TimeRow{725, "12:05"}, TimeRow{3599, "59:59"}, TimeRow{3600, "1:00:00"}, TimeRow{3723, "1:02:03"}}) {
    EXPECT_EQ(format_time_left(row.seconds), row.text);
  }
}

TEST(NumberFormats, SecondsLeftRoundUpAndSaturate) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  // 100 / 50 is exactly 2 and stays 2, while 101 / 50 = 2.02 goes up to 3.
  EXPECT_EQ(seconds_left(100, 50.0), 2u);
  EXPECT_EQ(seconds_left(101, 50.0), 3u);
  EXPECT_EQ(seconds_left(most, 1e-9), most);  // far beyond 2^64: no undefined conversion
  // 2^64 - 1 has no exact double and becomes 2^64, one more than the result type holds. A limit
  // check must therefore refuse equality too, not just larger values.
  EXPECT_EQ(seconds_left(most, 1.0), most);   // exactly 2^64 after rounding
  EXPECT_EQ(seconds_left(10, 0.0), most);
  // Comparisons with NaN are false, so a guard written as rate <= 0 would let it through; the
  // check has to ask whether the rate is positive.
  EXPECT_EQ(seconds_left(10, std::numeric_limits<double>::quiet_NaN()), most);
}

TEST(TransferFigures, ExactTexts) {
  LanguageScope english(UiLanguage::En);
  const platform::SteadyTime t0{};
  TransferMeter fresh;
  reset_transfer_meter(fresh, 0, t0);
  TransferMeter measured = fresh;
  // Setting the rate by hand bypasses sampling and smoothing, so the expected speeds and times
  // follow from one round number.
  measured.rate = 10.0 * mebibyte;  // 10 MiB/s
  // Bytes came a moment ago, a minute into the download.
  TransferMeter flowing = measured;
  flowing.last_progress = t0 + 60s;
  TransferMeter crawling = flowing;
  // At one byte a second the seconds left equal the bytes left, so totals of 359999 and 360000
  // land exactly on max_time_left_seconds and one above it.
  crawling.rate = 1.0;  // a byte a second
  struct Row {
    const char* name;
    const TransferMeter* meter;
    std::chrono::milliseconds at;
    std::uint64_t done;
    std::uint64_t total;
    const char* text;
  };
  // The unit follows the total's exact bytes, not its rounded text: one byte under a GiB still
  // reads 1024.0 MiB, and a done of 0 is told in GiB beside 39.1 GiB. Times round up: 61 MiB at 10
  // MiB/s is 6.1 s, shown as 0:07; 1024 MiB is 102.4 s, shown as 1:43; 40000 MiB is 4000 s, shown
  // as 1:06:40.
  const std::vector<Row> rows = {
      {"just under a GiB stays in MiB", &fresh, 0ms, 1073741823, 1073741823, "1024.0 of 1024.0 MiB"},
      {"a GiB", &fresh, 0ms, 1073741824, 1073741824, "1.0 of 1.0 GiB"},
      {"no speed before 2 s", &measured, 1999ms, 0, 100 * mebibyte, "0.0 of 100.0 MiB"},
      {"speed and time left", &measured, 2000ms, 39 * mebibyte, 100 * mebibyte,
       "39.0 of 100.0 MiB · 10.0 MiB/s · 0:07 left"},
      {"done: speed without time", &measured, 5000ms, 100 * mebibyte, 100 * mebibyte,
       "100.0 of 100.0 MiB · 10.0 MiB/s"},
      {"speed stays in MiB/s for GiB amounts", &measured, 3000ms, 2 * gibibyte, 3 * gibibyte,
       "2.0 of 3.0 GiB · 10.0 MiB/s · 1:43 left"},
      {"an hour or more", &measured, 3000ms, 0, 40000 * mebibyte,
       "0.0 of 39.1 GiB · 10.0 MiB/s · 1:06:40 left"},
      {"at most 99:59:59 left", &crawling, 61s, 0, 359999, "0.0 of 0.3 MiB · 0.0 MiB/s · 99:59:59 left"},
      {"a rate too small for a time shows none", &crawling, 61s, 0, 360000, "0.0 of 0.3 MiB · 0.0 MiB/s"},
      {"nothing for 10 s: stalled", &flowing, 70s, 39 * mebibyte, 100 * mebibyte,
       "39.0 of 100.0 MiB · stalled"},
      {"just under 10 s", &flowing, 69999ms, 39 * mebibyte, 100 * mebibyte,
       "39.0 of 100.0 MiB · 10.0 MiB/s · 0:07 left"},
      {"nothing from the start", &fresh, 10s, 0, 100 * mebibyte, "0.0 of 100.0 MiB · stalled"},
      {"done is never stalled", &flowing, 70s, 100 * mebibyte, 100 * mebibyte,
       "100.0 of 100.0 MiB · 10.0 MiB/s"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(resolve_localized_text(transfer_figures(*row.meter, row.done, row.total, t0 + row.at)),
              row.text);
  }
  // The same 10 s of silence as in the stalled row; only in_flight differs. 1 MiB at 10 MiB/s is
  // 0.1 s, which rounds up to 0:01.
  EXPECT_EQ(resolve_localized_text(transfer_figures(flowing, 0, mebibyte, t0 + 70s, false)),
            "0.0 of 1.0 MiB · 10.0 MiB/s · 0:01 left")
      << "no download in flight: nothing is awaited, so nothing stalls";
  // Takes over from the English scope, which is still alive, to check that the decimal mark
  // follows the language.
  LanguageScope spanish(UiLanguage::Es);
  EXPECT_EQ(resolve_localized_text(transfer_figures(fresh, 12.5 * mebibyte, 20 * mebibyte, t0)),
            "12,5 de 20,0 MiB");
}

TEST(TransferMeter, SamplesAtMostEveryHalfSecondAndSmooths) {
  const platform::SteadyTime t0{};
  TransferMeter meter;
  reset_transfer_meter(meter, 0, t0);
  // One millisecond short of transfer_sample_interval: the call must leave the baseline alone as
  // well as the rate, or the next sample would see no new bytes.
  sample_transfer(meter, 1000, t0 + 499ms);
  EXPECT_EQ(meter.rate, 0);
  // 1000 bytes over 0.5 s is 2000 B/s. The first rate is taken whole; mixed with the initial 0 it
  // would come out as 600.
  sample_transfer(meter, 1000, t0 + 500ms);
  EXPECT_DOUBLE_EQ(meter.rate, 2000);
  // 1000 more bytes in 1 s, smoothed to 300 + 1400 = 1700 B/s.
  sample_transfer(meter, 2000, t0 + 1500ms);  // 1000 B/s fresh
  EXPECT_DOUBLE_EQ(meter.rate, 0.3 * 1000 + 0.7 * 2000);
  EXPECT_EQ(meter.last_progress, t0 + 1500ms);
  // The count drops from 2000 to 10, and an unsigned difference would be close to 2^64. Counted as
  // zero, it lowers 1700 to 1190 B/s, and 10 becomes the new baseline so later growth is measured
  // from there.
  sample_transfer(meter, 10, t0 + 2500ms);  // fewer bytes: a zero rate, no wrap-around
  EXPECT_DOUBLE_EQ(meter.rate, 0.7 * (0.3 * 1000 + 0.7 * 2000));
  EXPECT_EQ(meter.base_bytes, 10u);
  EXPECT_EQ(meter.last_progress, t0 + 1500ms);  // no progress since
}

// A report without pipeline figures, so the bar and the text can come only from done and total.
InstallProgress stage(InstallStage s, std::uint64_t done, std::uint64_t total) {
  return {.stage = s, .done = done, .total = total, .pipeline = std::nullopt};
}

TEST(ShowInstallProgress, StatusLinesByStage) {
  LanguageScope english(UiLanguage::En);
  const platform::SteadyTime t0{};
  struct Row {
    InstallProgress report;
    const char* text;
    float fraction;
  };
  // 1 of 8 is 12.5 %, rounded to 13 % in the text while the bar keeps 0.125. A total of 0 counts
  // as complete instead of dividing by zero. Listing prints plain digits, Preparing groups them.
  const std::vector<Row> rows = {
      {stage(InstallStage::Listing, 12345, 20000), "Reading file list… 12345/20000", 0.61725f},
      {stage(InstallStage::Preparing, 12345, 1234567), "Preparing files… 12,345 / 1,234,567",
       12345.0f / 1234567.0f},
      {stage(InstallStage::Checking, 1, 8), "Checking game files… 13%", 0.125f},
      {stage(InstallStage::Verifying, 0, 0), "Verifying game files… 100%", 1.0f},
      {stage(InstallStage::Installing, 1, 2), "Installing game files… 50%", 0.5f},
      {stage(InstallStage::Downloading, mebibyte, 4 * mebibyte), "Downloading… 1.0 of 4.0 MiB", 0.25f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    ProgressDisplay display;
    // Starts as true so that the check below proves that the report cleared it.
    display.quiet_run = true;
    show_install_progress(display, row.report, t0);
    EXPECT_FALSE(display.quiet_run);
    EXPECT_EQ(display.install_stage, row.report.stage);
    EXPECT_FLOAT_EQ(display.progress_fraction, row.fraction);
    EXPECT_EQ(resolve_localized_text(display.status_line), row.text);
  }
}

TEST(ShowInstallProgress, PipelineFiguresResetTheMeterOnceAndClampReceivedAndTheBarFollowsTheBytes) {
  LanguageScope english(UiLanguage::En);
  const platform::SteadyTime t0{};
  ProgressDisplay display;
  // A stage other than Downloading, so the first pipeline report is a change of stage and starts
  // the meter at t0.
  display.install_stage = InstallStage::Preparing;
  // done and total count packs here (1 of 4) while the pipeline counts bytes, so a bar that
  // follows the wrong pair shows up as 0.25.
  auto pipeline = [](std::uint64_t received, std::uint64_t total) {
    InstallProgress report = stage(InstallStage::Downloading, 1, 4);
    report.pipeline = PipelineFigures{
        .received_bytes = received, .bytes_to_fetch = total, .completed_groups = 1, .total_groups = 4};
    return report;
  };
  show_install_progress(display, pipeline(0, 100 * mebibyte), t0);
  EXPECT_EQ(display.install_stage, InstallStage::Downloading);
  EXPECT_EQ(resolve_localized_text(display.status_line),
            "Downloading… 0.0 of 100.0 MiB · Installing… 1/4 packs");
  // 10 MiB in the first second gives 10 MiB/s; 20 MiB in the next gives 0.3 × 20 + 0.7 × 10 = 13.
  // The 70 MiB left then take 5.4 s, shown as 0:06. The speed appears because 2 s, the
  // transfer_speed_delay, have passed.
  show_install_progress(display, pipeline(10 * mebibyte, 100 * mebibyte), t0 + 1s);
  show_install_progress(display, pipeline(30 * mebibyte, 100 * mebibyte), t0 + 2s);
  EXPECT_EQ(display.transfer_meter.started, t0);  // not reset within the stage
  EXPECT_EQ(display.run_bytes, 30 * mebibyte);
  EXPECT_FLOAT_EQ(display.progress_fraction, 0.3f);  // bytes, not the packs' 1 of 4
  EXPECT_EQ(resolve_localized_text(display.status_line),
            "Downloading… 30.0 of 100.0 MiB · 13.0 MiB/s · 0:06 left · Installing… 1/4 packs");
  // More bytes than the announced total: both the text and the bar stop at 100 MiB.
  show_install_progress(display, pipeline(120 * mebibyte, 100 * mebibyte), t0 + 3s);
  EXPECT_TRUE(resolve_localized_text(display.status_line).starts_with("Downloading… 100.0 of 100.0 MiB · "));
  EXPECT_FLOAT_EQ(display.progress_fraction, 1.0f);

  // bytes_to_fetch of 0 means the total is not known: the line tells only what was received, and
  // no time left can be given.
  ProgressDisplay unknown;
  show_install_progress(unknown, pipeline(5 * mebibyte + mebibyte / 2, 0), t0);
  EXPECT_EQ(resolve_localized_text(unknown.status_line),
            "Downloading… 5.5 MiB received · Installing… 1/4 packs");
  EXPECT_FLOAT_EQ(unknown.progress_fraction, 0.25f);  // no total: the packs
  // 12.5 MiB/s is 25 MiB over 2 s, so the 5.5 MiB of the first report count as arrived since t0
  // and are not taken as the baseline.
  show_install_progress(unknown, pipeline(25 * mebibyte, 0), t0 + 2s);
  EXPECT_EQ(resolve_localized_text(unknown.status_line),
            "Downloading… 25.0 MiB received · 12.5 MiB/s · Installing… 1/4 packs");
}

// A service that stops answering in the middle of a download: the footer
// says so instead of a speed that decays towards nothing and a time left
// that grows without bound.
TEST(ShowInstallProgress, ADownloadThatStopsMovingIsShownAsStalled) {
  LanguageScope english(UiLanguage::En);
  const platform::SteadyTime t0{};
  // active_downloads is what separates waiting for bytes from having nothing to wait for, so each
  // step below sets it.
  auto pipeline = [](std::uint64_t received, std::uint64_t total, std::uint64_t active) {
    InstallProgress report = stage(InstallStage::Downloading, 1, 4);
    report.pipeline = PipelineFigures{.received_bytes = received,
                                      .bytes_to_fetch = total,
                                      .completed_groups = 1,
                                      .total_groups = 4,
                                      .active_downloads = active};
    return report;
  };
  // Known and unknown totals produce different wordings, and the stall has to show in both.
  for (const std::uint64_t total : {100 * mebibyte, std::uint64_t{0}}) {
    SCOPED_TRACE(total);
    ProgressDisplay display;
    show_install_progress(display, pipeline(0, total, 1), t0);
    // The last report with new bytes: the 10 s of transfer_stall_limit run from t0 + 2s, so 11s is
    // still within it and 12s is the first stalled moment.
    show_install_progress(display, pipeline(20 * mebibyte, total, 1), t0 + 2s);
    // The service hangs: reports keep coming, the bytes do not.
    for (auto at = 3s; at <= 11s; at += 1s)
      show_install_progress(display, pipeline(20 * mebibyte, total, 1), t0 + at);
    // Looks only for the word, because the speed shrinks with each empty sample and its figure is
    // not the point here.
    EXPECT_EQ(resolve_localized_text(display.status_line).find("stalled"), std::string::npos)
        << "stalled before 10 s without a byte";
    show_install_progress(display, pipeline(20 * mebibyte, total, 1), t0 + 12s);
    EXPECT_EQ(resolve_localized_text(display.status_line),
              total != 0 ? "Downloading… 20.0 of 100.0 MiB · stalled · Installing… 1/4 packs"
                         : "Downloading… 20.0 MiB received · stalled · Installing… 1/4 packs");
    // Downloads done and waiting for the packs to be installed are not stalled.
    show_install_progress(display, pipeline(20 * mebibyte, total, 0), t0 + 13s);
    // 11 s have now passed without a byte, more than at the stalled step; only the active count of
    // 0 makes the difference.
    EXPECT_EQ(resolve_localized_text(display.status_line).find("stalled"), std::string::npos);
    // Bytes again: the figures come back.
    show_install_progress(display, pipeline(30 * mebibyte, total, 1), t0 + 14s);
    EXPECT_EQ(resolve_localized_text(display.status_line).find("stalled"), std::string::npos);
  }
}

TEST(ShowInstallProgress, AResumedDownloadCountsWhatThePausedRunKeptAgainstTheSameTotal) {
  // Paused at 58 % of 33.0 MiB: 19.14 MiB kept, 13.86 MiB still to fetch.
  const std::uint64_t kept = 19 * mebibyte + mebibyte / 7;
  // Kept and fetched bytes add up to exactly 33 MiB, whatever the division by 7 cut off.
  const std::uint64_t to_fetch = 33 * mebibyte - kept;
  auto resumed = [&](std::uint64_t received) {
    InstallProgress report = stage(InstallStage::Downloading, 0, 4);
    // received_bytes starts at 0 again in the resumed run, so the kept bytes must be added to both
    // sides of the figure: 19.1 of 33.0, then 29.1 of 33.0. The pack count comes from
    // completed_groups (2 of 4), not from the report's done, which is 0.
    report.pipeline = PipelineFigures{.received_bytes = received,
                                      .bytes_to_fetch = to_fetch,
                                      .kept_bytes = kept,
                                      .completed_groups = 2,
                                      .total_groups = 4};
    return report;
  };
  struct Row {
    UiLanguage language;
    const char* at_start;
    const char* later;
  };
  // French has its own unit, Mio, joined by a no-break space; the escape keeps that space visible
  // in the source.
  for (const Row& row : {
           Row{UiLanguage::En, "Downloading… 19.1 of 33.0 MiB · Installing… 2/4 packs",
               "Downloading… 29.1 of 33.0 MiB · Installing… 2/4 packs"},
           Row{UiLanguage::Es, "Descargando… 19,1 de 33,0 MiB · Instalando… 2/4 paquetes",
               "Descargando… 29,1 de 33,0 MiB · Instalando… 2/4 paquetes"},
           Row{UiLanguage::Fr, "Téléchargement… 19,1 sur 33,0\u00A0Mio · Installation… 2/4 paquets",
               "Téléchargement… 29,1 sur 33,0\u00A0Mio · Installation… 2/4 paquets"},
       }) {
    LanguageScope language(row.language);
    ProgressDisplay display;
    // Both this and the next report carry the same time, so no speed is ever measured and the
    // texts stay free of it.
    show_install_progress(display, resumed(0), {});
    EXPECT_EQ(resolve_localized_text(display.status_line), row.at_start);
    EXPECT_FLOAT_EQ(display.progress_fraction, static_cast<float>(double(kept) / double(33 * mebibyte)));
    EXPECT_EQ(display.run_bytes, 0u) << "only this run's network bytes are accounted";
    show_install_progress(display, resumed(10 * mebibyte), {});
    EXPECT_EQ(resolve_localized_text(display.status_line), row.later);
    // More than is left never shows more than the total.
    show_install_progress(display, resumed(to_fetch + mebibyte), {});
    // Kept plus received is 34 MiB of 33 here.
    EXPECT_FLOAT_EQ(display.progress_fraction, 1.0f);
  }
}

}  // namespace
}  // namespace tavrin::launcher::ui
