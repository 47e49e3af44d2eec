/*
 * Decides which access token a bug report may go out with and keeps the report token slot filled.
 * A check first tries the session's own token; when too little of its life is left, the answer is
 * a refusal or a request to renew. The caller then runs the blocking renewal, which signs in again
 * and fills the same slot.
 */
#include "launcher/services/report_token_check.h"

#include <algorithm>

namespace tavrin::launcher::services {

bool remember_session_report_token(const core::auth::AccountSession& session, platform::Duration margin,
                                   const platform::MonotonicClock& clock, bugreport::ReportTokenSlot& slot) {
  auto token = core::auth::access_token_if_fresh(session, margin, clock);
  if (!token) return false;
  const platform::Duration elapsed = clock.steady_now() - session.obtained;
  // With 61 s left of 300 s and a 60 s margin, this gives 300 - (239 + 60) = 1 s. The clock is
  // read again after the freshness test, so the clamp keeps a late reading from going negative.
  const platform::Duration life =
      std::max(platform::Duration(session.lifetime) - (elapsed + margin), platform::Duration::zero());
  slot.remember(session.subject, *token, life);
  return true;
}

ReportTokenCheck check_report_token(const ReportTokenSituation& situation,
                                    const platform::MonotonicClock& clock, bugreport::ReportTokenSlot& slot) {
  if (situation.session == nullptr) return TokenRefused{"report-token-sign-in-first"};
  const core::auth::AccountSession& session = *situation.session;
  if (remember_session_report_token(session, report_check_margin, clock, slot)) {
    return TokenReady{session.access_token};
  }
  // Both of these refusals come before the renewal answer, so no renewal is requested while a
  // sign-in or the game is running.
  if (situation.sign_in_running) return TokenRefused{"report-token-busy"};
  if (situation.game_running) return TokenRefused{"report-token-game-running"};
  if (situation.can_renew) return TokenNeedsRenewal{};
  return TokenRefused{"report-token-sign-in-again"};
}

std::expected<core::auth::AccountSession, TokenRefused> renew_report_token(
    const core::auth::AccountsStore& store, const core::auth::AuthClient& client,
    core::auth::RefreshCoordinator& refreshes, const core::StoredAccount& account, platform::Clock& clock,
    bugreport::ReportTokenSlot& slot) {
  auto resumed = core::auth::resume_account(store, client, refreshes, account, clock);
  // Returns before the slot is touched, so a failed renewal leaves its content alone.
  if (!resumed) return std::unexpected(TokenRefused{renew_failed_message});
  core::auth::AccountSession session = std::move(resumed->session);
  const platform::Duration life =
      std::max(platform::Duration(session.lifetime) - platform::Duration(report_check_margin),
               platform::Duration::zero());
  slot.remember(session.subject, session.access_token, life);
  return session;
}

}  // namespace tavrin::launcher::services
