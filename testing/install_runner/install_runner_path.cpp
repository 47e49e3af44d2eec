/*
 * Hands tests the runner's path, fixed by a macro when compiled.
 */
#include "testing/install_runner/install_runner_path.h"

namespace tavrin::testing {

std::filesystem::path install_runner_path() { return TAVRIN_INSTALL_RUNNER_PATH; }

}  // namespace tavrin::testing
