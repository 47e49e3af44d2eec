// Named points inside the swap, commit and roll-back (and the install run)
// where a test program can stop the process dead, to prove that every crash
// leaves a recoverable install folder, or hold it while the test does what
// another program would (hold a file open).
//
// A checkpoint does nothing until a hook is set, and only the instrumented
// programs the tests build (tavrin-update-helper-instrumented, the install
// runner, the report saver) set one; no shipped program does, whatever the
// build options or the environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

using CheckpointHook = void (*)(std::string_view step);
// Every checkpoint calls `hook` (nullptr: none) with its step name.
void set_checkpoint_hook(CheckpointHook hook);
void checkpoint(std::string_view step);

// Where an instrumented program stops itself dead, as a crash or a power cut
// would: at the `passing`-th passing (1 for the first) of checkpoint `step`.
struct KillPoint {
  std::string step;
  int passing = 0;
};
// "<step>#<n>" with a non-empty step and n >= 1.
std::optional<KillPoint> parse_kill_point(std::string_view text);
// Sets the hook that kills the process at `point`; call it, or pause_at,
// once, before any checkpoint can pass.
void kill_at(KillPoint point);
// Sets the hook that, at `point`, creates the file `signal` and waits until
// it is gone (60 s at most) before the process goes on.
void pause_at(KillPoint point, std::filesystem::path signal);

}  // namespace tavrin::platform
