#include "platform/checkpoint.h"

#include <atomic>
#include <charconv>
#include <utility>

#include "platform/process.h"

namespace tavrin::platform {
namespace {

std::atomic<CheckpointHook> installed_hook{nullptr};

KillPoint kill_point;  // set once, before any checkpoint can pass

void kill_at_checkpoint(std::string_view step) {
  static std::atomic<int> passed{0};
  if (step == kill_point.step && ++passed == kill_point.passing) kill_current_process();
}

}  // namespace

void set_checkpoint_hook(CheckpointHook hook) { installed_hook.store(hook); }

void checkpoint(std::string_view step) {
  if (CheckpointHook hook = installed_hook.load()) hook(step);
}

std::optional<KillPoint> parse_kill_point(std::string_view text) {
  const auto hash = text.rfind('#');
  if (hash == std::string_view::npos || hash == 0) return std::nullopt;
  const std::string_view number = text.substr(hash + 1);
  int passing = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), passing);
  if (number.empty() || error != std::errc() || end != number.data() + number.size() || passing < 1) {
    return std::nullopt;
  }
  return KillPoint{std::string(text.substr(0, hash)), passing};
}

void kill_at(KillPoint point) {
  kill_point = std::move(point);
  set_checkpoint_hook(kill_at_checkpoint);
}

}  // namespace tavrin::platform
