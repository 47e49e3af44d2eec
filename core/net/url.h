// URLs as browsers read them (the WHATWG URL Standard), and one RFC 3986
// reference resolution.
//
// `parse_url` runs the standard's basic URL parser (without the setters'
// state override); `Url::serialize` is its serializer. A Url only ever comes
// out of the parser, so serializing it and parsing the result gives the same
// Url: the release rules rely on this when they demand that an address equals
// its own serialization. Domains with non-ASCII characters go through IDNA
// (UTS 46, non-transitional, via ICU); ASCII domains are only lower-cased, as
// browsers do. Invalid UTF-8 in the input reads as U+FFFD.
//
// Null and empty differ where the standard says so: "https://h/?" has an empty
// query, "https://h/#" an empty, present fragment.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace tavrin::core {

class UrlError final : public platform::VariantError<UrlError> {
 public:
  // `reason` is the standard's name of the fatal problem, e.g. "host-missing",
  // "port-out-of-range", "domain-to-ASCII".
  struct Invalid {
    std::string_view reason;
  };
  using Variant = std::variant<Invalid>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> UrlError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// A domain after IDNA: ASCII, lower case.
struct DomainHost {
  std::string name;
  bool operator==(const DomainHost&) const = default;
};
struct Ipv4Host {
  std::uint32_t address;
  bool operator==(const Ipv4Host&) const = default;
};
struct Ipv6Host {
  std::array<std::uint16_t, 8> pieces;
  bool operator==(const Ipv6Host&) const = default;
};
// The host of a non-special URL, percent-encoded, never empty.
struct OpaqueHost {
  std::string text;
  bool operator==(const OpaqueHost&) const = default;
};
// "file:///x" and "sc:///x" have a host, and it is empty.
struct EmptyHost {
  bool operator==(const EmptyHost&) const = default;
};
using Host = std::variant<DomainHost, Ipv4Host, Ipv6Host, OpaqueHost, EmptyHost>;

// "example.com", "192.0.2.1", "[2001:db8::1]", or "" for the empty host.
std::string serialize_host(const Host& host);

class Url {
 public:
  // Lower case, without the ':'.
  const std::string& scheme() const { return scheme_; }
  // Both percent-encoded, possibly empty.
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  const std::optional<Host>& host() const { return host_; }
  // Never the scheme's default port: "https://h:443/" has none.
  std::optional<std::uint16_t> port() const { return port_; }
  // An opaque path belongs to URLs such as "mailto:x" that have no '/'
  // after the scheme; every other URL has a list of segments.
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  // The segments, percent-encoded; empty for an opaque path.
  const std::vector<std::string>& path_segments() const { return segments_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // http, https, ws, wss, ftp and file.
  bool is_special() const;

  // The standard's serialization, which browsers call href.
  std::string serialize() const;

  // The standard's URL API views of the components.
  std::string origin() const;     // "https://h:8443", or "null" for an opaque origin
  std::string hostname() const;   // the serialized host, or ""
  std::string host_port() const;  // hostname, then ":" and the port when there is one
  std::string pathname() const;   // "/a/b", or the opaque path
  std::string search() const;     // "?q", or "" for a null or empty query
  std::string hash() const;       // "#f", or "" for a null or empty fragment

  bool operator==(const Url&) const = default;

 private:
  friend class UrlParser;
  Url() = default;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> segments_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input`, relative to `base` when one is given.
std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

// Resolves an absolute-path reference ("/oauth2/token", optionally with a
// query and fragment) against `base` as RFC 3986 section 5 does: scheme and
// authority come from the base; path, query and fragment from the reference
// alone, so the base's own path, query and fragment are all dropped. Any other
// kind of reference is refused, as is one holding a tab or line break and any
// whose result would leave the base's scheme, host and port.
std::expected<Url, UrlError> resolve_reference(const Url& base, std::string_view reference);

}  // namespace tavrin::core
