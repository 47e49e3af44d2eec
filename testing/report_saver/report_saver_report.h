// The report tavrin-report-saver submits, so the crash test knows what should
// reach the service.
#pragma once

#include <string>
#include <string_view>

#include "bugreport/payload.h"
#include "bugreport/uploader.h"

namespace tavrin::testing {

// Fixed, so a test can know the report's name before the program has run.
inline constexpr std::string_view report_saver_name = "4f1c9a7e2b3d4e5f8a9b0c1d2e3f4a5b";

// Apart from the subject, every value is constant, so two calls with one subject describe the same
// report.
inline bugreport::NewReport report_saver_report(const std::string& subject) {
  bugreport::NewReport report;
  report.name = std::string(report_saver_name);
  report.subject = subject;
  report.screenshots = {std::string(3000, 'a'), std::string(5000, 'b')};
  report.log = "launcher 2026.11.11-1, game 1.2.3\n=== launcher ===\nstarted\n";
  // The sizes repeat the lengths of the two screenshots above, 3000 and 5000, and must change with
  // them. The log size is read from report.log, so the log has to be set first.
  report.body = bugreport::build_report_payload({.text = "The map does not open",
                                                 .game_version = "1.2.3",
                                                 .snapshot = core::json::Value(core::json::Members{}),
                                                 .log_tail = "started",
                                                 .screenshot_sizes = {3000, 5000},
                                                 .log_size = report.log->size()});
  return report;
}

}  // namespace tavrin::testing
