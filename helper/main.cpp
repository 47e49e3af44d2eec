// tavrin-update-helper <update-plan.json>: finishes a launcher self-update
// (helper/update_helper.h). Started by the launcher with a pipe on its
// standard input; its end tells that the launcher has exited.
#include <string>
#include <vector>

#include "helper/update_helper.h"
#include "platform/clock.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = tavrin::platform::program_arguments(argc, argv);
  return tavrin::helper::helper_main(arguments, {.clock = tavrin::platform::real_clock(),
                                                 .timings = {},
                                                 .launcher_pipe = tavrin::platform::take_standard_input()});
}
