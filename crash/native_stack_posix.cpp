/*
 * Walks the calling thread's frames with the unwinder, which calls visit_frame for one frame after
 * another. The text and the state needed to stop gather in a Walk owned by the capture.
 */
#include <dlfcn.h>
#include <unwind.h>

#include <mutex>

#include "crash/native_stack.h"

namespace tavrin::crash {
namespace {

std::recursive_mutex& stack_walk_lock() {
  // Left allocated for good, so a capture during static destruction still finds its lock.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

struct Walk {
  std::string text;
  std::size_t lines = 0;
  _Unwind_Word last_ip = 0;
  _Unwind_Word last_cfa = 0;
};

_Unwind_Reason_Code visit_frame(_Unwind_Context* context, void* argument) {
  auto& walk = *static_cast<Walk*>(argument);
  const _Unwind_Word ip = _Unwind_GetIP(context);
  const _Unwind_Word cfa = _Unwind_GetCFA(context);
  // The same address with the same frame means the walk no longer advances. Recursion can repeat
  // the address but has a new frame each time, so it is not cut short here.
  if (ip == 0 || (walk.lines > 0 && ip == walk.last_ip && cfa == walk.last_cfa)) {
    return _URC_END_OF_STACK;
  }
  walk.last_ip = ip;
  walk.last_cfa = cfa;

  Dl_info module{};
  std::string_view name;
  std::uintptr_t offset = ip;
  if (::dladdr(reinterpret_cast<void*>(ip), &module) != 0 && module.dli_fname != nullptr &&
      module.dli_fname[0] != '\0') {
    name = module.dli_fname;
    if (const auto slash = name.find_last_of('/'); slash != std::string_view::npos) {
      name.remove_prefix(slash + 1);
    }
    const auto base = reinterpret_cast<std::uintptr_t>(module.dli_fbase);
    offset = ip >= base ? ip - base : 0;
  }
  // A path that ends in a slash leaves no name either, and then the absolute address is needed.
  if (name.empty()) offset = ip;
  walk.text += stack_line(name, offset);
  return ++walk.lines == max_stack_lines ? _URC_END_OF_STACK : _URC_NO_REASON;
}

}  // namespace

std::string capture_native_stack() {
  std::lock_guard lock(stack_walk_lock());
  Walk walk;
  _Unwind_Backtrace(visit_frame, &walk);
  return std::move(walk.text);
}

}  // namespace tavrin::crash
