// The sign-in client: the one handle through which the launcher talks to its
// OAuth 2.0 / OpenID Connect identity service, and what every sign-in
// operation shares (scopes, the extra token-request fields, the reading of
// token and error answers, and their mapping to AuthError).
//
// Guarantees:
// - The issuer must be https with a host and without user name, password or
//   fragment; every endpoint lies at a fixed absolute path on the issuer's
//   scheme, host and port (the issuer's own path, query and fragment are
//   dropped), so no answer of the service can move a request elsewhere.
// - Requests go through one HTTP client: https only, certificates verified,
//   redirects never followed, 10 s to connect and 30 s for the whole request.
//   Answers are read up to 1 MiB; a longer one is unreadable.
// - The launcher is a public client: its client id travels in every form,
//   and there is no client secret.
// An AuthClient is immutable; copies share the HTTP client and may be used
// from any number of threads. Every request blocks: never call from the GUI
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/auth/account_errors.h"
#include "core/net/form_urlencoded.h"
#include "core/net/http_client.h"
#include "core/net/service_config.h"
#include "core/net/url.h"
#include "platform/os_error.h"

namespace tavrin::core::auth {

// Requested, in this order, by the device authorization request and the
// browser's authorization address.
inline constexpr std::string_view sign_in_scopes = "openid profile email offline_access";

inline constexpr std::chrono::seconds auth_connect_timeout{10};
inline constexpr std::chrono::seconds auth_request_timeout{30};
inline constexpr std::uint64_t max_auth_answer_bytes = 1024 * 1024;

// What the client needs beyond the configuration.
struct AuthClientOptions {
  // The launcher's full version with its build suffix ("2026.11.11-1+cbd5ab69"),
  // sent with every token request.
  std::string client_version;
  TrustAnchor trust = TrustAnchor::system_store();
};

class AuthClient {
 public:
  const std::string& client_id() const { return client_id_; }
  // The issuer address as text without trailing "/": what `iss` must say.
  const std::string& issuer() const { return issuer_; }
  // Sent as `resource` with every token request.
  const std::string& audience() const { return audience_; }
  const std::string& client_version() const { return client_version_; }

  const Url& authorization_endpoint() const { return authorization_endpoint_; }
  const Url& token_endpoint() const { return token_endpoint_; }
  const Url& device_authorization_endpoint() const { return device_authorization_endpoint_; }
  const Url& revocation_endpoint() const { return revocation_endpoint_; }
  const Url& userinfo_endpoint() const { return userinfo_endpoint_; }

  const HttpClient& http() const { return http_; }

 private:
  friend std::expected<AuthClient, AuthError> new_auth_client(const AuthConfig& config,
                                                              AuthClientOptions options);
  AuthClient(HttpClient http, Url authorization, Url token, Url device, Url revocation, Url userinfo)
      : http_(std::move(http)),
        authorization_endpoint_(std::move(authorization)),
        token_endpoint_(std::move(token)),
        device_authorization_endpoint_(std::move(device)),
        revocation_endpoint_(std::move(revocation)),
        userinfo_endpoint_(std::move(userinfo)) {}

  HttpClient http_;
  Url authorization_endpoint_;
  Url token_endpoint_;
  Url device_authorization_endpoint_;
  Url revocation_endpoint_;
  Url userinfo_endpoint_;
  std::string issuer_;
  std::string client_id_;
  std::string audience_;
  std::string client_version_;
};

// UnsafeIssuer for an issuer that fails the address rule or whose endpoints
// cannot be formed; Network when the HTTP client cannot be built.
std::expected<AuthClient, AuthError> new_auth_client(const AuthConfig& config, AuthClientOptions options);

// An OAuth error answer (RFC 6749 section 5.2, RFC 8628 section 3.5).
struct OAuthErrorResponse {
  std::string error;
  std::optional<std::string> error_description;
  std::optional<std::string> error_uri;
};

// "code", then ": description" and " (see uri)" for the parts present.
std::string fmt_oauth_error_response(const OAuthErrorResponse& response);

// Why a request to the token or device authorization endpoint failed.
struct RequestFailure {
  struct ErrorAnswer {  // the service answered with an error object
    OAuthErrorResponse response;
  };
  struct NoAnswer {  // connection, TLS, time-out, or reading the answer
    platform::OsError error;
  };
  struct Unreadable {  // neither the expected answer nor an error object
    int status = 0;    // the HTTP status it came with
  };
  std::variant<ErrorAnswer, NoAnswer, Unreadable> value;

  // The error object, when the service sent one.
  const OAuthErrorResponse* service_error() const;
  // A failure worth another try a little later: a time-out, a refused or
  // reset connection, or an unreadable answer with a 5xx status.
  bool is_transient() const;
};

// ErrorAnswer -> Rejected with the reason text; NoAnswer -> Network;
// Unreadable -> Invalid.
AuthError request_error_text(const RequestFailure& failure);

// The standard token answer (RFC 6749 section 5.1) with our `id_token`.
struct TokenResponse {
  std::string access_token;
  std::string token_type;
  std::optional<std::uint64_t> expires_in;  // seconds
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;
  std::optional<std::string> id_token;
};

// Reads a token answer: access_token and token_type required, unknown
// members skipped. Nothing when the text is not such an answer.
std::optional<TokenResponse> parse_token_response(std::string_view body);

// Posts a form to an endpoint of the service and gives the body of a 200
// answer. Any other status is an ErrorAnswer when its body is an error
// object, else Unreadable. A stop requested on `cancel` aborts the request
// where it stands (NoAnswer, of kind Interrupted).
std::expected<std::string, RequestFailure> post_form(const AuthClient& client, const Url& endpoint,
                                                     std::span<const FormField> fields,
                                                     std::stop_token cancel = {});

// A token request: the grant's own fields, then client_id, then the extra
// fields resource, client_version and platform.
std::expected<TokenResponse, RequestFailure> request_token(const AuthClient& client,
                                                           std::vector<FormField> grant_fields,
                                                           std::stop_token cancel = {});

}  // namespace tavrin::core::auth
