/*
 * Builds the identity service client and carries its form requests. request_token completes a
 * grant's fields, post_form sends them and sorts the outcome into a body or one of three kinds of
 * failure, and parse_token_response reads the body. The failure keeps enough detail for a caller
 * to ask whether a retry makes sense, before request_error_text reduces it to an AuthError.
 */
#include "core/auth/auth_client.h"

#include "core/auth/account_records.h"
#include "core/json/record.h"
#include "core/net/http_fetch.h"

namespace tavrin::core::auth {
namespace {

// The standard members; `id_token` is read by its own record.
struct StandardTokenFields {
  std::string access_token;
  std::string token_type;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;
};

const json::Record<StandardTokenFields>& json_record(json::Tag<StandardTokenFields>) {
  // Built once, on the first call, and shared by reference afterwards; the language makes that
  // first initialisation thread-safe.
  static const json::Record<StandardTokenFields> record{
      .name = "StandardTokenResponse",
      .fields = {json::required<&StandardTokenFields::access_token>("access_token"),
                 json::required<&StandardTokenFields::token_type>("token_type"),
                 json::optional<&StandardTokenFields::expires_in>("expires_in"),
                 json::optional<&StandardTokenFields::refresh_token>("refresh_token"),
                 json::optional<&StandardTokenFields::scope>("scope")},
      .array_form = false,
  };
  return record;
}

}  // namespace

// Found by argument-dependent lookup, so it lives beside the type.
static const json::Record<OAuthErrorResponse>& json_record(json::Tag<OAuthErrorResponse>) {
  // Only `error` is required. A body without it is no error object, and post_form then reports
  // Unreadable.
  static const json::Record<OAuthErrorResponse> record{
      .name = "ErrorResponse",
      .fields = {json::required<&OAuthErrorResponse::error>("error"),
                 json::optional<&OAuthErrorResponse::error_description>("error_description"),
                 json::optional<&OAuthErrorResponse::error_uri>("error_uri")},
      .array_form = false,
  };
  return record;
}

namespace {

// The order must match the parameters of AuthClient's constructor, since new_auth_client passes
// them by index. All are Url, so a swapped pair would still compile.
const std::string_view endpoint_paths[] = {"/oauth2/authorize", "/oauth2/token",
                                           "/oauth2/device_authorization", "/oauth2/revoke",
                                           "/oauth2/userinfo"};

}  // namespace

std::expected<AuthClient, AuthError> new_auth_client(const AuthConfig& config, AuthClientOptions options) {
  if (!check_service_url(config.issuer)) return std::unexpected(AuthError::UnsafeIssuer{});
  auto http = HttpClient::create({
      .connect_timeout = auth_connect_timeout,
      .total_timeout = auth_request_timeout,
      .trust = std::move(options.trust),
  });
  if (!http) return std::unexpected(AuthError::Network{});

  std::vector<Url> endpoints;
  for (std::string_view path : endpoint_paths) {
    // Each path begins with "/", so it replaces the issuer's own path: an issuer at `/tenant`
    // gives `/oauth2/token`, not `/tenant/oauth2/token`.
    auto endpoint = resolve_reference(config.issuer, path);
    if (!endpoint) return std::unexpected(AuthError::UnsafeIssuer{});
    endpoints.push_back(std::move(*endpoint));
  }
  AuthClient client(std::move(*http), std::move(endpoints[0]), std::move(endpoints[1]),
                    std::move(endpoints[2]), std::move(endpoints[3]), std::move(endpoints[4]));
  // The text fields are filled in after construction, which only this friend function can do. All
  // trailing slashes go, so `/tenant//` ends as `/tenant`.
  client.issuer_ = config.issuer.serialize();
  while (client.issuer_.ends_with('/')) client.issuer_.pop_back();
  client.client_id_ = config.client_id;
  client.audience_ = config.audience;
  client.client_version_ = std::move(options.client_version);
  return client;
}

std::string fmt_oauth_error_response(const OAuthErrorResponse& response) {
  // For example, error "access_denied" with description "No" and address "u" gives "access_denied:
  // No (see u)".
  std::string text = response.error;
  if (response.error_description) text += ": " + *response.error_description;
  if (response.error_uri) text += " (see " + *response.error_uri + ")";
  return text;
}

// The pointer leads into this failure, so it is valid only while the failure lives and its value
// is unchanged. Null for the other two kinds.
const OAuthErrorResponse* RequestFailure::service_error() const {
  const auto* answer = std::get_if<ErrorAnswer>(&value);
  return answer != nullptr ? &answer->response : nullptr;
}

bool RequestFailure::is_transient() const {
  if (const auto* none = std::get_if<NoAnswer>(&value)) {
    // A refused or reset connection comes as Other; a cut answer
    // (UnexpectedEof), a refused address or protocol are not worth a retry.
    const platform::ErrorKind kind = none->error.kind();
    // Interrupted, the kind a cancelled request ends with, is not listed, so a cancelled request
    // is not retried.
    return kind == platform::ErrorKind::TimedOut || kind == platform::ErrorKind::TooSlow ||
           kind == platform::ErrorKind::Other;
  }
  // A 502 with an HTML page counts as transient, a 200 with unusable JSON does not. An error
  // object is never transient here, whatever its status, because ErrorAnswer does not keep the
  // status.
  if (const auto* unreadable = std::get_if<Unreadable>(&value)) return unreadable->status >= 500;
  return false;
}

AuthError request_error_text(const RequestFailure& failure) {
  if (const OAuthErrorResponse* response = failure.service_error()) {
    return AuthError::Rejected{fmt_oauth_error_response(*response)};
  }
  if (std::holds_alternative<RequestFailure::NoAnswer>(failure.value)) return AuthError::Network{};
  return AuthError::Invalid{};
}

std::optional<TokenResponse> parse_token_response(std::string_view body) {
  // The body is parsed twice, first for the standard members and then for `id_token`. If either
  // reading fails there is no result, so a caller never gets a half-filled answer.
  auto standard = json::from_json<StandardTokenFields>(body);
  if (!standard) return std::nullopt;
  auto extension = parse_id_token_fields(body);
  if (!extension) return std::nullopt;
  return TokenResponse{
      .access_token = std::move(standard->access_token),
      .token_type = std::move(standard->token_type),
      .expires_in = standard->expires_in,
      .refresh_token = std::move(standard->refresh_token),
      .scope = std::move(standard->scope),
      .id_token = std::move(extension->id_token),
  };
}

std::expected<std::string, RequestFailure> post_form(const AuthClient& client, const Url& endpoint,
                                                     std::span<const FormField> fields,
                                                     std::stop_token cancel) {
  const HttpRequest request{
      .method = "POST",
      .url = endpoint,
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
      .body = serialize_form_urlencoded(fields),
      .cancel = std::move(cancel),
  };
  auto response = client.http().send(request);
  if (!response)
    return std::unexpected(RequestFailure{RequestFailure::NoAnswer{std::move(response.error())}});
  // Reading one byte past the limit tells a full answer from an overlong one: 1,048,576 bytes
  // pass, while 1,048,577 show that it is too long without reading the rest.
  auto body = read_at_most(*response, max_auth_answer_bytes + 1);
  if (!body) return std::unexpected(RequestFailure{RequestFailure::NoAnswer{std::move(body.error())}});
  // Checked before the status, so an overlong error answer is Unreadable too and keeps its status
  // for is_transient.
  if (body->size() > max_auth_answer_bytes)
    return std::unexpected(RequestFailure{RequestFailure::Unreadable{response->status()}});
  // Other 2xx answers are not successes: a 201 with a token body has no `error` member and ends as
  // Unreadable.
  if (response->status() == 200) return std::move(*body);
  auto error = json::from_json<OAuthErrorResponse>(*body);
  if (!error) return std::unexpected(RequestFailure{RequestFailure::Unreadable{response->status()}});
  return std::unexpected(RequestFailure{RequestFailure::ErrorAnswer{std::move(*error)}});
}

std::expected<TokenResponse, RequestFailure> request_token(const AuthClient& client,
                                                           std::vector<FormField> grant_fields,
                                                           std::stop_token cancel) {
  // The vector is taken by value, so these fields are added to this function's own copy, behind
  // those of the grant.
  grant_fields.push_back({"client_id", client.client_id()});
  grant_fields.push_back({"resource", client.audience()});
  grant_fields.push_back({"client_version", client.client_version()});
  grant_fields.push_back({"platform", std::string(client_platform)});
  auto body = post_form(client, client.token_endpoint(), grant_fields, std::move(cancel));
  if (!body) return std::unexpected(std::move(body.error()));
  auto token = parse_token_response(*body);
  // post_form gives a body only for status 200, so that status is certain here, and the failure is
  // not transient.
  if (!token) return std::unexpected(RequestFailure{RequestFailure::Unreadable{200}});
  return std::move(*token);
}

}  // namespace tavrin::core::auth
