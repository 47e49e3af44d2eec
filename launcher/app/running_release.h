// The launcher release this program is. It is fixed when the program is
// linked: running_release.cpp is compiled once per release and linked into
// that release's program, so a second release of the same code (the tests
// update the real program from one release to the next) costs one small
// object, not a second build of the application.
#pragma once

#include <cstdint>

namespace tavrin::launcher::app {

// The release sequence of the running launcher: the previous release of every
// update it hands over, and the floor its start-up records.
std::uint64_t running_launcher_release();

}  // namespace tavrin::launcher::app
