#include "bugreport/refusals.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::bugreport {
namespace {

TEST(DescribeReportError, GivesEachCodeItsSentence) {
  const struct {
    std::string code;
    std::uint32_t retry_after_s;
    std::string sentence;
  } cases[] = {
      {"unauthorized", 0, "Sign in again to send reports."},
      {"forbidden", 0, "Sign in again to send reports."},
      {"text_empty", 0, "Describe what went wrong first."},
      {"text_too_long", 0, "The description is too long."},
      {"log_too_large", 0, "The log file is over 20 KiB."},
      {"video_too_long", 0, "The clip is longer than 60 seconds."},
      {"video_too_large", 0, "The clip is over 50 MiB."},
      {"too_many_screenshots", 0, "A report takes at most 5 screenshots."},
      {"screenshot_too_large", 0, "A screenshot is over 2 MiB."},
      {"upload_invalid", 0, "A file of the report was not accepted."},
      {"payload_too_large", 0, "The report is too large."},
      {"feature_disabled", 0, "Bug reports are switched off right now."},
      {"rate_limited_minute", 75, "Please wait 1 min 15 s before sending another report."},
      {"rate_limited_daily", 7200, "You have sent all of today's reports. You can send more in 2 h 0 min."},
      {"rate_limited_daily", 0, "You have sent all of today's reports. You can send more in 0 s."},
      // Only the rate limits name the wait.
      {"text_empty", 75, "Describe what went wrong first."},
      // Codes are compared exactly.
      {"Unauthorized", 0, "The server did not accept the report."},
      {"", 0, "The server did not accept the report."},
      {"something_new", 30, "The server did not accept the report."},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_report_error(c.code, c.retry_after_s), c.sentence) << c.code;
}

TEST(FormatWaitDuration, WordsHoursMinutesAndSeconds) {
  const struct {
    std::uint32_t seconds;
    std::string text;
  } cases[] = {
      {0, "0 s"},
      {59, "59 s"},
      {60, "1 min"},
      {75, "1 min 15 s"},
      {120, "2 min"},
      {3599, "59 min 59 s"},
      {3600, "1 h 0 min"},
      {3659, "1 h 0 min"},
      {7200, "2 h 0 min"},
      {86399, "23 h 59 min"},
      {4294967295, "1193046 h 28 min"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_wait_duration(c.seconds), c.text) << c.seconds;
}

TEST(ReportTextIsValid, CountsTrimmedScalarValuesUpToOneThousand) {
  std::string wide;
  for (int i = 0; i < 1000; ++i) wide += "é";
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", false},
      {" \n\t\u00A0\u3000 ", false},
      {"x", true},
      {wide, true},                     // 1000 characters, 2000 bytes
      {wide + "é", false},              // 1001 characters
      {"\n  " + wide + " \r\n", true},  // blanks at the ends do not count
      {std::string(1000, 'a'), true},
      {std::string(1001, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(report_text_is_valid(c.text), c.valid) << c.text.size();
}

}  // namespace
}  // namespace tavrin::bugreport
