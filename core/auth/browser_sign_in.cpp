/*
 * Runs a browser sign-in in two steps. The first opens the loopback listener, draws the secrets
 * and builds the address for the browser; the second consumes that object, waits for the code and
 * trades it for a session. The state, verifier and redirect address travel inside the
 * BrowserSignIn, so both steps use the same values.
 */
#include "core/auth/browser_sign_in.h"

#include "core/auth/pkce.h"
#include "core/net/form_urlencoded.h"

namespace tavrin::core::auth {

std::expected<BrowserSignIn, AuthError> begin_browser_sign_in(const AuthClient& client) {
  // Opened first because the redirect address in the query contains the listener's port.
  auto redirect = LoopbackRedirect::open();
  if (!redirect) return std::unexpected(std::move(redirect.error()));
  auto pkce = make_pkce_pair();
  auto state = make_state();
  if (!pkce || !state) return std::unexpected(AuthError::Listen{});

  const FormField query[] = {
      {"response_type", "code"},
      {"client_id", client.client_id()},
      {"state", *state},
      {"code_challenge", pkce->challenge},
      {"code_challenge_method", "S256"},
      {"redirect_uri", redirect->redirect_uri().serialize()},
      {"scope", std::string(sign_in_scopes)},
  };
  // The endpoint was resolved from a bare path, so it has no query of its own.
  std::string url = client.authorization_endpoint().serialize() + "?" + serialize_form_urlencoded(query);
  return BrowserSignIn(std::move(*redirect), std::move(*state), std::move(pkce->verifier), std::move(url));
}

std::expected<AccountSession, AuthError> run_loopback_listener(const AuthClient& client,
                                                               BrowserSignIn sign_in,
                                                               const CancellableClock& clock) {
  auto code = sign_in.redirect_.await_code(sign_in.state_, clock);
  if (!code) return std::unexpected(std::move(code.error()));
  auto token = request_token(client,
                             {{"grant_type", "authorization_code"},
                              {"code", *code},
                              {"redirect_uri", sign_in.redirect_uri().serialize()},
                              {"code_verifier", sign_in.code_verifier_}},
                             clock.stop_token());
  // Checked before the token's own result: an aborted request would otherwise be reported as a
  // request failure, and a token that arrives along with a cancel is dropped.
  if (clock.cancelled()) return std::unexpected(AuthError::TimedOut{});
  if (!token) return std::unexpected(request_error_text(token.error()));
  // Validation gets the clock beneath, since the cancellable one jumps to the latest possible time
  // if a cancel comes now.
  return validate_token_response(client, *token, clock.clock());
}

}  // namespace tavrin::core::auth
