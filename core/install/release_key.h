// The release signing key: the key document the release service publishes,
// its copy on disk (release-key.json) and the choice of the key in use.
//
// A key configured for the feed always wins and makes the file irrelevant.
// Otherwise the key is trusted on first use: the first fetched document is
// kept in release-key.json and never replaced by this code. The launcher's
// own feed runs what it downloads, so it never trusts a fetched key: without
// a configured key it has none.
//
// Guarantees: a key comes out only from 32 bytes that decode to a curve point
// (RFC 8032) and, for a document, only when every field is well formed. Any
// fault is InstallError::Trust; nothing here writes a file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/install_errors.h"
#include "core/base/product.h"
#include "core/install/ed25519.h"
#include "core/json/record.h"

namespace tavrin::core::install {

// Both the served document and release-key.json hold at most this much.
inline constexpr std::uint64_t max_key_document_bytes = 4096;

// The key document; written compact in this order. Unknown keys are ignored.
struct KeyDocument {
  std::string algorithm;       // "ed25519"
  std::string public_key_hex;  // 32 bytes, hex digits of either case
  std::string key_id;          // 16 hex digits; no other role
  bool operator==(const KeyDocument&) const = default;
};
const json::Record<KeyDocument>& json_record(json::Tag<KeyDocument>);

// Hex digits of either case, in pairs; nothing for an odd length or any
// other character.
std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text);

// The key of 64 hex digits (either case) that decode to a curve point.
std::optional<Ed25519PublicKey> decode_public_key_hex(std::string_view text);

// The document's key, when the document is valid: the key decodes from hex to
// 32 bytes that decode to a curve point, key_id is 16 hex digits and algorithm
// is exactly "ed25519".
std::optional<Ed25519PublicKey> key_from_document(const KeyDocument& document);

// A document from its JSON text, or nothing.
std::optional<KeyDocument> parse_key_document(std::string_view text);

// The kept document: nothing when the file is missing; Trust when it cannot
// be opened or read, holds more than 4096 bytes, does not parse or is not a
// valid document.
std::expected<std::optional<KeyDocument>, InstallError> load_cached_release_key(
    const std::filesystem::path& path);

// Where a feed's key comes from: the configured key, or the key cache.
struct KeySource {
  std::optional<std::string> public_key_hex;
  std::optional<std::filesystem::path> key_cache_path;
};

// The key in use for the product's feed (Trust for every fault):
//   - a configured key: decoded from its hex, nothing else consulted;
//   - otherwise, for the launcher: none, so Trust;
//   - otherwise the document in the key cache (none kept is Trust too).
std::expected<Ed25519PublicKey, InstallError> load_release_key(const KeySource& source, Product product);

// SHA-256 of the 32 raw key bytes, the key's name in cached root records.
std::string release_key_sha256(const Ed25519PublicKey& key);

}  // namespace tavrin::core::install
