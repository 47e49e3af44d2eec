// Which events the log file takes: the directive list of the TAVRIN_LOG
// variable.
//
// A list is directives separated by commas. A directive is a level (trace,
// debug, info, warn, error or off, in any case), a target (which then passes
// every level for that target), or target=level. A target covers every event
// target that begins with it; the directive with the longest matching target
// decides (the last one given when two name the same target), and a bare
// level applies to every target. An empty list passes nothing. A value that is
// unset, not valid UTF-8 or not a valid list means info for every target.
// Directives on spans or field values are not supported and make the list
// invalid.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events/events.h"

namespace tavrin::launcher::services {

inline constexpr const char* log_filter_variable = "TAVRIN_LOG";

class LogFilter {
 public:
  // Info for every target.
  LogFilter();

  // None when the text is not a valid directive list.
  static std::optional<LogFilter> parse(std::string_view text);
  // From a variable's raw value (nullptr when unset); the default when the
  // value is missing, not UTF-8 or not a valid list.
  static LogFilter from_value(const char* value);
  // From TAVRIN_LOG.
  static LogFilter from_environment();

  bool passes(core::Level level, std::string_view target) const;
  // The most verbose level any directive passes; Off for an empty list.
  core::LevelFilter max_level() const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    core::LevelFilter level;
  };
  explicit LogFilter(std::vector<Directive> directives);

  std::vector<Directive> directives_;  // longest target first
};

}  // namespace tavrin::launcher::services
