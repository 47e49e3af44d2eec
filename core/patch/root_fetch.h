// The only way a release root enters the system from the network, and the
// check of the root kept with an installed generation.
//
// fetch_signed_root asks the release service for one product's signed root
// with a conditional GET and returns it verified. Around that request it keeps
// two files in the product's installation folder:
//   - root-cache.json: the newest accepted root and its signature, so an
//     unchanged root costs one 304 answer and no body;
//   - root-seen.json: the sequence and SHA-256 of recent roots, to catch
//     equivocation (two different roots under one sequence).
// Both are bound to the release key, the manifest address, the product and
// the target; under any other binding they count as absent.
//
// Guarantees:
//   - A root is returned only after its signature holds under the key in use.
//   - Rollback: a root below the caller's minimum, or below the highest
//     sequence this feed has already shown (seen or cached), is refused as
//     SequenceTooOld, so replaying older signed roots cannot move a player
//     back. A cached root below a newer seen one is not offered for a 304.
//   - Every refusal leaves both files, and the key cache, as they were.
//   - Unreadable, oversized, malformed or foreign state files count as absent
//     and are never reported; failing to write them never fails the fetch.
//   - The launcher's own feed needs a configured key: its key is never taken
//     from the service it checks.
// At most two root requests, plus a key-document request when no key is kept
// yet, and one after a signature failure to tell a changed key. Blocks the
// calling thread; holds no state in memory between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/install_errors.h"
#include "core/base/product.h"
#include "core/install/installation.h"
#include "core/install/signed_root.h"
#include "core/json/record.h"
#include "core/net/http_fetch.h"
#include "core/net/release_http.h"

namespace tavrin::core::patch {

inline constexpr std::string_view root_seen_file_name = "root-seen.json";
inline constexpr std::string_view root_cache_file_name = "root-cache.json";
inline constexpr std::uint64_t root_cache_read_bytes = 8192;
inline constexpr std::uint64_t root_seen_read_bytes = 65536;
inline constexpr std::size_t max_seen_roots = 64;

struct SeenRoot {
  std::uint64_t sequence = 0;
  std::string root_sha256;
  bool operator==(const SeenRoot&) const = default;
};
const json::Record<SeenRoot>& json_record(json::Tag<SeenRoot>);

// What both files are bound to.
struct Binding {
  std::string key_sha256;    // of the 32 raw key bytes
  std::string manifest_url;  // the settings' manifest address, byte for byte
  Product product = Product::Game;
  std::string target;
  bool operator==(const Binding&) const = default;
};
const json::Record<Binding>& json_record(json::Tag<Binding>);

// root-seen.json
struct Seen {
  Binding binding;
  std::vector<SeenRoot> roots;  // ascending by sequence, at most 64
  bool operator==(const Seen&) const = default;
};
const json::Record<Seen>& json_record(json::Tag<Seen>);

// root-cache.json
struct Cached {
  std::string key_sha256;
  std::string manifest_url;
  Product product = Product::Game;
  std::string target;
  std::string root;       // the body exactly as received
  std::string signature;  // the x-tavrin-signature text exactly as received
  bool operator==(const Cached&) const = default;
};
const json::Record<Cached>& json_record(json::Tag<Cached>);

// "\"sha256-<root sha256>\"": sent in If-None-Match, expected in ETag.
std::string root_entity_tag(std::string_view root_sha256);

// The current verified root of `product`'s feed. `folder` is the product's
// installation folder; `installed`, when given, the caller's installed root
// (verified under the same key). `key_client` sets up the plain client of the
// key-document fetch.
std::expected<install::VerifiedRoot, InstallError> fetch_signed_root(
    const ReleaseTransport& transport, const ReleaseSettings& settings, Product product,
    const std::filesystem::path& folder, std::uint64_t minimum, const install::VerifiedRoot* installed,
    const BlockingClientOptions& key_client = {});

// The installed generation's stored root (manifest.json and manifest.sig),
// checked without any request under the installation's key: product game,
// the Windows target, and `minimum` (the sequence current.json names).
std::expected<install::VerifiedRoot, InstallError> verify_installed_root(
    const install::Installation& installation, std::string_view manifest, std::string_view signature,
    std::uint64_t minimum);

}  // namespace tavrin::core::patch
