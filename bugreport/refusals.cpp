#include "bugreport/refusals.h"

#include <fmt/format.h>

#include "bugreport/text.h"

namespace tavrin::bugreport {

std::string describe_report_error(std::string_view code, std::uint32_t retry_after_s) {
  if (code == "unauthorized" || code == "forbidden") return "Sign in again to send reports.";
  if (code == "text_empty") return "Describe what went wrong first.";
  if (code == "text_too_long") return "The description is too long.";
  if (code == "log_too_large") return fmt::format("The log file is over {} KiB.", largest_log_kib);
  if (code == "video_too_long")
    return fmt::format("The clip is longer than {} seconds.", longest_clip_seconds);
  if (code == "video_too_large") return fmt::format("The clip is over {} MiB.", largest_clip_mib);
  if (code == "too_many_screenshots")
    return fmt::format("A report takes at most {} screenshots.", most_screenshots);
  if (code == "screenshot_too_large")
    return fmt::format("A screenshot is over {} MiB.", largest_screenshot_mib);
  if (code == "upload_invalid") return "A file of the report was not accepted.";
  if (code == "payload_too_large") return "The report is too large.";
  if (code == "feature_disabled") return "Bug reports are switched off right now.";
  if (code == "rate_limited_daily") {
    return fmt::format("You have sent all of today's reports. You can send more in {}.",
                       format_wait_duration(retry_after_s));
  }
  if (code == "rate_limited_minute") {
    return fmt::format("Please wait {} before sending another report.", format_wait_duration(retry_after_s));
  }
  return "The server did not accept the report.";
}

std::string format_wait_duration(std::uint32_t s) {
  if (s >= 3600) return fmt::format("{} h {} min", s / 3600, s % 3600 / 60);
  if (s >= 60 && s % 60 != 0) return fmt::format("{} min {} s", s / 60, s % 60);
  if (s >= 60) return fmt::format("{} min", s / 60);
  return fmt::format("{} s", s);
}

bool report_text_is_valid(std::string_view description) {
  const std::string_view trimmed = trim_white_space(description);
  return !trimmed.empty() && count_scalars(trimmed) <= longest_description_chars;
}

}  // namespace tavrin::bugreport
