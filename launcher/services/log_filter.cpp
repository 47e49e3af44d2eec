/*
 * Turns a comma-separated list into directives sorted by target length and answers each event from
 * them. Parsing gives up on the whole list at the first bad item, and the entry points for a raw
 * value and for the environment turn that into the default filter. The lookup stops at the first
 * match, so it relies on the sort at the end of parsing.
 */
#include "launcher/services/log_filter.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/environment.h"
#include "platform/utf8.h"

namespace tavrin::launcher::services {
namespace {

using core::LevelFilter;

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<LevelFilter> parse_level(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> names{{
      {"trace", LevelFilter::Trace},
      {"debug", LevelFilter::Debug},
      {"info", LevelFilter::Info},
      {"warn", LevelFilter::Warn},
      {"error", LevelFilter::Error},
      {"off", LevelFilter::Off},
  }};
  for (const auto& [name, level] : names) {
    // Only the input is lowered, as the names are lower case already, and by hand, so no locale
    // plays a part. Lengths must match too: "warning" is not "warn".
    if (std::ranges::equal(text, name, [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        })) {
      return level;
    }
  }
  return std::nullopt;
}

// Module paths and dotted telemetry names.
bool is_target(std::string_view text) {
  // all_of is true for empty text, so that needs its own check, which turns down "=info".
  // Brackets, braces and inner spaces fail the character test.
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '.' || c == '-';
  });
}

}  // namespace

LogFilter::LogFilter() : directives_{{std::string(), LevelFilter::Info}} {}

LogFilter::LogFilter(std::vector<Directive> directives) : directives_(std::move(directives)) {}

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  std::vector<Directive> directives;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = trim(text.substr(0, comma));
    // Empty items are skipped, so a trailing comma does no harm and "," is a valid, empty list.
    if (!item.empty()) {
      Directive directive;
      // Splits at the first equals sign: "a=b=c" leaves "b=c" as the level, which is refused.
      if (const auto equals = item.find('='); equals != std::string_view::npos) {
        const auto target = trim(item.substr(0, equals));
        const auto level = parse_level(trim(item.substr(equals + 1)));
        if (!is_target(target) || !level) return std::nullopt;
        directive = {std::string(target), *level};
      } else if (const auto level = parse_level(item)) {
        directive = {std::string(), *level};
      } else if (is_target(item)) {
        directive = {std::string(item), LevelFilter::Trace};
      } else {
        return std::nullopt;
      }
      // A later directive for the same target replaces the earlier one.
      std::erase_if(directives, [&](const Directive& d) { return d.target == directive.target; });
      directives.push_back(std::move(directive));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Bare levels have an empty target and end up last, as the fallback. Two different targets of
  // equal length cannot both begin the same event target, so their order does not matter.
  std::ranges::stable_sort(directives, std::ranges::greater{},
                           [](const Directive& d) { return d.target.size(); });
  return LogFilter(std::move(directives));
}

LogFilter LogFilter::from_value(const char* value) {
  // The null check has to come first, since parse() builds a string_view from the pointer.
  if (value == nullptr || !platform::is_valid_utf8(value)) return LogFilter();
  return parse(value).value_or(LogFilter());
}

LogFilter LogFilter::from_environment() {
  const auto value = platform::environment_variable(log_filter_variable);
  return from_value(value ? value->c_str() : nullptr);
}

bool LogFilter::passes(core::Level level, std::string_view target) const {
  for (const auto& directive : directives_) {
    // Every target begins with the empty one, so a bare level matches whatever is left. A match
    // decides even when it refuses; shorter targets are not asked.
    if (target.starts_with(directive.target)) return core::level_passes(directive.level, level);
  }
  return false;
}

LevelFilter LogFilter::max_level() const {
  LevelFilter most = LevelFilter::Off;
  // More verbose levels compare as smaller and Off as the largest, so min finds the most verbose:
  // "error,a=off" gives Error.
  for (const auto& directive : directives_) most = std::min(most, directive.level);
  return most;
}

}  // namespace tavrin::launcher::services
