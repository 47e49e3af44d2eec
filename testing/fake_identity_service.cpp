/*
 * Plays the server side of sign-in from memory: the constructor binds five routes to handlers, and
 * the public setters change the state those handlers read. An authorize visit stores a code with
 * its PKCE challenge, a device authorization stores a device code with its issue time, and the
 * token handler trades either one, or a refresh token, for a fresh set of tokens. Issued access
 * tokens are remembered so that userinfo can recognise them. One mutex guards the scripts, the
 * codes and the tokens, and one condition variable serves both held token requests and tests
 * waiting for requests to arrive.
 */
#include "testing/fake_identity_service.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/auth/base64url.h"
#include "core/auth/pkce.h"
#include "core/json/writer.h"
#include "core/net/url.h"
#include "platform/random.h"

namespace tavrin::testing {
namespace {

using core::FormField;
using core::json::Members;
using core::json::Value;

// Bounds both waits on `changed_`: a held token request goes on by itself after this long, and
// wait_for_token_requests gives up. A test that forgets to release is slowed down, not hung.
constexpr std::chrono::seconds hold_limit{10};
constexpr std::string_view user_code = "WDJB-MJHT";
// This and the interval below are only announced to the client. The token handler does not compare
// a code's age with the lifetime; an expired_token answer comes from a scripted
// DevicePoll::Expired.
constexpr std::uint64_t device_code_lifetime_seconds = 600;
constexpr std::uint64_t device_poll_interval_seconds = 5;

std::string compact(const Value& value) {
  core::json::Writer out;
  out.value(value);
  return std::move(out).finish_text();
}

std::string encode(std::string_view text) {
  return core::auth::base64url_encode(std::as_bytes(std::span(text.data(), text.size())));
}

Reply json_reply(int status, const Members& members) {
  return Reply::with_status(status, compact(Value(members))).header("Content-Type", "application/json");
}

// The first field of that name wins. An absent field gives nullopt, which compares unequal to any
// string, so callers can test `form_field(...) != expected` and refuse a missing field and a wrong
// one alike.
std::optional<std::string> form_field(const std::vector<FormField>& form, std::string_view name) {
  for (const FormField& field : form) {
    if (field.name == name) return field.value;
  }
  return std::nullopt;
}

std::int64_t unix_seconds_of(platform::WallTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

// Nothing random goes in, so equal claims in equal order give the same token text. Tokens differ
// only through their claims.
std::string mint_jwt(const Members& claims) {
  return encode(R"({"alg":"none","typ":"JWT"})") + "." + encode(compact(Value(claims))) + "." + encode("sig");
}

// A replaced claim keeps its place and a new one goes to the end, which shows in the serialized
// JSON. The search stops at the first member with the key.
void set_claim(Members& claims, std::string key, Value value) {
  for (auto& member : claims) {
    if (member.key == key) {
      member.value = std::move(value);
      return;
    }
  }
  claims.push_back({std::move(key), std::move(value)});
}

// Removes every member with the key, and does nothing when there is none.
void erase_claim(Members& claims, std::string_view key) {
  std::erase_if(claims, [&](const core::json::Member& member) { return member.key == key; });
}

std::optional<std::string> TokenRequest::field(std::string_view name) const { return form_field(form, name); }

FakeIdentityService::FakeIdentityService(const platform::WallClock& clock)
    : FakeIdentityService(clock, std::make_shared<const TestCa>()) {}

// The handlers capture `this`, so the object has to stay where it was built. Only token and revoke
// are wrapped in telling_token_changes, because they are the only handlers that can alter the
// valid refresh tokens.
FakeIdentityService::FakeIdentityService(const platform::WallClock& clock, std::shared_ptr<const TestCa> ca,
                                         std::uint16_t preferred_port)
    : clock_(clock), server_(std::move(ca), preferred_port) {
  server_.on(Route::get("/oauth2/authorize"), [this](const RecordedRequest& r) { return authorize(r); });
  server_.on(Route::post("/oauth2/device_authorization"),
             [this](const RecordedRequest& r) { return device_authorization(r); });
  server_.on(Route::post("/oauth2/token"),
             [this](const RecordedRequest& r) { return telling_token_changes([&] { return token(r); }); });
  server_.on(Route::post("/oauth2/revoke"),
             [this](const RecordedRequest& r) { return telling_token_changes([&] { return revoke(r); }); });
  server_.on(Route::get("/oauth2/userinfo"), [this](const RecordedRequest& r) { return userinfo(r); });
}

// Wakes held token handlers before the members go. `server_` is destroyed first and waits for its
// handlers, so without this a held request could stall the teardown for up to `hold_limit`.
FakeIdentityService::~FakeIdentityService() { release_token_requests(); }

std::string FakeIdentityService::issuer() const { return server_.base_url(); }

core::AuthConfig FakeIdentityService::auth_config() const {
  return core::AuthConfig{*core::parse_url(issuer()), client_id, audience};
}

core::TrustAnchor FakeIdentityService::trust() const { return core::TrustAnchor::file(server_.ca_file()); }

core::auth::AuthClientOptions FakeIdentityService::client_options() const {
  return {.client_version = client_version, .trust = trust()};
}

void FakeIdentityService::set_account(IdentityAccount account) {
  std::lock_guard lock(mutex_);
  account_ = std::move(account);
}

// The callback later runs inside issue_tokens with `mutex_` held. It must not call a method of
// this service that locks, since the mutex is not recursive and the call would deadlock. The same
// holds for set_device_answer.
void FakeIdentityService::set_id_claims(std::function<void(Members&)> adjust) {
  std::lock_guard lock(mutex_);
  adjust_id_claims_ = std::move(adjust);
}

// Replaces the whole earlier set of extras. They are applied with set_claim, so an entry such as
// `sub` or `exp` overrides the standard claim instead of appearing twice.
void FakeIdentityService::set_access_claims(Members extra) {
  std::lock_guard lock(mutex_);
  access_claims_ = std::move(extra);
}

void FakeIdentityService::set_userinfo_claims(Members extra) {
  std::lock_guard lock(mutex_);
  userinfo_claims_ = std::move(extra);
}

// With nullopt the answer has no `expires_in`, and the access token's own `exp` falls back to 300
// seconds after `iat`.
void FakeIdentityService::set_expires_in(std::optional<std::uint64_t> seconds) {
  std::lock_guard lock(mutex_);
  expires_in_ = seconds;
}

void FakeIdentityService::set_rotate_refresh_tokens(bool rotate) {
  std::lock_guard lock(mutex_);
  rotate_ = rotate;
}

// Puts the token straight into the valid set. The refresh-token observer is not told, as it hears
// only of changes made while a request is handled; the same goes for accept_refresh_tokens.
std::string FakeIdentityService::issue_refresh_token() {
  std::lock_guard lock(mutex_);
  std::string token = fresh_token("rt");
  refresh_tokens_.insert(token);
  return token;
}

bool FakeIdentityService::refresh_token_valid(std::string_view token) const {
  std::lock_guard lock(mutex_);
  return refresh_tokens_.contains(token);
}

std::vector<std::string> FakeIdentityService::refresh_tokens() const {
  std::lock_guard lock(mutex_);
  return {refresh_tokens_.begin(), refresh_tokens_.end()};
}

void FakeIdentityService::accept_refresh_tokens(const std::vector<std::string>& tokens) {
  std::lock_guard lock(mutex_);
  refresh_tokens_.insert(tokens.begin(), tokens.end());
}

void FakeIdentityService::on_refresh_tokens_changed(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  refresh_tokens_changed_ = std::move(changed);
}

// Compares copies of the whole set, so a rotation counts as a change although the size stays the
// same. The lock is free while `answer` runs, because the handlers take it themselves, and while
// `changed` runs, so the observer may call refresh_tokens(). When requests overlap, two of them
// can notice the same change, so an observer should read the current set and not count calls. It
// runs before the reply is returned to the server.
Reply FakeIdentityService::telling_token_changes(const std::function<Reply()>& answer) {
  const auto valid = [this] {
    std::lock_guard lock(mutex_);
    return std::pair(refresh_tokens_, refresh_tokens_changed_);
  };
  const auto before = valid().first;
  Reply reply = answer();
  const auto [after, changed] = valid();
  if (changed && after != before) changed();
  return reply;
}

bool FakeIdentityService::access_token_valid(std::string_view token) const {
  std::lock_guard lock(mutex_);
  return access_tokens_.contains(token);
}

// A queued reply is used up by one request and comes before every check, even that of the client
// id. The request is still recorded.
void FakeIdentityService::queue_token_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  token_replies_.push_back(std::move(reply));
}

void FakeIdentityService::queue_device_authorization_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  device_replies_.push_back(std::move(reply));
}

void FakeIdentityService::set_device_answer(std::function<void(Members&)> adjust) {
  std::lock_guard lock(mutex_);
  adjust_device_answer_ = std::move(adjust);
}

// Starts again at the first entry. The list needs at least one entry, because its last one is what
// repeats.
void FakeIdentityService::script_device_polls(std::vector<DevicePoll> polls) {
  std::lock_guard lock(mutex_);
  device_polls_ = std::move(polls);
  device_poll_count_ = 0;
}

void FakeIdentityService::approve_devices_after(platform::Duration delay) {
  std::lock_guard lock(mutex_);
  approve_after_ = delay;
}

void FakeIdentityService::set_authorize_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  authorize_error_ = std::move(error);
}

void FakeIdentityService::set_revoke_status(int status) {
  std::lock_guard lock(mutex_);
  revoke_status_ = status;
}

void FakeIdentityService::hold_token_requests() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

// The flag changes under the lock, so a handler about to wait cannot miss it. All waiters are
// woken, since several requests may be held at once.
void FakeIdentityService::release_token_requests() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  changed_.notify_all();
}

// Counts every token request since the service was built, not since this call, so a later wait
// needs the running total. Returns false when the limit passes first.
bool FakeIdentityService::wait_for_token_requests(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, hold_limit, [&] { return token_requests_.size() >= count; });
}

Reply FakeIdentityService::oauth_error(int status, std::string code, std::optional<std::string> description,
                                       std::optional<std::string> uri) {
  Members members{{"error", Value(std::move(code))}};
  if (description) members.push_back({"error_description", Value(std::move(*description))});
  if (uri) members.push_back({"error_uri", Value(std::move(*uri))});
  return json_reply(status, members);
}

std::vector<TokenRequest> FakeIdentityService::token_requests() const {
  std::lock_guard lock(mutex_);
  return token_requests_;
}

std::vector<RecordedRequest> FakeIdentityService::requests(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (RecordedRequest& request : server_.requests()) {
    if (request.path == path) out.push_back(std::move(request));
  }
  return out;
}

// Reads the body only, so a GET such as the authorize visit gives an empty list, just as a path
// never requested does.
std::vector<FormField> FakeIdentityService::last_form(std::string_view path) const {
  const auto seen = requests(path);
  if (seen.empty()) return {};
  return core::parse_form_urlencoded(seen.back().body);
}

// Call with `mutex_` held, as it advances the shared counter. The counter alone keeps values
// distinct, and it runs across all prefixes: a first code starts with "code-1-" and a refresh
// token made next with "rt-2-".
std::string FakeIdentityService::fresh_token(std::string_view prefix) {
  return std::string(prefix) + "-" + std::to_string(++counter_) + "-" +
         platform::random_alphanumeric(12).value();
}

Reply FakeIdentityService::authorize(const RecordedRequest& request) {
  const auto query = core::parse_form_urlencoded(request.query);
  const auto redirect_text = form_field(query, "redirect_uri");
  const auto redirect = redirect_text ? core::parse_url(*redirect_text)
                                      : std::unexpected(core::UrlError(core::UrlError::Invalid{"missing"}));
  const auto state = form_field(query, "state");
  const auto challenge = form_field(query, "code_challenge");
  // Like a real service, a request it cannot trust gets no redirect at all.
  if (!redirect || redirect->scheme() != "http" || redirect->hostname() != "127.0.0.1" ||
      redirect->pathname() != "/callback" || form_field(query, "client_id") != client_id ||
      form_field(query, "response_type") != "code" || form_field(query, "code_challenge_method") != "S256" ||
      !challenge || !state) {
    return Reply::with_status(400, "invalid authorization request");
  }
  std::lock_guard lock(mutex_);
  std::vector<FormField> back;
  if (authorize_error_) {
    back = {{"error", *authorize_error_}, {"state", *state}};
  } else {
    const std::string code = fresh_token("code");
    // Keeps the redirect address as the text that was sent, not as parsed, because the token
    // request has to repeat exactly that text.
    codes_[code] = Grant{*challenge, *redirect_text};
    back = {{"code", code}, {"state", *state}};
  }
  return Reply::redirect(302, *redirect_text + "?" + core::serialize_form_urlencoded(back));
}

Reply FakeIdentityService::device_authorization(const RecordedRequest& request) {
  const auto form = core::parse_form_urlencoded(request.body);
  std::lock_guard lock(mutex_);
  if (!device_replies_.empty()) {
    Reply reply = std::move(device_replies_.front());
    device_replies_.pop_front();
    return reply;
  }
  if (form_field(form, "client_id") != client_id) return oauth_error(401, "invalid_client");
  const std::string device_code = fresh_token("device");
  // The issue time is what approve_devices_after measures from.
  device_codes_.emplace(device_code, clock_.wall_now());
  Members answer{
      {"device_code", Value(device_code)},
      {"user_code", Value(std::string(user_code))},
      {"verification_uri", Value(issuer() + "/device")},
      {"verification_uri_complete", Value(issuer() + "/device?user_code=" + std::string(user_code))},
      {"expires_in", Value::unsigned_integer(device_code_lifetime_seconds)},
      {"interval", Value::unsigned_integer(device_poll_interval_seconds)},
  };
  // Runs last and changes only what the client is told. The code stored above stays as minted, so
  // a changed `device_code` will not be recognised when polled.
  if (adjust_device_answer_) adjust_device_answer_(answer);
  return json_reply(200, answer);
}

// Records the request, waits while requests are held, and then answers from the queue or by grant
// type. The lock is held throughout except during the wait.
Reply FakeIdentityService::token(const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  token_requests_.push_back({core::parse_form_urlencoded(request.body), clock_.wall_now()});
  // A copy, not a reference: the wait below gives up the lock, and another request's push_back may
  // then reallocate the vector.
  const std::vector<FormField> form = token_requests_.back().form;
  // Wakes wait_for_token_requests, which can therefore see a request that is still being held.
  changed_.notify_all();
  // The result is ignored, so a timeout counts as a release. Released requests go on in whatever
  // order they regain the lock, which may differ from their order of arrival.
  changed_.wait_for(lock, hold_limit, [&] { return !holding_; });

  if (!token_replies_.empty()) {
    Reply reply = std::move(token_replies_.front());
    token_replies_.pop_front();
    return reply;
  }
  if (form_field(form, "client_id") != client_id) return oauth_error(401, "invalid_client");
  const std::string grant = form_field(form, "grant_type").value_or("");

  if (grant == "urn:ietf:params:oauth:grant-type:device_code") {
    const auto issued = device_codes_.find(form_field(form, "device_code").value_or(""));
    if (issued == device_codes_.end()) return oauth_error(400, "invalid_grant");
    DevicePoll poll = DevicePoll::Pending;
    if (approve_after_) {
      // The limit is inclusive: with a delay of 3 s, a poll 2 s after issue is pending and one at
      // exactly 3 s is approved.
      if (clock_.wall_now() - issued->second >= *approve_after_) poll = DevicePoll::Approve;
    } else {
      // The index stops at the last entry: for {Pending, Approve} three polls read entries 0, 1
      // and 1. The count is shared by all device codes, not kept for each.
      poll = device_polls_[std::min(device_poll_count_++, device_polls_.size() - 1)];
    }
    switch (poll) {
      case DevicePoll::Pending:
        return oauth_error(400, "authorization_pending");
      case DevicePoll::SlowDown:
        return oauth_error(400, "slow_down");
      case DevicePoll::Denied:
        return oauth_error(400, "access_denied");
      case DevicePoll::Expired:
        return oauth_error(400, "expired_token");
      case DevicePoll::Approve:
        return issue_tokens(fresh_token("rt"));
    }
  }
  if (grant == "authorization_code") {
    const auto found = codes_.find(form_field(form, "code").value_or(""));
    if (found == codes_.end()) return oauth_error(400, "invalid_grant");
    // Copied because the erase below invalidates `found`. The code is gone before the checks run,
    // so an exchange with a wrong verifier or redirect uses it up as well.
    const Grant granted = found->second;
    codes_.erase(found);  // a code is good for one exchange only
    const std::string verifier = form_field(form, "code_verifier").value_or("");
    if (form_field(form, "redirect_uri") != granted.redirect_uri ||
        !core::auth::equal_in_constant_time(core::auth::pkce_challenge(verifier), granted.challenge)) {
      return oauth_error(400, "invalid_grant");
    }
    return issue_tokens(fresh_token("rt"));
  }
  if (grant == "refresh_token") {
    const std::string presented = form_field(form, "refresh_token").value_or("");
    if (!refresh_tokens_.contains(presented)) return oauth_error(400, "invalid_grant");
    // Without rotation the presented token stays valid. With it, the old token is erased here and
    // issue_tokens adds the new one under the same lock, so no other request sees the state in
    // between.
    if (!rotate_) return issue_tokens(std::nullopt);
    refresh_tokens_.erase(presented);
    return issue_tokens(fresh_token("rt"));
  }
  return oauth_error(400, "unsupported_grant_type");
}

// Expects `mutex_` to be held and adds the tokens it hands out to the valid sets. A nullopt
// argument leaves `refresh_token` out of the answer.
Reply FakeIdentityService::issue_tokens(std::optional<std::string> refresh_token) {
  const std::int64_t now = unix_seconds_of(clock_.wall_now());
  // Affects the access token only: set_expires_in(60) gives it `exp` = now + 60, while the id
  // token below keeps now + 3600 unless the claims callback changes it.
  const std::int64_t lifetime = static_cast<std::int64_t>(expires_in_.value_or(300));

  Members access{{"iss", Value(issuer())},
                 {"sub", Value(account_.sub)},
                 {"aud", Value(audience)},
                 {"client_id", Value(client_id)},
                 {"scope", Value("openid profile email offline_access")},
                 {"iat", Value::integer(now)},
                 {"exp", Value::integer(now + lifetime)}};
  for (const auto& member : access_claims_) set_claim(access, member.key, member.value);
  const std::string access_token = mint_jwt(access);
  access_tokens_.insert(access_token);

  Members id{{"iss", Value(issuer())},  {"sub", Value(account_.sub)},        {"aud", Value(client_id)},
             {"azp", Value(client_id)}, {"exp", Value::integer(now + 3600)}, {"iat", Value::integer(now)}};
  if (account_.name) id.push_back({"name", Value(*account_.name)});
  if (account_.email) id.push_back({"email", Value(*account_.email)});
  if (adjust_id_claims_) adjust_id_claims_(id);

  Members answer{{"access_token", Value(access_token)}, {"token_type", Value("Bearer")}};
  if (expires_in_) answer.push_back({"expires_in", Value::unsigned_integer(*expires_in_)});
  if (refresh_token) {
    refresh_tokens_.insert(*refresh_token);
    answer.push_back({"refresh_token", Value(*refresh_token)});
  }
  answer.push_back({"scope", Value("openid profile email offline_access")});
  answer.push_back({"id_token", Value(mint_jwt(id))});
  return json_reply(200, answer);
}

// Tokens are dropped only when the chosen status is 200, so a scripted failure leaves the refresh
// token working. An unknown or missing token gets the same status as a known one.
Reply FakeIdentityService::revoke(const RecordedRequest& request) {
  const auto form = core::parse_form_urlencoded(request.body);
  std::lock_guard lock(mutex_);
  if (revoke_status_ == 200) {
    const auto token = form_field(form, "token");
    if (token) refresh_tokens_.erase(*token);
  }
  return Reply::with_status(revoke_status_);
}

Reply FakeIdentityService::userinfo(const RecordedRequest& request) {
  const std::string authorization = request.header("authorization").value_or("");
  constexpr std::string_view scheme = "Bearer ";
  std::lock_guard lock(mutex_);
  // A token is valid if it was issued here; its claims are not read. The prefix test comes first
  // so that substr runs only on a header long enough for it.
  if (!authorization.starts_with(scheme) || !access_tokens_.contains(authorization.substr(scheme.size()))) {
    return Reply::with_status(401).header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
  }
  Members claims{{"sub", Value(account_.sub)}};
  if (account_.name) claims.push_back({"name", Value(*account_.name)});
  if (account_.email) claims.push_back({"email", Value(*account_.email)});
  for (const auto& member : userinfo_claims_) set_claim(claims, member.key, member.value);
  return json_reply(200, claims);
}

// Reports trouble with ADD_FAILURE and returns, because the fatal gtest assertions cannot be used
// in a function that returns a value. The test goes on, so callers still get an answer to look at.
BrowserAnswer FakeIdentityService::visit_in_browser(std::string_view authorization_url) {
  auto client = core::HttpClient::create({.trust = trust()});
  auto url = core::parse_url(authorization_url);
  if (!client || !url) {
    ADD_FAILURE() << "cannot visit " << authorization_url;
    return {};
  }
  // Relies on the client handing back the 302 itself and not following it, as the redirect is
  // checked before anything is sent to the listener.
  auto response = client->send(core::HttpRequest{.url = *url});
  if (!response) {
    ADD_FAILURE() << "authorize request failed: " << response.error().text();
    return {};
  }
  const auto location = response->header_values("location");
  const auto back = location.empty() ? std::unexpected(core::UrlError(core::UrlError::Invalid{"missing"}))
                                     : core::parse_url(location.front());
  if (response->status() != 302 || !back || back->scheme() != "http" || back->hostname() != "127.0.0.1" ||
      !back->port()) {
    ADD_FAILURE() << "authorize answered " << response->status() << " without a loopback redirect";
    // Passes the status on, so a test can still see, for example, the 400 of a refused
    // authorization request.
    return BrowserAnswer{.status = response->status()};
  }
  return browser_get(*back->port(), back->pathname() + back->search());
}

}  // namespace tavrin::testing
