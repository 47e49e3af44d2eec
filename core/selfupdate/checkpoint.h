// Named points inside the swap, commit and roll-back where a test build can
// stop the process dead, to prove that every crash leaves a recoverable
// install folder. Shipped builds compile them to nothing.
#pragma once

#include <string_view>

namespace tavrin::core::selfupdate {

#ifdef TAVRIN_TEST_HOOKS
using CheckpointHook = void (*)(std::string_view step);
// Every checkpoint calls `hook` (nullptr: none) with its step name.
void set_checkpoint_hook(CheckpointHook hook);
void checkpoint(std::string_view step);
#else
inline void checkpoint(std::string_view) {}
#endif

}  // namespace tavrin::core::selfupdate
