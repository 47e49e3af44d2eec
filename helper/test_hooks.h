// The instrumented helper's test settings, read from the environment. Only
// tavrin-update-helper-instrumented, which the tests build beside the real
// helper, links this; tavrin-update-helper never reads these variables.
//
//   TAVRIN_TEST_HELPER_TIMINGS="<exit wait ms>,<health wait ms>,<health poll ms>"
//     shortens the waits;
//   TAVRIN_TEST_HELPER_KILL_AT="<checkpoint>#<n>" stops the process dead at
//     the n-th passing of that checkpoint, as a crash would.
// A value that does not parse is ignored whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "helper/update_helper.h"

namespace tavrin::helper {

inline constexpr const char* test_timings_variable = "TAVRIN_TEST_HELPER_TIMINGS";
inline constexpr const char* test_kill_at_variable = "TAVRIN_TEST_HELPER_KILL_AT";

// Exactly three comma-separated non-negative decimal numbers of milliseconds.
std::optional<HelperTimings> parse_test_timings(std::string_view text, HelperTimings base);

// Applies both variables: the timings to `timings`, the kill point as the
// process's checkpoint hook.
void apply_test_hooks(HelperTimings& timings);

}  // namespace tavrin::helper
