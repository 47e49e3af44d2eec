/*
 * Binds the records, the enum and the two tagged unions to their JSON keys, and gives callers thin
 * readers and writers on top. The json templates reach a binding through the overload of
 * json_record, json_union or json_enum whose Tag argument names the type, so nested types such as
 * the Adapter inside an AdapterReport resolve the same way. A binding is a function-local static:
 * it is built on the first call and then shared by reference. The order of its fields is part of
 * the format, because writers emit keys in that order.
 */
#include "core/game/game_records.h"

#include <algorithm>

namespace tavrin::core {

const json::Record<Adapter>& json_record(json::Tag<Adapter>) {
  static const json::Record<Adapter> record{
      .name = "Adapter",
      .fields = {json::required<&Adapter::name>("name"), json::required<&Adapter::device_type>("device_type"),
                 json::required<&Adapter::driver>("driver"),
                 json::required<&Adapter::driver_info>("driver_info"),
                 json::required<&Adapter::apis>("apis")},
  };
  return record;
}

const json::Record<AdapterReport>& json_record(json::Tag<AdapterReport>) {
  static const json::Record<AdapterReport> record{
      .name = "AdapterReport",
      .fields = {json::required<&AdapterReport::adapters>("adapters")},
  };
  return record;
}

const json::Record<CachedAdapters>& json_record(json::Tag<CachedAdapters>) {
  static const json::Record<CachedAdapters> record{
      .name = "CachedAdapters",
      .fields = {json::required<&CachedAdapters::version>("version"),
                 json::required<&CachedAdapters::report>("report")},
  };
  return record;
}

// An optional field reads a missing key and a null alike as none, while adapter, driver and
// driver_info must be present and be strings.
const json::Record<GraphicsReport>& json_record(json::Tag<GraphicsReport>) {
  using G = GraphicsReport;
  static const json::Record<G> record{
      .name = "GraphicsReport",
      .fields = {json::optional<&G::game_version>("game_version"), json::optional<&G::api>("api"),
                 json::optional<&G::requested>("requested"), json::optional<&G::fallback>("fallback"),
                 json::required<&G::adapter>("adapter"), json::required<&G::driver>("driver"),
                 json::required<&G::driver_info>("driver_info")},
  };
  return record;
}

const json::Record<Hello>& json_record(json::Tag<Hello>) {
  static const json::Record<Hello> record{.name = "Hello",
                                          .fields = {json::required<&Hello::nonce>("nonce")}};
  return record;
}

// With no fields bound, unknown keys of an object are still skipped, but the array form with a
// second element is refused.
const json::Record<GetToken>& json_record(json::Tag<GetToken>) {
  static const json::Record<GetToken> record{.name = "GetToken"};
  return record;
}

// The names pair with the variant's alternatives by position: "hello" is Hello, "get_token" is
// GetToken. Reordering one list without the other would read requests as the wrong type.
const json::TaggedUnion<Request>& json_union(json::Tag<Request>) {
  static const json::TaggedUnion<Request> u{"Request", "type", {"hello", "get_token"}};
  return u;
}

// Names follow the enumerators by position, so InvalidGrant, the first, is written as
// "invalid_grant".
const json::Enum<IpcErrorCode>& json_enum(json::Tag<IpcErrorCode>) {
  static const json::Enum<IpcErrorCode> e{"IpcErrorCode", {"invalid_grant", "unavailable"}};
  return e;
}

const json::Record<TokenReply>& json_record(json::Tag<TokenReply>) {
  static const json::Record<TokenReply> record{
      .name = "TokenReply",
      .fields = {json::required<&TokenReply::access_token>("access_token"),
                 json::required<&TokenReply::expires_at>("expires_at")},
  };
  return record;
}

const json::Record<ErrorReply>& json_record(json::Tag<ErrorReply>) {
  static const json::Record<ErrorReply> record{.name = "ErrorReply",
                                               .fields = {json::required<&ErrorReply::code>("code")}};
  return record;
}

// Same pairing by position as for Request: "token" goes with TokenReply, "error" with ErrorReply.
const json::TaggedUnion<IpcReply>& json_union(json::Tag<IpcReply>) {
  static const json::TaggedUnion<IpcReply> u{"IpcReply", "type", {"token", "error"}};
  return u;
}

// An empty apis list yields false, because the search then ends where it began.
bool adapter_supports_api(const Adapter& adapter, GraphicsApi api) {
  return std::ranges::find(adapter.apis, wire_name(api)) != adapter.apis.end();
}

std::string serialize_cached_adapters(const CachedAdapters& cached) { return json::to_json(cached); }

// Checks the shape alone: the version comes back as stored and is not compared with anything here.
std::expected<CachedAdapters, json::JsonError> parse_cached_adapters(std::string_view text) {
  return json::from_json<CachedAdapters>(text);
}

std::expected<AdapterReport, json::JsonError> parse_adapter_report(std::string_view text) {
  return json::from_json<AdapterReport>(text);
}

std::expected<GraphicsReport, json::JsonError> parse_graphics_report(std::string_view text) {
  return json::from_json<GraphicsReport>(text);
}

// A trailing line feed or carriage return passes as JSON whitespace; a second object on the line
// is refused.
std::expected<Request, json::JsonError> parse_ipc_request(std::string_view line) {
  return json::from_json<Request>(line);
}

std::string serialize_ipc_reply(const IpcReply& reply) { return json::to_json(reply); }

}  // namespace tavrin::core
