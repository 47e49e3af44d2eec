// The player's side of the report service's refusals: the English sentence
// for each error code, the wording of waiting times in those sentences, and
// the rule that decides whether a description may be sent at all.
//
// The sentences are fixed English texts, not catalogue messages: they reach
// the player as the reason of a failed or unsent report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::bugreport {

// The limits the sentences name.
inline constexpr std::uint32_t largest_log_kib = 20;
inline constexpr std::uint32_t longest_clip_seconds = 60;
inline constexpr std::uint32_t largest_clip_mib = 50;
inline constexpr std::uint32_t most_screenshots = 5;
inline constexpr std::uint32_t largest_screenshot_mib = 2;
inline constexpr std::size_t longest_description_chars = 1000;

// The sentence for a service error code, compared exactly (letter case
// matters); an unknown or empty code gets "The server did not accept the
// report." Only the two rate-limit codes use `retry_after_s`.
std::string describe_report_error(std::string_view code, std::uint32_t retry_after_s = 0);

// "2 h 0 min", "1 min 15 s", "2 min", "59 s", "0 s".
std::string format_wait_duration(std::uint32_t seconds);

// True when the description, without white space at both ends, is not empty
// and holds at most 1000 characters (Unicode scalar values, not bytes).
bool report_text_is_valid(std::string_view description);

}  // namespace tavrin::bugreport
