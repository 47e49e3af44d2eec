/*
 * Fetches a release's notes and the server list through the size-capped fetch and checks them
 * before handing them out. The list is read in stages: JSON into raw entries, endpoints into
 * parsed addresses, then the count, and last each entry's id, name and endpoint. The first fault
 * ends the work, so the order of the checks decides which error a list with several faults gives.
 */
#include "core/patch/notes_and_servers.h"

#include <set>
#include <utility>

#include "core/net/http_fetch.h"
#include "core/net/release_http.h"
#include "platform/utf8.h"

namespace tavrin::core::patch {

namespace {

// An entry as the list spells it; the endpoint is parsed afterwards, since a
// parsed Url has no empty state to read into.
struct RawServer {
  std::string id;
  std::string name;
  Availability availability = Availability::Unknown;
  std::optional<std::string> endpoint;
};

const json::Record<RawServer>& json_record(json::Tag<RawServer>) {
  // An absent endpoint and a null one both read as no endpoint. A key not named here refuses the
  // list, so the service can't add one without a change here.
  static const json::Record<RawServer> record{
      .name = "Server",
      .fields = {json::required<&RawServer::id>("id"), json::required<&RawServer::name>("name"),
                 json::required<&RawServer::availability>("availability"),
                 json::optional<&RawServer::endpoint>("endpoint")},
      .unknown_keys = json::UnknownKeys::Refuse,
  };
  return record;
}

std::unexpected<ServiceError> fail(ServiceError error) { return std::unexpected(std::move(error)); }

}  // namespace

const json::Enum<Availability>& json_enum(json::Tag<Availability>) {
  // The names follow the enumerators' order, Online to Unknown; the two must change together.
  static const json::Enum<Availability> e{"Availability", {"online", "maintenance", "offline", "unknown"}};
  return e;
}

std::expected<std::string, ServiceError> fetch_release_notes(const HttpClient& client,
                                                             const Url& manifest_url,
                                                             std::string_view version,
                                                             std::stop_token cancel) {
  const auto url = release_notes_url(manifest_url, version);
  if (!url) return fail(ServiceError::Invalid{});
  auto body = fetch_limited(client, *url, release_notes_cap_bytes, std::move(cancel));
  if (!body) return fail(std::move(body.error()));
  // Nothing is replaced or cut out: one malformed byte refuses the notes.
  if (!platform::is_valid_utf8(*body)) return fail(ServiceError::Invalid{});
  return std::move(*body);
}

std::expected<std::vector<Server>, ServiceError> fetch_server_list(const HttpClient& client,
                                                                   const Url& servers_url,
                                                                   std::stop_token cancel) {
  auto body = fetch_limited(client, servers_url, server_list_cap_bytes, std::move(cancel));
  if (!body) return fail(std::move(body.error()));
  return parse_server_list(*body);
}

std::expected<std::vector<Server>, ServiceError> parse_server_list(std::string_view bytes) {
  auto raw = json::from_json<std::vector<RawServer>>(bytes);
  if (!raw) return fail(ServiceError::Invalid{});
  std::vector<Server> servers;
  servers.reserve(raw->size());
  for (RawServer& entry : *raw) {
    std::optional<Url> endpoint;
    if (entry.endpoint) {
      auto url = parse_url(*entry.endpoint);
      if (!url) return fail(ServiceError::Invalid{});
      endpoint = std::move(*url);
    }
    servers.push_back({std::move(entry.id), std::move(entry.name), entry.availability, std::move(endpoint)});
  }
  // Counted before the entries are checked, so 129 entries with a repeated id give TooLarge and
  // not Invalid. An endpoint that doesn't parse has already ended in Invalid above.
  if (servers.size() > max_servers) return fail(ServiceError::TooLarge{});
  // The views point into the strings of `servers`, which must not change or move while the set is
  // in use.
  std::set<std::string_view> ids;
  for (const Server& server : servers) {
    // Sizes are in bytes, not characters. The insert comes last and yields false for an id seen
    // before.
    if (server.id.empty() || server.id.size() > max_server_id_bytes ||
        server.name.size() > max_server_name_bytes || !ids.insert(server.id).second) {
      return fail(ServiceError::Invalid{});
    }
    if (server.endpoint && (!check_service_url(*server.endpoint) || server.endpoint->query().has_value())) {
      return fail(ServiceError::UnsafeUrl{});
    }
  }
  return servers;
}

}  // namespace tavrin::core::patch
