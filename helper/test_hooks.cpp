/*
 * Turns environment text into shorter waits and a checkpoint hook. main calls apply_test_hooks
 * before helper_main, because the timings it rewrites are then copied into the helper's context.
 * Each setting is parsed completely before anything is applied, so a bad value leaves the earlier
 * state alone.
 */
#include "helper/test_hooks.h"

#include <charconv>
#include <cstdint>

#include "platform/checkpoint.h"
#include "platform/environment.h"
#include "platform/utf8.h"

namespace tavrin::helper {
namespace {

// from_chars stops at the first character it can't use and still reports success, so the end must
// also be the text's end: "20ms" stops after 20 and is refused.
template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::chrono::milliseconds> parse_millis(std::string_view text) {
  auto value = parse_number<std::uint32_t>(text);
  if (!value) return std::nullopt;
  return std::chrono::milliseconds(*value);
}

}  // namespace

std::optional<HelperTimings> parse_test_timings(std::string_view text, HelperTimings base) {
  const auto first = text.find(',');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find(',', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto exit_wait = parse_millis(text.substr(0, first));
  auto health_wait = parse_millis(text.substr(first + 1, second - first - 1));
  // The last piece keeps any further comma: "5000,600,20,1" leaves "20,1" here, which parse_number
  // refuses.
  auto health_poll = parse_millis(text.substr(second + 1));
  if (!exit_wait || !health_wait || !health_poll) return std::nullopt;
  base.launcher_exit_wait = *exit_wait;
  base.health_wait = *health_wait;
  base.health_poll = *health_poll;
  return base;
}

void apply_test_hooks(HelperTimings& timings) {
  if (const auto text = platform::environment_variable(test_timings_variable)) {
    if (auto parsed = parse_test_timings(*text, timings)) timings = *parsed;
  }
  if (const auto text = platform::environment_variable(test_kill_at_variable)) {
    if (auto parsed = platform::parse_kill_point(*text)) platform::kill_at(std::move(*parsed));
  }
  const auto pause = platform::environment_variable(test_pause_at_variable);
  const auto signal = platform::environment_variable(test_pause_file_variable);
  // A pause point without a signal file is ignored.
  if (pause && signal) {
    if (auto parsed = platform::parse_kill_point(*pause))
      platform::pause_at(std::move(*parsed), platform::path_from_utf8(*signal));
  }
}

}  // namespace tavrin::helper
