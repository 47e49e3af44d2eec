// The token slots of the running launcher: the telemetry credentials and
// the bug-report token slot, both process-wide, and the feature-flag
// evaluation events. What the home screen pushes reaches them here.
#pragma once

#include <functional>

#include "launcher/ui/home/home_ports.h"

namespace tavrin::launcher::ui {

class ServiceTokenSlots final : public TokenSlots {
 public:
  // `uploads_enabled` sets the bug-report uploader's enabled flag; empty
  // when the launcher has no uploader.
  explicit ServiceTokenSlots(std::function<void(bool)> uploads_enabled = {},
                             const platform::MonotonicClock& clock = platform::real_clock())
      : uploads_enabled_(std::move(uploads_enabled)), clock_(clock) {}

  void remember(const std::string& subject, const std::string& token, platform::Duration life) override;
  void forget(const std::string& subject) override;
  void set_report_uploads_enabled(bool enabled) override;
  void feature_flag_evaluated(const FlagEvaluation& flag) override;

 private:
  std::function<void(bool)> uploads_enabled_;
  const platform::MonotonicClock& clock_;
};

}  // namespace tavrin::launcher::ui
