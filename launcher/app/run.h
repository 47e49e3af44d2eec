// The launcher program from its first instruction to its exit status.
//
// launcher_main: finds the per-user folders and runs the launcher; 0 after
// the event loop ended, 1 when start-up failed ("Error: " and the reason on
// standard error, and in a small message box when a display is available,
// since a windowed program's standard error is seen by nobody).
//
// run_launcher, in order: the log file, telemetry, the process-wide log
// subscriber and the two opening events, the panic hooks; then start-up
// (startup.h), which may end the run at once (status 0) when it restored the
// previous launcher and started it; then the application with its window,
// and its event loop;
// then the shutdown: the views and the lock go first, then the log writer
// is stopped and telemetry is shut down.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "launcher/app/startup.h"

namespace tavrin::launcher::app {

std::expected<void, StartupError> run_launcher(const UserFolders& folders, int& argc, char** argv);

int launcher_main(int argc, char** argv);

}  // namespace tavrin::launcher::app
