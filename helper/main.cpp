// tavrin-update-helper <update-plan.json>: finishes a launcher self-update
// (helper/update_helper.h). Started by the launcher with a pipe on its
// standard input; its end tells that the launcher has exited.
#include <string>
#include <vector>

#include "helper/update_helper.h"
#include "platform/clock.h"
#include "platform/process.h"

#ifdef TAVRIN_TEST_HOOKS
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "core/selfupdate/checkpoint.h"

namespace {

// Test builds only (the tests switch these on through the environment):
// TAVRIN_TEST_HELPER_TIMINGS="<exit wait ms>,<health wait ms>,<health poll ms>"
// shortens the waits; TAVRIN_TEST_HELPER_KILL_AT="<checkpoint>#<n>" stops the
// process dead at the n-th passing of that checkpoint, as a crash would.
void apply_test_settings(tavrin::helper::HelperTimings& timings) {
  if (const char* text = std::getenv("TAVRIN_TEST_HELPER_TIMINGS")) {
    char* end = nullptr;
    timings.launcher_exit_wait = std::chrono::milliseconds(std::strtoll(text, &end, 10));
    timings.health_wait = std::chrono::milliseconds(std::strtoll(end + 1, &end, 10));
    timings.health_poll = std::chrono::milliseconds(std::strtoll(end + 1, &end, 10));
  }
  if (std::getenv("TAVRIN_TEST_HELPER_KILL_AT") != nullptr) {
    tavrin::core::selfupdate::set_checkpoint_hook([](std::string_view step) {
      static int passed = 0;
      const std::string_view kill_at = std::getenv("TAVRIN_TEST_HELPER_KILL_AT");
      const auto hash = kill_at.find('#');
      if (kill_at.substr(0, hash) != step) return;
      if (++passed != std::atoi(kill_at.substr(hash + 1).data())) return;
      std::raise(SIGKILL);
    });
  }
}

}  // namespace
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  tavrin::helper::HelperTimings timings;
#ifdef TAVRIN_TEST_HOOKS
  apply_test_settings(timings);
#endif
  return tavrin::helper::helper_main(arguments, {.clock = tavrin::platform::real_clock(),
                                                 .timings = timings,
                                                 .launcher_pipe = tavrin::platform::take_standard_input()});
}
