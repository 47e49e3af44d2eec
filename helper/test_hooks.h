// The instrumented helper's test settings, read from the environment. Only
// tavrin-update-helper-instrumented, which the tests build beside the real
// helper, links this; tavrin-update-helper never reads these variables.
//
//   TAVRIN_TEST_HELPER_TIMINGS="<exit wait ms>,<health wait ms>,<health poll ms>"
//     shortens the waits;
//   TAVRIN_TEST_HELPER_KILL_AT="<checkpoint>#<n>" stops the process dead at
//     the n-th passing of that checkpoint, as a crash would;
//   TAVRIN_TEST_HELPER_PAUSE_AT="<checkpoint>#<n>" with
//   TAVRIN_TEST_HELPER_PAUSE_FILE=<path> holds it there instead: the helper
//     creates the file and goes on once the test has deleted it.
// A value that does not parse is ignored whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "helper/update_helper.h"

namespace tavrin::helper {

inline constexpr const char* test_timings_variable = "TAVRIN_TEST_HELPER_TIMINGS";
inline constexpr const char* test_kill_at_variable = "TAVRIN_TEST_HELPER_KILL_AT";
inline constexpr const char* test_pause_at_variable = "TAVRIN_TEST_HELPER_PAUSE_AT";
inline constexpr const char* test_pause_file_variable = "TAVRIN_TEST_HELPER_PAUSE_FILE";

// Exactly three comma-separated non-negative decimal numbers of milliseconds.
std::optional<HelperTimings> parse_test_timings(std::string_view text, HelperTimings base);

// Applies the variables: the timings to `timings`, the kill or pause point as
// the process's checkpoint hook.
void apply_test_hooks(HelperTimings& timings);

}  // namespace tavrin::helper
