/*
 * Sums time and bytes over the runs of one first installation and turns the sum into an event when
 * it completes or fails. begin_run opens the accounting and end_run adds each run to it; a pause
 * leaves it open for the next run, every other end closes it. time_ doubles as the open mark:
 * while it is empty, end_run does nothing.
 */
#include "launcher/ui/game_panel/run_accounting.h"

#include <limits>

#include "core/base/saturating.h"

namespace tavrin::launcher::ui {

std::string_view install_error_type(const core::InstallError& error) {
  using E = core::InstallError;
  const auto& v = error.value();
  if (std::holds_alternative<E::ReleaseKeyChanged>(v)) return "release_key_changed";
  if (std::holds_alternative<E::Trust>(v)) return "trust";
  if (std::holds_alternative<E::Manifest>(v)) return "manifest";
  if (std::holds_alternative<E::Patch>(v)) return "patch";
  if (std::holds_alternative<E::Service>(v)) return "service";
  if (std::holds_alternative<E::NoRelease>(v)) return "no_release";
  return "other";
}

// A resumed run finds time_ set and returns false, which keeps the earlier sums and prevents a
// second start event.
bool RunAccounting::begin_run(bool installed) {
  if (installed || time_) return false;
  bytes_ = 0;
  time_ = std::chrono::nanoseconds{0};
  return true;
}

namespace {
// Attributes are signed 64-bit, so larger values stop at the maximum instead of turning negative.
std::int64_t capped(std::uint64_t value) {
  constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(value < most ? value : most);
}
}  // namespace

std::optional<AccountedEvent> RunAccounting::end_run(std::chrono::nanoseconds duration,
                                                     std::uint64_t run_bytes, End end,
                                                     std::string_view error_type, std::string_view version) {
  if (!time_) return std::nullopt;
  *time_ += std::max(duration, std::chrono::nanoseconds{0});
  // Saturates, since a wrapped sum would report a tiny download.
  bytes_ = core::saturating_add(bytes_, run_bytes);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(*time_).count();
  std::vector<AccountedAttribute> attributes = {
      {"tavrin.duration_ms", capped(static_cast<std::uint64_t>(millis))},
      {"tavrin.bytes", capped(bytes_)},
  };
  switch (end) {
    case End::Paused:
      // time_ and bytes_ stay as they are for the resumption.
      return std::nullopt;
    case End::Staged:
      time_.reset();
      return std::nullopt;
    case End::Failed:
      time_.reset();
      attributes.push_back({"error.type", std::string(error_type)});
      return AccountedEvent{"game_install_failed", std::move(attributes)};
    case End::Activated:
      time_.reset();
      attributes.push_back({"tavrin.game.version", std::string(version)});
      return AccountedEvent{"game_install_completed", std::move(attributes)};
  }
  return std::nullopt;
}

}  // namespace tavrin::launcher::ui
