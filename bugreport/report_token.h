// The report token slot: the one place the bug-report uploader takes its
// access token from.
//
// The GUI thread writes the signed-in account's access token into the slot
// (with the account's subject and how long the token may still be used); the
// uploader's thread reads it before each request through its token provider.
// An expired token stays in the slot but is no longer handed out. When its
// account signs out or stops being the active one, the home screen empties
// the slot (forget), so a token never outlives its account's sign-in. The
// token is tied to its account: the uploader sends a queued report only
// with a token of the account that wrote it.
//
// Both operations take the slot's lock only to copy the token and compare
// the expiry; they never block otherwise and never fail.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tavrin::bugreport {

// An access token and the account it belongs to.
struct ReportToken {
  std::string subject;
  std::string access_token;
  bool operator==(const ReportToken&) const = default;
};

class ReportTokenSlot {
 public:
  explicit ReportTokenSlot(const platform::MonotonicClock& clock = platform::real_clock()) : clock_(clock) {}

  // Replaces the slot's content: the token expires `life` from now.
  void remember(std::string_view subject, std::string_view access_token, std::chrono::nanoseconds life);
  // The token when one is held and now is before its expiry; at the expiry
  // instant it is already gone.
  std::optional<ReportToken> current() const;
  // Empties the slot when it holds a token of `subject`.
  void forget(std::string_view subject);

 private:
  const platform::MonotonicClock& clock_;
  mutable std::mutex mutex_;
  std::optional<ReportToken> token_;
  platform::SteadyTime expiry_{};
};

// The process-wide slot, on the real monotonic clock.
ReportTokenSlot& report_token_slot();

// remember() and current() of the process-wide slot. current_report_token is
// the token provider the launcher hands to start_bug_report_uploader().
void remember_report_token(std::string_view subject, std::string_view access_token,
                           std::chrono::nanoseconds life);
std::optional<ReportToken> current_report_token();
void forget_report_token(std::string_view subject);

}  // namespace tavrin::bugreport
