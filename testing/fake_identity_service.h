// A scripted OpenID Connect identity service for sign-in tests, on a
// loopback HTTPS server of its own authority.
//
// It serves what the launcher talks to:
//   GET  /oauth2/authorize             the browser's visit: a redirect back to
//                                      the loopback redirect_uri with a code
//                                      (or a scripted error) and the state;
//   POST /oauth2/device_authorization  a user code, with a scripted answer;
//   POST /oauth2/token                 the device_code, authorization_code
//                                      (with a real PKCE S256 check against
//                                      what authorize saw) and refresh_token
//                                      grants, refresh tokens rotated on request;
//   POST /oauth2/revoke                a chosen status;
//   GET  /oauth2/userinfo              claims for a valid bearer token, else 401.
// Token requests can be answered from a queue of scripted replies instead
// (invalid_grant, invalid_client, a body that is not JSON, 200 with garbage),
// and held back until released to make requests overlap.
//
// Tokens come from mint_jwt: unsigned JSON Web Tokens (the launcher reads the
// id token's claims and does not check signatures), with claims a test can
// change before they are minted. Times come from the clock it is given, so
// a test on a virtual clock gets tokens valid on that clock.
//
// Handlers run on the server's threads; every method may be called from the
// test's thread at any time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/auth_client.h"
#include "core/json/value.h"
#include "core/net/form_urlencoded.h"
#include "core/net/http_client.h"
#include "core/net/service_config.h"
#include "platform/clock.h"
#include "testing/https_server.h"
#include "testing/scripted_browser.h"

namespace tavrin::testing {

// "e30.<payload>.c2ln": base64url of {"alg":"none","typ":"JWT"}, of the
// claims as compact JSON, and of a placeholder signature.
std::string mint_jwt(const core::json::Members& claims);

// Sets `key` in an object's members, replacing its value when present.
void set_claim(core::json::Members& claims, std::string key, core::json::Value value);
void erase_claim(core::json::Members& claims, std::string_view key);

// Who signs in.
struct IdentityAccount {
  std::string sub = "account-7f3a";
  std::optional<std::string> name = "Alice Tester";
  std::optional<std::string> email = "alice@example.org";
};

// What the token endpoint answers to one device-code poll.
enum class DevicePoll { Pending, SlowDown, Denied, Expired, Approve };

// One token request as the service saw it.
struct TokenRequest {
  std::vector<core::FormField> form;
  platform::WallTime received;  // on the service's clock

  std::optional<std::string> field(std::string_view name) const;
};

class FakeIdentityService {
 public:
  inline static const std::string client_id = "tavrin-launcher";
  inline static const std::string audience = "urn:tavrin:resource:game";
  inline static const std::string client_version = "2026.11.11-1+cbd5ab69";

  explicit FakeIdentityService(const platform::WallClock& clock = platform::real_clock());
  // Serves under a certificate of `ca`, e.g. to let several services share
  // one; at `preferred_port` when it is not 0 and free (HttpsServer).
  FakeIdentityService(const platform::WallClock& clock, std::shared_ptr<const TestCa> ca,
                      std::uint16_t preferred_port = 0);
  ~FakeIdentityService();
  FakeIdentityService(const FakeIdentityService&) = delete;
  FakeIdentityService& operator=(const FakeIdentityService&) = delete;

  // "https://127.0.0.1:<port>", the `iss` of the tokens it mints.
  std::string issuer() const;
  core::AuthConfig auth_config() const;
  core::TrustAnchor trust() const;
  // What a sign-in client needs to reach this service.
  core::auth::AuthClientOptions client_options() const;
  HttpsServer& server() { return server_; }

  // ---- What it issues
  void set_account(IdentityAccount account);
  // Runs on the id token's claims (iss, sub, aud, azp, exp, iat, name,
  // email) before each is minted.
  void set_id_claims(std::function<void(core::json::Members&)> adjust);
  // Extra claims of every access token (flag claims, for example).
  void set_access_claims(core::json::Members extra);
  // Extra claims of the userinfo answer (picture, tavrin_flags, ...).
  void set_userinfo_claims(core::json::Members extra);
  // `expires_in` of token answers; nothing leaves it out. 3600 by default.
  void set_expires_in(std::optional<std::uint64_t> seconds);
  // A refresh replaces the refresh token (the old one stops working) and
  // names the new one; without rotation the answer names none.
  void set_rotate_refresh_tokens(bool rotate);
  // A refresh token valid for the current account, as if issued at sign-in.
  std::string issue_refresh_token();
  bool refresh_token_valid(std::string_view token) const;
  // The refresh tokens valid now; `accept_refresh_tokens` makes these valid
  // again (a service that restarts keeps what it issued).
  std::vector<std::string> refresh_tokens() const;
  void accept_refresh_tokens(const std::vector<std::string>& tokens);
  // Runs, on the server's thread and outside its lock, after a request
  // changed the valid refresh tokens (issued, rotated or revoked).
  void on_refresh_tokens_changed(std::function<void()> changed);
  bool access_token_valid(std::string_view token) const;

  // ---- Scripts
  // Replies to the next token requests, in order, instead of the grants.
  void queue_token_reply(Reply reply);
  // Replies to the next device authorization requests instead of the answer.
  void queue_device_authorization_reply(Reply reply);
  // Runs on the device authorization answer before it is sent.
  void set_device_answer(std::function<void(core::json::Members&)> adjust);
  // The answers to device-code polls in order; the last one repeats.
  // By default every poll is approved.
  void script_device_polls(std::vector<DevicePoll> polls);
  // Instead of the script: a device code approves itself once `delay` has
  // passed on the service's clock since it was issued; earlier polls are
  // pending. Nothing goes back to the script.
  void approve_devices_after(platform::Duration delay);
  // The browser's visit ends with this error instead of a code.
  void set_authorize_error(std::optional<std::string> error);
  void set_revoke_status(int status);
  // Token requests wait (after being recorded) until released.
  void hold_token_requests();
  void release_token_requests();
  // Waits up to a few seconds until this many token requests have arrived.
  bool wait_for_token_requests(std::size_t count) const;

  // An OAuth error answer: {"error": code, ...} with the status.
  static Reply oauth_error(int status, std::string code,
                           std::optional<std::string> description = std::nullopt,
                           std::optional<std::string> uri = std::nullopt);

  // ---- What it saw
  std::vector<TokenRequest> token_requests() const;
  std::vector<core::FormField> last_form(std::string_view path) const;
  std::vector<RecordedRequest> requests(std::string_view path) const;

  // ---- The browser
  // Visits the authorization address as a browser would: asks the service,
  // follows its redirect to the loopback listener, and gives the listener's
  // answer. Fails the test when the service does not redirect to 127.0.0.1.
  BrowserAnswer visit_in_browser(std::string_view authorization_url);

 private:
  struct Grant {
    std::string challenge;
    std::string redirect_uri;
  };

  Reply authorize(const RecordedRequest& request);
  Reply device_authorization(const RecordedRequest& request);
  Reply token(const RecordedRequest& request);
  Reply revoke(const RecordedRequest& request);
  Reply userinfo(const RecordedRequest& request);
  // `answer`, then the refresh-token observer when the tokens changed.
  Reply telling_token_changes(const std::function<Reply()>& answer);
  // Under the lock: a token answer for the current account.
  Reply issue_tokens(std::optional<std::string> refresh_token);
  std::string fresh_token(std::string_view prefix);

  const platform::WallClock& clock_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  IdentityAccount account_;
  std::function<void(core::json::Members&)> adjust_id_claims_;
  std::function<void(core::json::Members&)> adjust_device_answer_;
  core::json::Members access_claims_;
  core::json::Members userinfo_claims_;
  std::optional<std::uint64_t> expires_in_ = 3600;
  bool rotate_ = false;
  std::deque<Reply> token_replies_;
  std::deque<Reply> device_replies_;
  std::vector<DevicePoll> device_polls_{DevicePoll::Approve};
  std::size_t device_poll_count_ = 0;
  std::optional<platform::Duration> approve_after_;
  std::optional<std::string> authorize_error_;
  int revoke_status_ = 200;
  bool holding_ = false;
  std::uint64_t counter_ = 0;
  std::map<std::string, Grant> codes_;
  std::map<std::string, platform::WallTime> device_codes_;  // by code: when it was issued
  std::set<std::string, std::less<>> refresh_tokens_;
  std::function<void()> refresh_tokens_changed_;
  std::set<std::string, std::less<>> access_tokens_;
  std::vector<TokenRequest> token_requests_;
  // Last, so it stops (and its handlers end) before the state above goes.
  HttpsServer server_;
};

}  // namespace tavrin::testing
