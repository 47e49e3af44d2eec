/*
 * Passes an account's token to telemetry and to bug reports, and drops it from both by subject.
 */
#include "launcher/ui/home/service_token_slots.h"

#include "bugreport/report_token.h"
#include "launcher/services/product_events.h"
#include "launcher/services/telemetry_gateway.h"

namespace tavrin::launcher::ui {

void ServiceTokenSlots::remember(const std::string& subject, const std::string& token,
                                 platform::Duration life) {
  // Telemetry gets a deadline on the steady clock, which changes to the wall clock do not move,
  // while the bug-report slot gets the life itself.
  services::telemetry_auth().set_cached_token(subject, token, clock_.steady_now() + life);
  services::emit_event();  // events that waited for a token go out now
  bugreport::remember_report_token(subject, token, life);
}

void ServiceTokenSlots::forget(const std::string& subject) {
  services::telemetry_auth().forget_account(subject);
  bugreport::forget_report_token(subject);
}

void ServiceTokenSlots::set_report_uploads_enabled(bool enabled) {
  // Calling an empty std::function would throw, so without an uploader this does nothing.
  if (uploads_enabled_) uploads_enabled_(enabled);
}

void ServiceTokenSlots::feature_flag_evaluated(const FlagEvaluation& flag) {
  services::emit_feature_flag_event({flag.key, flag.variant, flag.enabled});
}

}  // namespace tavrin::launcher::ui
