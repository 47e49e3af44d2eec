/*
 * Holds one process-wide hook in an atomic pointer; checkpoint loads it once, so the pointer
 * tested is the one called.
 */
#include "core/selfupdate/checkpoint.h"

#include <atomic>

namespace tavrin::core::selfupdate {
namespace {
std::atomic<CheckpointHook> installed_hook{nullptr};
}

void set_checkpoint_hook(CheckpointHook hook) { installed_hook.store(hook); }

void checkpoint(std::string_view step) {
  if (CheckpointHook hook = installed_hook.load()) hook(step);
}

}  // namespace tavrin::core::selfupdate
