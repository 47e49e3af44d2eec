// The access token a bug report is sent with: the GUI side of the report
// token slot (bugreport/report_token.h).
//
// Three places fill the slot: the home screen's session push (a token with
// more than 30 s left), the check made when the player presses Send (more
// than 60 s left), and the renewal that check may ask for. Each stores the
// token with the account it belongs to and a life shortened by its margin,
// so the uploader never starts a request with a token about to expire.
//
// The check never blocks and never fails: it answers with a token, a
// refusal for the report window, or "renew" (the caller then runs
// renew_report_token() off the GUI thread).
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bugreport/report_token.h"
#include "core/auth/accounts.h"
#include "core/auth/tokens.h"
#include "platform/clock.h"

namespace tavrin::launcher::services {

inline constexpr std::chrono::seconds session_push_margin{30};
inline constexpr std::chrono::seconds report_check_margin{60};

// Stores the session's access token in the slot when more than `margin` of
// its lifetime is left, with the life that then remains minus the margin.
// False (and the slot unchanged) otherwise.
bool remember_session_report_token(const core::auth::AccountSession& session, platform::Duration margin,
                                   const platform::MonotonicClock& clock, bugreport::ReportTokenSlot& slot);

// What the home screen holds when the player presses Send.
struct ReportTokenSituation {
  const core::auth::AccountSession* session = nullptr;  // the signed-in account, if any
  bool sign_in_running = false;
  bool game_running = false;  // a live game session of the session's account
  bool can_renew = false;     // an OAuth client and a saved account of the session's subject
};

struct TokenRefused {
  std::string_view message_id;  // a catalogue message without arguments
  bool operator==(const TokenRefused&) const = default;
};
struct TokenReady {
  std::string access_token;  // already stored in the slot
  bool operator==(const TokenReady&) const = default;
};
struct TokenNeedsRenewal {
  bool operator==(const TokenNeedsRenewal&) const = default;
};
using ReportTokenCheck = std::variant<TokenRefused, TokenReady, TokenNeedsRenewal>;

ReportTokenCheck check_report_token(const ReportTokenSituation& situation,
                                    const platform::MonotonicClock& clock, bugreport::ReportTokenSlot& slot);

inline constexpr std::string_view renew_failed_message = "report-token-renew-failed";

// Signs the saved account in again (blocking: run it off the GUI thread) and
// stores the new access token for its lifetime minus 60 s. The new session,
// or renew_failed_message's refusal; the underlying error is dropped.
std::expected<core::auth::AccountSession, TokenRefused> renew_report_token(
    const core::auth::AccountsStore& store, const core::auth::AuthClient& client,
    core::auth::RefreshCoordinator& refreshes, const core::StoredAccount& account, platform::Clock& clock,
    bugreport::ReportTokenSlot& slot);

}  // namespace tavrin::launcher::services
