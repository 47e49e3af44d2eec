/*
 * Turns the text of services.json into a ServiceConfig or into the first error met.
 * parse_service_config hands a key table and a callback to read_strict_record, which walks the
 * object or array and calls back with a key index; the callback picks the reader for that value,
 * and nested records go through read_strict_record again. One Reader is shared by the whole
 * descent, so a callback must consume exactly its own value before it returns.
 * read_service_config_file puts the file handling in front and reduces the detailed JsonError to
 * Unreadable or Invalid.
 */
#include "core/net/service_config.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "core/json/record.h"
#include "core/net/http_fetch.h"
#include "platform/file_ops.h"

namespace tavrin::core {
namespace {

using json::JsonError;
using json::Kind;
using json::Reader;
using json::Result;

constexpr std::string_view builtin_issuer = "https://id.tavrin.game";
constexpr std::string_view builtin_client_id = "tavrin-launcher";
constexpr std::string_view builtin_audience = "urn:tavrin:resource:game";

// Reads a record whose keys are all known up front and refused otherwise: an
// object with `keys` in any order, or an array of their values in key order.
// `read_field(i)` reads the value of key i. An object must hold the keys in
// `required`; an array must hold at least `min_elements` values.
template <typename ReadField>
Result read_strict_record(Reader& in, std::string_view name, std::span<const std::string_view> keys,
                          std::span<const bool> required, std::size_t min_elements, ReadField&& read_field) {
  // Bit i of `seen` stands for key i. With issuer and client_id read, `seen` is 0b011, bit 2 is
  // clear and audience is returned. The scan follows the key table, so the error names the first
  // gap in table order, whatever the order in the document.
  auto first_missing = [&](std::size_t from, std::uint32_t seen) -> std::optional<std::string_view> {
    for (std::size_t i = from; i < keys.size(); ++i) {
      if (required[i] && !(seen & (1u << i))) return keys[i];
    }
    return std::nullopt;
  };
  auto kind = in.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == Kind::Object) {
    if (auto r = in.begin_object(); !r) return r;
    // One bit per key limits a table to 32 keys; the longest one here has five.
    std::uint32_t seen = 0;
    for (;;) {
      auto key = in.next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      const json::Key k = **key;
      std::size_t i = 0;
      while (i < keys.size() && keys[i] != k.name) ++i;
      if (i == keys.size()) {
        return std::unexpected(in.data_error(k.offset, json::detail::unknown_field_message(k.name, keys)));
      }
      // Tested before the value is read, so a repeated key cannot overwrite what the first one
      // stored.
      if (seen & (1u << i)) {
        return std::unexpected(in.data_error(k.offset, json::detail::duplicate_field_message(k.name)));
      }
      seen |= 1u << i;
      if (auto r = read_field(i); !r) return r;
    }
    if (auto missing = first_missing(0, seen)) {
      // next_key has just consumed the closing brace, so one byte back is the brace itself:
      // {"game_release":{}} reports column 18.
      return std::unexpected(in.data_error(in.offset() - 1, json::detail::missing_field_message(*missing)));
    }
    return {};
  }
  if (*kind == Kind::Array) {
    if (auto r = in.begin_array(); !r) return r;
    // In the array form the position is the key index, so a value can be left out only at the end.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto more = in.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (*more) {
        if (auto r = read_field(i); !r) return r;
        continue;
      }
      const std::size_t close = in.offset() - 1;
      if (auto missing = first_missing(i, 0)) {
        return std::unexpected(in.data_error(close, json::detail::missing_field_message(*missing)));
      }
      // Matters for records without required keys: [null,null,null] ends at i = 3, below the
      // minimum of 4 for ServiceConfig, while four values pass.
      if (i < min_elements) {
        return std::unexpected(in.data_error(close, json::detail::invalid_length_message(name, keys.size())));
      }
      return {};
    }
    // With all keys filled, this call must meet the closing bracket, and it also consumes it so
    // that the caller continues after the array.
    auto more = in.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (*more) {
      return std::unexpected(
          in.data_error(in.offset(), json::detail::invalid_length_message(name, keys.size())));
    }
    return {};
  }
  return std::unexpected(in.invalid_type(in.offset(), "struct " + std::string(name)));
}

// A URL value that may be null.
std::expected<std::optional<Url>, JsonError> read_optional_url(Reader& in) {
  auto kind = in.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == Kind::Null) {
    if (auto r = in.read_null(); !r) return std::unexpected(std::move(r.error()));
    return std::nullopt;
  }
  auto url = read_config_url(in);
  if (!url) return std::unexpected(std::move(url.error()));
  return std::move(*url);
}

}  // namespace

AuthConfig default_auth_config() {
  // Parsed once, on the first call, and copied out to each caller. value() is taken without a
  // check, so the issuer literal must remain an absolute URL.
  static const AuthConfig builtin{parse_url(builtin_issuer).value(), std::string(builtin_client_id),
                                  std::string(builtin_audience)};
  return builtin;
}

std::expected<Url, JsonError> read_config_url(Reader& in) {
  auto kind = in.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  // Taken after the peek and before the string is consumed, so both errors below point at the
  // start of the value.
  const std::size_t at = in.offset();
  if (*kind != Kind::String) return std::unexpected(in.invalid_type(at, "an absolute URL"));
  auto text = in.read_string_view();
  if (!text) return std::unexpected(std::move(text.error()));
  auto url = parse_url(*text);
  if (!url) return std::unexpected(in.data_error(at, "invalid value: string, expected an absolute URL"));
  return std::move(*url);
}

std::expected<std::optional<ReleaseFeed>, JsonError> read_release_feed(Reader& in) {
  auto kind = in.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  // Handled before read_strict_record, which accepts only an object or an array and would refuse
  // null.
  if (*kind == Kind::Null) {
    if (auto r = in.read_null(); !r) return std::unexpected(std::move(r.error()));
    return std::nullopt;
  }
  static constexpr std::array<std::string_view, 2> keys{"manifest_url", "public_key_hex"};
  static constexpr std::array<bool, 2> required{true, false};
  std::optional<Url> manifest_url;
  std::optional<std::string> public_key_hex;
  auto read = read_strict_record(in, "ReleaseFeed", keys, required, 1, [&](std::size_t i) -> Result {
    if (i == 1) return json::read(in, public_key_hex);
    // Called only to bring the reader to the value before `at` is taken; read_config_url peeks
    // again for itself.
    if (auto kind = in.peek(); !kind) return std::unexpected(std::move(kind.error()));
    const std::size_t at = in.offset();
    auto url = read_config_url(in);
    if (!url) return std::unexpected(std::move(url.error()));
    // Stricter than read_config_url, which accepts any absolute URL, http included.
    if (!check_service_url(*url)) {
      return std::unexpected(in.data_error(
          at, "invalid value: URL, expected an https URL without user name, password or fragment"));
    }
    manifest_url = std::move(*url);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  // manifest_url needs no check here: key 0 is required, so success means the callback ran for it
  // and stored a value.
  return ReleaseFeed{std::move(*manifest_url), std::move(public_key_hex)};
}

std::expected<AuthConfig, JsonError> read_auth_config(Reader& in) {
  static constexpr std::array<std::string_view, 3> keys{"issuer", "client_id", "audience"};
  static constexpr std::array<bool, 3> required{true, true, true};
  std::optional<Url> issuer;
  std::string client_id;
  std::string audience;
  auto read = read_strict_record(in, "AuthConfig", keys, required, 3, [&](std::size_t i) -> Result {
    if (i == 1) return json::read(in, client_id);
    if (i == 2) return json::read(in, audience);
    auto url = read_config_url(in);
    if (!url) return std::unexpected(std::move(url.error()));
    issuer = std::move(*url);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return AuthConfig{std::move(*issuer), std::move(client_id), std::move(audience)};
}

std::expected<ServiceConfig, JsonError> parse_service_config(std::string_view text) {
  // Cuts the text before parsing. An object whose last brace is byte 65,536 still parses; with the
  // brace at byte 65,537 the reader meets the end of input too early.
  Reader in(text.substr(0, max_service_config_bytes));
  static constexpr std::array<std::string_view, 5> keys{"servers_url", "news_url", "game_release",
                                                        "launcher_release", "auth"};
  // All false, so {} is valid and leaves the defaults of `config` in place.
  static constexpr std::array<bool, 5> required{};
  ServiceConfig config;
  // The minimum of 4 lets an array stop before auth, which then stays the built-in one.
  auto read = read_strict_record(in, "ServiceConfig", keys, required, 4, [&](std::size_t i) -> Result {
    switch (i) {
      case 0:
      // Both addresses share one reader and `i` picks the target. Null stores an empty optional.
      case 1: {
        auto url = read_optional_url(in);
        if (!url) return std::unexpected(std::move(url.error()));
        (i == 0 ? config.servers_url : config.news_url) = std::move(*url);
        return {};
      }
      case 2:
      case 3: {
        auto feed = read_release_feed(in);
        if (!feed) return std::unexpected(std::move(feed.error()));
        (i == 2 ? config.game_release : config.launcher_release) = std::move(*feed);
        return {};
      }
      // Index 4, auth. It replaces the built-in identity service as a whole: read_auth_config
      // requires all three keys, so the two never mix.
      default: {
        auto auth = read_auth_config(in);
        if (!auth) return std::unexpected(std::move(auth.error()));
        config.auth = std::move(*auth);
        return {};
      }
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  // Refuses anything but white space after the document, as far as the cut text reaches: {} {}
  // fails at column 4.
  if (auto r = in.finish(); !r) return std::unexpected(std::move(r.error()));
  return config;
}

std::string ServiceConfigError::text() const {
  // The visitor needs a handler for each alternative, so a new one fails to compile until it has a
  // text here. debug() has no such guard and would name it "Invalid".
  return std::visit(
      platform::Overloaded{
          [](const Unreadable&) { return "Could not read services.json"; },
          [](const Invalid&) { return "Invalid services.json; existing configuration was preserved"; },
      },
      value_);
}

std::string ServiceConfigError::debug() const { return is<Unreadable>() ? "Unreadable" : "Invalid"; }

std::expected<std::optional<ServiceConfig>, ServiceConfigError> read_service_config_file(
    const std::filesystem::path& path) {
  auto file = platform::File::open(path, {.read = true});
  if (!file) {
    // Only a missing file counts as absent. Any other failure to open is an error, so the caller
    // does not pass over a file that exists.
    if (file.error().kind() == platform::ErrorKind::NotFound) return std::nullopt;
    return std::unexpected(ServiceConfigError::Unreadable{});
  }
  // A folder opens here but not on every platform; it is no file to read.
  if (auto meta = file->metadata(); !meta || meta->is_dir()) {
    return std::unexpected(ServiceConfigError::Unreadable{});
  }
  // Reads no further than the limit: a larger document is invalid anyway.
  std::string text(max_service_config_bytes, '\0');
  std::size_t filled = 0;
  // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full or
  // a read returns 0, the end of the file.
  while (filled < text.size()) {
    auto n = file->read(std::as_writable_bytes(std::span(text.data() + filled, text.size() - filled)));
    // Gives up instead of parsing the part already read.
    if (!n) return std::unexpected(ServiceConfigError::Invalid{});
    if (*n == 0) break;
    filled += *n;
  }
  // Drops the unfilled zero bytes, which would otherwise count as text after the document.
  text.resize(filled);
  auto config = parse_service_config(text);
  if (!config) return std::unexpected(ServiceConfigError::Invalid{});
  return std::move(*config);
}

}  // namespace tavrin::core
