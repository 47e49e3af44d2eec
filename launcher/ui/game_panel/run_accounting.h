// The install telemetry of the game panel's runs: one first installation is
// accounted across all of its runs (a paused run and its resumption are one
// installation), from the run that found nothing installed to the run that
// completes, fails or stages it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/install_errors.h"

namespace tavrin::launcher::ui {

// "release_key_changed", "trust", "manifest", "patch", "service",
// "no_release", and "other" for every other variant.
std::string_view install_error_type(const core::InstallError& error);

struct AccountedAttribute {
  std::string key;
  std::variant<std::string, std::int64_t> value;
};

// A telemetry event to record, with its attributes in order.
struct AccountedEvent {
  std::string name;
  std::vector<AccountedAttribute> attributes;
};

class RunAccounting {
 public:
  enum class End { Failed, Activated, Staged, Paused };

  // At the start of a run; true when this run begins the accounting of a
  // first installation ("game_install_started" is then recorded).
  bool begin_run(bool installed);
  bool active() const { return time_.has_value(); }

  // At the end of a run: adds its duration and bytes when an installation
  // is being accounted and gives the event to record, if any.
  std::optional<AccountedEvent> end_run(std::chrono::nanoseconds duration, std::uint64_t run_bytes, End end,
                                        std::string_view error_type = {}, std::string_view version = {});

 private:
  std::uint64_t bytes_ = 0;
  std::optional<std::chrono::nanoseconds> time_;
};

}  // namespace tavrin::launcher::ui
