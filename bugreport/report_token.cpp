/*
 * Keeps a token and its expiry together under one mutex, so a reader on another thread gets a
 * matching pair; the free functions forward to a single slot shared by the process.
 */
#include "bugreport/report_token.h"

#include <algorithm>

namespace tavrin::bugreport {

void ReportTokenSlot::remember(std::string_view subject, std::string_view access_token,
                               std::chrono::nanoseconds life) {
  ReportToken token{std::string(subject), std::string(access_token)};
  // A negative life becomes zero: with -5 s the expiry equals now, and the `>=` in current()
  // rejects the token at once.
  const platform::SteadyTime expiry = clock_.steady_now() + std::max(life, std::chrono::nanoseconds::zero());
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
  expiry_ = expiry;
}

std::optional<ReportToken> ReportTokenSlot::current() const {
  const platform::SteadyTime now = clock_.steady_now();
  std::lock_guard lock(mutex_);
  if (!token_ || now >= expiry_) return std::nullopt;
  return token_;
}

void ReportTokenSlot::forget(std::string_view subject) {
  std::lock_guard lock(mutex_);
  // The subject is compared so that a late sign-out of one account leaves a token stored since by
  // another.
  if (token_ && token_->subject == subject) token_.reset();
}

ReportTokenSlot& report_token_slot() {
  static ReportTokenSlot slot;
  return slot;
}

void remember_report_token(std::string_view subject, std::string_view access_token,
                           std::chrono::nanoseconds life) {
  report_token_slot().remember(subject, access_token, life);
}

std::optional<ReportToken> current_report_token() { return report_token_slot().current(); }

void forget_report_token(std::string_view subject) { report_token_slot().forget(subject); }

}  // namespace tavrin::bugreport
