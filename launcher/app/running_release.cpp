/*
 * Turns a macro set at build time into the release number.
 */
#include "launcher/app/running_release.h"

namespace tavrin::launcher::app {

std::uint64_t running_launcher_release() { return TAVRIN_RUNNING_RELEASE; }

}  // namespace tavrin::launcher::app
