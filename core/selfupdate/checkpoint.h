// Named points inside the swap, commit and roll-back (and the install run)
// where a test program can stop the process dead, to prove that every crash
// leaves a recoverable install folder.
//
// A checkpoint does nothing until a hook is set, and only the instrumented
// programs the tests build (tavrin-update-helper-instrumented, the install
// runner, the report saver) set one; no shipped program does, whatever the
// build options or the environment.
#pragma once

#include <string_view>

namespace tavrin::core::selfupdate {

using CheckpointHook = void (*)(std::string_view step);
// Every checkpoint calls `hook` (nullptr: none) with its step name.
void set_checkpoint_hook(CheckpointHook hook);
void checkpoint(std::string_view step);

}  // namespace tavrin::core::selfupdate
