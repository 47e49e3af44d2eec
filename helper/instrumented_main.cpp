// tavrin-update-helper-instrumented: the update helper with the test settings
// of helper/test_hooks.h. Built for the tests only, never shipped.
#include <string>
#include <vector>

#include "helper/test_hooks.h"
#include "helper/update_helper.h"
#include "platform/clock.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = tavrin::platform::program_arguments(argc, argv);
  tavrin::helper::HelperTimings timings;
  tavrin::helper::apply_test_hooks(timings);
  return tavrin::helper::helper_main(arguments, {.clock = tavrin::platform::real_clock(),
                                                 .timings = timings,
                                                 .launcher_pipe = tavrin::platform::take_standard_input()});
}
