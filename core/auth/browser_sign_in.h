// Browser sign-in (the authorization code grant with PKCE for a native app,
// RFC 6749 section 4.1, RFC 7636, RFC 8252 section 7.3): the player signs in
// in the default browser, which the identity service sends back to a
// listener on 127.0.0.1; the code it brings is exchanged for tokens.
//
// Guarantees:
// - Every sign-in has its own state (checked in constant time when the
//   browser returns) and its own PKCE verifier, which never leaves this
//   process except in the code exchange; the authorization address carries
//   only the S256 challenge.
// - Beginning is quick and local: it binds the listener and builds the
//   address, nothing is sent. The caller opens the address in the browser.
// - The listener lives as long as the BrowserSignIn, and no longer than the
//   code's arrival; a sign-in that is dropped unused closes it.
// See loopback.h for how the browser's visit is served.
#pragma once

#include <expected>
#include <string>

#include "core/auth/account_errors.h"
#include "core/auth/auth_client.h"
#include "core/auth/cancellable_clock.h"
#include "core/auth/loopback.h"
#include "core/auth/tokens.h"

namespace tavrin::core::auth {

class BrowserSignIn {
 public:
  // The address the caller opens in the browser.
  const std::string& authorization_url() const { return authorization_url_; }
  // "http://127.0.0.1:{port}/callback".
  const Url& redirect_uri() const { return redirect_.redirect_uri(); }

  // Tests shrink the read and write limit of each browser connection.
  void set_connection_timeout(platform::Duration timeout) { redirect_.set_connection_timeout(timeout); }

 private:
  friend std::expected<BrowserSignIn, AuthError> begin_browser_sign_in(const AuthClient& client);
  friend std::expected<AccountSession, AuthError> run_loopback_listener(const AuthClient& client,
                                                                        BrowserSignIn sign_in,
                                                                        const CancellableClock& clock);
  BrowserSignIn(LoopbackRedirect redirect, std::string state, std::string verifier, std::string url)
      : redirect_(std::move(redirect)),
        state_(std::move(state)),
        code_verifier_(std::move(verifier)),
        authorization_url_(std::move(url)) {}

  LoopbackRedirect redirect_;
  std::string state_;
  std::string code_verifier_;
  std::string authorization_url_;
};

// Binds the listener and builds the authorization address (response_type,
// client_id, state, code_challenge, code_challenge_method, redirect_uri,
// scope). Listen when the listener cannot be opened or no random secret can
// be drawn.
std::expected<BrowserSignIn, AuthError> begin_browser_sign_in(const AuthClient& client);

// Waits for the browser (up to 900 s), answers it, exchanges the code and
// validates the tokens. TimedOut on the deadline or a cancel (a cancel during
// the code exchange aborts its request at once); Denied,
// Rejected or Invalid as the callback says; then the exchange's Network,
// Rejected or Invalid.
std::expected<AccountSession, AuthError> run_loopback_listener(const AuthClient& client,
                                                               BrowserSignIn sign_in,
                                                               const CancellableClock& clock);

}  // namespace tavrin::core::auth
