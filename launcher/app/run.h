// The launcher program from its first instruction to its exit status.
//
// launcher_main: finds the per-user folders and runs the launcher; 0 after
// the event loop ended, 1 when start-up failed ("Error: " and the reason on
// standard error, and in a small message box in the interface language when
// a window system answers, since a windowed program's standard error is seen
// by nobody). A second launch that finds the lock held shows no box: it asks
// the running launcher to show its window and ends.
//
// launcher_main first makes every exception that escapes a thread (the GUI
// thread, named "main", or any other) a panic, so the hooks installed below
// report it as a crash.
//
// run_launcher, in order: the per-user folders made or closed to others
// (keep_user_folders_private, startup.h; another user's folder ends the run
// before anything is written), the log file, telemetry, the process-wide log
// subscriber with Qt's own messages forwarded into it (qt_messages.h) and
// the two opening events, the panic hooks; then start-up
// (startup.h), which may end the run at once (status 0) when it restored the
// previous launcher and started it; then, once the X display answers (or the
// toolkit draws off screen; otherwise start-up ends with "No display to open
// the launcher's window on"), the application with its window, and its
// event loop;
// then the shutdown, bounded: Quit has asked what was under way to stop
// (sign-ins, the feeds, an installation run), waited for the player's last
// settings to be saved and closed the game sessions; the background work
// gets until the quit's deadline (LauncherApp::quit_deadline) to end; then
// the views go, and the threads that outlive them (crash::running_threads:
// the sessions' close, which stops and joins the watchers of games still
// running, and the panel's waits for those games' exits) get until the same
// deadline; then the lock goes, the log writer is stopped and telemetry is
// shut down. Nothing is destroyed under work still running at the deadline:
// it is left behind (the config folder's temporary files removed first), the
// lock is let go, the log and telemetry stop all the same, and the program
// ends with the status the run would have ended with (0, or 1 after its
// "Error: " line when start-up failed).
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "launcher/app/startup.h"

namespace tavrin::launcher::app {

class LauncherApp;

// What a test build of the program adds to a run; the shipped program adds
// nothing.
struct RunHooks {
  // Called once the application was built, before its event loop runs.
  std::function<void(LauncherApp&)> built;
};

std::expected<void, StartupError> run_launcher(const UserFolders& folders, int& argc, char** argv,
                                               const RunHooks& hooks = {});

int launcher_main(int argc, char** argv, const RunHooks& hooks = {});

}  // namespace tavrin::launcher::app
