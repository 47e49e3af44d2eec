// The signed release root: the one signed document of a release. Everything
// else (index, group tables, content) is bound to it by size and SHA-256.
//
// parse_signed_root turns a body and its signature text into a VerifiedRoot
// or refuses them with a ManifestError. Its guarantees:
//   - inputs are bounded before any work: the body length first, then the
//     signature text, then the Ed25519 signature over the exact bytes;
//   - no JSON is read before the signature holds, so unauthenticated JSON
//     never reaches a parser;
//   - the record is read strictly: an object (never the positional array
//     form), every key required, none repeated, no other key;
//   - the body and signature are kept exactly as received, to be stored
//     unchanged; nothing is re-serialised.
// A pure function: no files, no network, no clock; callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/base/install_errors.h"
#include "core/base/product.h"
#include "core/install/ed25519.h"
#include "core/json/record.h"
#include "core/net/url.h"

namespace tavrin::core {
// "game" or "launcher"; any other string is an unknown variant.
const json::Enum<Product>& json_enum(json::Tag<Product>);
}  // namespace tavrin::core

namespace tavrin::core::install {

inline constexpr std::uint64_t max_root_bytes = 4096;
inline constexpr std::size_t signature_hex_chars = 128;
// Sequences stay exact in every JSON reader, doubles included.
inline constexpr std::uint64_t sequence_limit = std::uint64_t{1} << 53;
inline constexpr std::uint64_t max_index_bytes = 1024 * 1024;
inline constexpr std::size_t max_version_label_bytes = 128;

// Every caller runs Windows builds; the Linux target exists for the servers.
inline constexpr std::string_view windows_target = "x86_64-pc-windows-msvc";
inline constexpr std::string_view linux_target = "x86_64-unknown-linux-gnu";

struct RawIndexRef {
  std::string sha256;
  std::uint64_t size = 0;
  std::string url;
  bool operator==(const RawIndexRef&) const = default;
};
const json::Record<RawIndexRef>& json_record(json::Tag<RawIndexRef>);

struct RawRoot {
  std::uint64_t format = 0;
  Product product = Product::Game;
  std::string target;
  std::uint64_t sequence = 0;
  std::string version;
  RawIndexRef index;
  bool operator==(const RawRoot&) const = default;
};
const json::Record<RawRoot>& json_record(json::Tag<RawRoot>);

// What a root must match.
struct RootExpectation {
  std::string target;
  std::uint64_t minimum = 0;  // the lowest sequence still accepted
  Product product = Product::Game;
};
RootExpectation root_expectation(Product product, std::string_view target, std::uint64_t minimum);

// Where the release index is and what it must be.
struct IndexLocation {
  std::string sha256;
  Url url;  // its text equals the received text
  std::uint64_t size = 0;
};

struct VerifiedRoot {
  std::string body;         // exactly as received
  std::string signature;    // exactly as received: 128 lower-case hex digits
  std::string root_sha256;  // of the body
  std::uint64_t format = 0;
  Product product = Product::Game;
  std::string target;
  std::uint64_t sequence = 0;
  std::string version;
  RawIndexRef index_ref;  // as received
  IndexLocation index;
};

// 1 to 128 bytes; an ASCII letter or digit first, then letters, digits and
// "+-._".
bool check_version_label(std::string_view label);

std::expected<VerifiedRoot, ManifestError> parse_signed_root(std::string_view body,
                                                             std::string_view signature,
                                                             const Ed25519PublicKey& key,
                                                             const RootExpectation& expectation);

}  // namespace tavrin::core::install
