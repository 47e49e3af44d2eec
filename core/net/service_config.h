// Where the launcher's services live: the records of services.json, their
// strict readers and the built-in defaults, plus the fixed platform name the
// launcher gives the identity service.
//
// Guarantees:
// - The readers take nothing they do not know: an unknown key, a key given
//   twice, a missing required key or an address that does not parse as an
//   absolute URL makes the whole document invalid. No partly read
//   configuration ever comes out.
// - A release feed's manifest_url must be https with a host and without user
//   name, password or fragment, so release roots never travel in the clear.
//   The other addresses are checked by the code that uses them.
// - services.json is read through a 65,536-byte limit: a document that does
//   not end within it is invalid, and nothing after the limit is looked at.
// The system never writes services.json.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/json/json_error.h"
#include "core/json/reader.h"
#include "core/net/url.h"
#include "platform/error.h"

namespace tavrin::core {

// A wire value, the same on every build: the identity service knows this
// client as a Windows one.
inline constexpr std::string_view client_platform = "windows";

// One signed release feed. manifest_url may hold the placeholder {target}
// (spelled %7Btarget%7D once parsed), which release_feed_url fills in.
struct ReleaseFeed {
  Url manifest_url;
  std::optional<std::string> public_key_hex;  // hexadecimal; checked where it is used

  bool operator==(const ReleaseFeed&) const = default;
};

// The OpenID Connect identity service.
struct AuthConfig {
  Url issuer;
  std::string client_id;
  std::string audience;

  bool operator==(const AuthConfig&) const = default;
};

// The built-in identity service: client "tavrin-launcher", audience
// "urn:tavrin:resource:game".
AuthConfig default_auth_config();

// services.json. A default-constructed value is the configuration without any
// file: no server list, no news, no release feeds, the built-in identity service.
struct ServiceConfig {
  std::optional<Url> servers_url;
  std::optional<Url> news_url;
  std::optional<ReleaseFeed> game_release;
  std::optional<ReleaseFeed> launcher_release;
  AuthConfig auth = default_auth_config();

  bool operator==(const ServiceConfig&) const = default;
};

inline constexpr std::uint64_t max_service_config_bytes = 65'536;
inline constexpr std::string_view service_config_file_name = "services.json";

// ---- Readers of one value each, on a reader positioned at the value. Each
// record is an object, or an array holding the values in key order.

// A string parsed as an absolute URL.
std::expected<Url, json::JsonError> read_config_url(json::Reader& in);
// null gives none; keys manifest_url (required) and public_key_hex (string or null).
std::expected<std::optional<ReleaseFeed>, json::JsonError> read_release_feed(json::Reader& in);
// Keys issuer, client_id and audience, all required; null is refused.
std::expected<AuthConfig, json::JsonError> read_auth_config(json::Reader& in);

// The whole document, of which only the first max_service_config_bytes count:
// an object with the keys servers_url, news_url, game_release,
// launcher_release and auth (each optional; null means absent, except for
// auth), or an array of four or five values in that order.
std::expected<ServiceConfig, json::JsonError> parse_service_config(std::string_view text);

// Reading services.json from one place. The texts are fixed and carry no cause:
// the player only needs to know which file to look at.
class ServiceConfigError final : public platform::VariantError<ServiceConfigError> {
 public:
  struct Unreadable {};
  struct Invalid {};
  using Variant = std::variant<Unreadable, Invalid>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> ServiceConfigError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// Reads one candidate file: std::nullopt when it does not exist (the caller
// looks at the next place); Unreadable when it exists but cannot be opened;
// Invalid when reading fails or the document is invalid. Never writes.
std::expected<std::optional<ServiceConfig>, ServiceConfigError> read_service_config_file(
    const std::filesystem::path& path);

}  // namespace tavrin::core
