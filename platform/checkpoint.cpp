/*
 * Lets a test kill or hold the process at one named step. checkpoint() hands the step name to the
 * installed hook, and both hooks ask at_chosen_point() whether this is the chosen passing.
 * kill_at() and pause_at() fill the shared globals first and install the hook last, so a
 * checkpoint that sees the hook also sees its settings.
 */
#include "platform/checkpoint.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/file_ops.h"
#include "platform/process.h"

namespace tavrin::platform {
namespace {

std::atomic<CheckpointHook> installed_hook{nullptr};

using namespace std::chrono_literals;

// Set once, before any checkpoint can pass.
KillPoint chosen_point;
std::filesystem::path pause_signal;

// Only matching steps are counted: for "swap#2" the second "swap" hits, however many other steps
// pass between, and the third counts 3 and goes on.
bool at_chosen_point(std::string_view step) {
  static std::atomic<int> passed{0};
  return step == chosen_point.step && ++passed == chosen_point.passing;
}

void kill_at_checkpoint(std::string_view step) {
  if (at_chosen_point(step)) kill_current_process();
}

void pause_at_checkpoint(std::string_view step) {
  if (!at_chosen_point(step)) return;
  // The opened file is a temporary that ends with this condition, before the wait for its removal
  // begins.
  if (!File::open(pause_signal, {.write = true, .create = true})) return;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (symlink_metadata(pause_signal) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

void set_checkpoint_hook(CheckpointHook hook) { installed_hook.store(hook); }

void checkpoint(std::string_view step) {
  if (CheckpointHook hook = installed_hook.load()) hook(step);
}

std::optional<KillPoint> parse_kill_point(std::string_view text) {
  // Splitting at the last '#' lets a step name hold one: "a#b#2" gives "a#b" and 2.
  const auto hash = text.rfind('#');
  if (hash == std::string_view::npos || hash == 0) return std::nullopt;
  const std::string_view number = text.substr(hash + 1);
  int passing = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), passing);
  // from_chars stops at the first character it cannot use, so "2x" reads as 2 and only the end
  // check refuses it.
  if (number.empty() || error != std::errc() || end != number.data() + number.size() || passing < 1) {
    return std::nullopt;
  }
  return KillPoint{std::string(text.substr(0, hash)), passing};
}

void kill_at(KillPoint point) {
  chosen_point = std::move(point);
  set_checkpoint_hook(kill_at_checkpoint);
}

void pause_at(KillPoint point, std::filesystem::path signal) {
  chosen_point = std::move(point);
  pause_signal = std::move(signal);
  set_checkpoint_hook(pause_at_checkpoint);
}

}  // namespace tavrin::platform
