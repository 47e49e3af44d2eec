// The JSON records the launcher and the game exchange: the adapter list the
// game prints for --list-adapters (and its cache, adapters.json), the graphics
// report on the game's output, and the messages on the session's pipe.
//
// Readers and writers are pure functions over text; they touch no file, pipe
// or process. Readers take keys in any order, skip keys they do not know and
// refuse a repeated key, a missing required key or a value of the wrong type,
// with a positioned JsonError; they never hand out a partly read record.
// Writers write compact JSON with every key in the order below and cannot fail.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/game/preferences.h"
#include "core/json/json_error.h"
#include "core/json/record.h"

namespace tavrin::core {

// One graphics adapter, as the game names it.
struct Adapter {
  std::string name;
  std::string device_type;
  std::string driver;
  std::string driver_info;
  std::vector<std::string> apis;  // GraphicsApi wire names; case matters

  bool operator==(const Adapter&) const = default;
};

// The whole standard output of the game's --list-adapters run.
struct AdapterReport {
  std::vector<Adapter> adapters;

  bool operator==(const AdapterReport&) const = default;
};

// adapters.json: the report and the game version that produced it.
struct CachedAdapters {
  std::string version;
  AdapterReport report;

  bool operator==(const CachedAdapters&) const = default;
};

// True when the adapter lists the API's wire name, byte for byte.
bool adapter_supports_api(const Adapter& adapter, GraphicsApi api);

// What the running game reports about its graphics; read only.
struct GraphicsReport {
  std::optional<std::string> game_version;
  std::optional<std::string> api;
  std::optional<std::string> requested;
  std::optional<bool> fallback;  // none: the game did not say
  std::string adapter;
  std::string driver;
  std::string driver_info;

  bool operator==(const GraphicsReport&) const = default;
};

// A game output line that starts with this carries a GraphicsReport behind it.
inline constexpr std::string_view graphics_report_prefix = "TAVRIN_GRAPHICS ";

// Pipe requests from the game, told apart by the key "type" ("hello" or
// "get_token"), which may stand anywhere in the object.
struct Hello {
  std::string nonce;  // passed on as sent; the pipe server compares it

  bool operator==(const Hello&) const = default;
};
struct GetToken {
  bool operator==(const GetToken&) const = default;
};
struct Request : std::variant<Hello, GetToken> {
  using variant::variant;
};

// Pipe replies to the game.
enum class IpcErrorCode { InvalidGrant, Unavailable };  // "invalid_grant", "unavailable"
struct TokenReply {
  std::string access_token;
  std::int64_t expires_at = 0;  // Unix seconds

  bool operator==(const TokenReply&) const = default;
};
struct ErrorReply {
  IpcErrorCode code = IpcErrorCode::Unavailable;

  bool operator==(const ErrorReply&) const = default;
};
struct IpcReply : std::variant<TokenReply, ErrorReply> {
  using variant::variant;
};

// ---- Readers and writers

std::string serialize_cached_adapters(const CachedAdapters& cached);
std::expected<CachedAdapters, json::JsonError> parse_cached_adapters(std::string_view text);
std::expected<AdapterReport, json::JsonError> parse_adapter_report(std::string_view text);
// `text` is what follows graphics_report_prefix on the line.
std::expected<GraphicsReport, json::JsonError> parse_graphics_report(std::string_view text);
// One request line; its line feed (and a carriage return) may still be attached.
std::expected<Request, json::JsonError> parse_ipc_request(std::string_view line);
// One compact object without the line feed, which the pipe server appends.
std::string serialize_ipc_reply(const IpcReply& reply);

// The bindings, for records that embed these.
const json::Record<Adapter>& json_record(json::Tag<Adapter>);
const json::Record<AdapterReport>& json_record(json::Tag<AdapterReport>);
const json::Record<CachedAdapters>& json_record(json::Tag<CachedAdapters>);
const json::Record<GraphicsReport>& json_record(json::Tag<GraphicsReport>);
const json::Record<Hello>& json_record(json::Tag<Hello>);
const json::Record<GetToken>& json_record(json::Tag<GetToken>);
const json::TaggedUnion<Request>& json_union(json::Tag<Request>);
const json::Enum<IpcErrorCode>& json_enum(json::Tag<IpcErrorCode>);
const json::Record<TokenReply>& json_record(json::Tag<TokenReply>);
const json::Record<ErrorReply>& json_record(json::Tag<ErrorReply>);
const json::TaggedUnion<IpcReply>& json_union(json::Tag<IpcReply>);

}  // namespace tavrin::core
