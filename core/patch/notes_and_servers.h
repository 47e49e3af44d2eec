// Two small fetches for the home screen: a release's patch notes (Markdown)
// and the list of game worlds with the endpoints handed to the game.
//
// Both go through the capped HTTPS fetch (https only, no credentials or
// fragment, 2xx only, no redirects) and never read more than 128 KiB. The
// server list is all or nothing: one bad entry refuses the whole list, and an
// endpoint that is not a plain https address never reaches the game.
// Failures are ServiceError values; nothing is stored or retried here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/install_errors.h"
#include "core/json/record.h"
#include "core/net/http_client.h"
#include "core/net/url.h"

namespace tavrin::core::patch {

inline constexpr std::uint64_t release_notes_cap_bytes = 128 * 1024;
inline constexpr std::uint64_t server_list_cap_bytes = 128 * 1024;
inline constexpr std::size_t max_servers = 128;
inline constexpr std::size_t max_server_id_bytes = 64;
inline constexpr std::size_t max_server_name_bytes = 128;

enum class Availability { Online, Maintenance, Offline, Unknown };
const json::Enum<Availability>& json_enum(json::Tag<Availability>);

struct Server {
  std::string id;    // 1 to 64 bytes, unique in the list
  std::string name;  // at most 128 bytes, may be empty
  Availability availability = Availability::Unknown;
  std::optional<Url> endpoint;  // https with a host; no credentials, query or fragment
  bool operator==(const Server&) const = default;
};

// The notes of `version`: the manifest address less its last two path
// segments, then "releases", the version and "notes.md". Invalid when the
// address cannot take path segments or the body is not UTF-8; the fetch's own
// errors pass unchanged. A stop requested on `cancel` aborts either fetch
// where it stands (Network).
std::expected<std::string, ServiceError> fetch_release_notes(const HttpClient& client,
                                                             const Url& manifest_url,
                                                             std::string_view version,
                                                             std::stop_token cancel = {});

std::expected<std::vector<Server>, ServiceError> fetch_server_list(const HttpClient& client,
                                                                   const Url& servers_url,
                                                                   std::stop_token cancel = {});

// The list in document order. Invalid for a JSON fault (unknown, missing or
// repeated keys, an unknown availability, an endpoint that does not parse),
// a bad id or name, or a repeated id; TooLarge above 128 entries; UnsafeUrl for
// an endpoint that is not plain https.
std::expected<std::vector<Server>, ServiceError> parse_server_list(std::string_view bytes);

}  // namespace tavrin::core::patch
