// The release index and the group tables: the metadata below the signed root.
//
// Both are stored as one zstd frame and named by the SHA-256 of the stored
// bytes. The root binds the index, the index binds each group table, and each
// table binds its chunks and files, every link by size and SHA-256.
//
// Guarantees:
//   - sizes are bounded before decoding (1 MiB stored, 1 MiB decoded) and the
//     decoder stops at the bound;
//   - documents are read strictly: objects only (never the positional array
//     form), every key required, none repeated, no other key;
//   - a VerifiedIndex or VerifiedGroup exists only when every rule holds; it
//     keeps the stored bytes exactly as received, for writing to disk.
// The checks that need the whole release at once live in object_plan.h.
// Stateless; the table workers call validate_group_table from many threads.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/install_errors.h"
#include "core/install/signed_root.h"
#include "core/json/record.h"
#include "core/net/url.h"

namespace tavrin::core::install {

inline constexpr std::uint64_t max_table_bytes = 1024 * 1024;  // stored and decoded
inline constexpr std::uint64_t max_decoded_index_bytes = 1024 * 1024;
inline constexpr std::size_t max_groups = 4096;
inline constexpr std::size_t max_deltas = 4096;
inline constexpr std::uint64_t max_group_payload_bytes = 1024 * 1024 * 1024;  // 1 GiB
inline constexpr std::uint64_t max_total_decoded_table_bytes = 64 * 1024 * 1024;
inline constexpr std::uint64_t max_total_payload_bytes = std::uint64_t{1} << 40;  // 1 TiB
inline constexpr std::uint64_t max_delta_bytes = (1024 + 8) * 1024 * 1024;        // 1 GiB + 8 MiB
inline constexpr std::size_t max_table_files = 512;
inline constexpr std::size_t max_table_chunks = 512;
inline constexpr std::uint64_t max_file_bytes = 1024 * 1024 * 1024;
inline constexpr std::uint64_t chunk_bytes = 2 * 1024 * 1024;  // every chunk but the last
inline constexpr std::uint64_t max_chunk_stored_bytes = chunk_bytes + 16 * 1024;

struct GroupRef {
  std::string sha256;  // of the stored table
  std::uint64_t size = 0;
  std::uint64_t decoded_size = 0;
  std::uint64_t payload_size = 0;
  bool operator==(const GroupRef&) const = default;
};
const json::Record<GroupRef>& json_record(json::Tag<GroupRef>);

struct DeltaRef {
  std::string path;
  std::string from_sha256;
  std::string to_sha256;
  std::string delta_object;
  std::uint64_t delta_size = 0;
  bool operator==(const DeltaRef&) const = default;
};
const json::Record<DeltaRef>& json_record(json::Tag<DeltaRef>);

struct RawIndex {
  std::uint64_t format = 0;
  std::string executable;
  std::string objects_url;
  std::vector<GroupRef> groups;
  std::vector<DeltaRef> deltas;
  bool operator==(const RawIndex&) const = default;
};
const json::Record<RawIndex>& json_record(json::Tag<RawIndex>);

struct ReleaseFile {
  std::string path;
  std::uint64_t offset = 0;  // in the group payload
  std::uint64_t size = 0;
  std::string sha256;
  bool executable = false;
  bool operator==(const ReleaseFile&) const = default;
};
const json::Record<ReleaseFile>& json_record(json::Tag<ReleaseFile>);

struct ChunkRef {
  std::uint64_t offset = 0;  // of its first decoded byte in the group payload
  std::string sha256;        // of the stored object
  std::uint64_t size = 0;
  std::uint64_t decoded_size = 0;
  std::string decoded_sha256;
  bool operator==(const ChunkRef&) const = default;
};
const json::Record<ChunkRef>& json_record(json::Tag<ChunkRef>);

struct RawGroup {
  std::uint64_t format = 0;
  std::uint64_t payload_size = 0;
  std::vector<ReleaseFile> files;
  std::vector<ChunkRef> chunks;
  bool operator==(const RawGroup&) const = default;
};
const json::Record<RawGroup>& json_record(json::Tag<RawGroup>);

struct VerifiedIndex {
  std::uint64_t format = 0;
  std::string executable;
  Url objects_url;  // ends in "/objects/"
  std::vector<GroupRef> groups;
  std::vector<DeltaRef> deltas;
  std::string bytes;               // stored, exactly as received
  std::uint64_t payload_size = 0;  // of all groups
};

struct VerifiedGroup : RawGroup {
  std::string bytes;           // stored, exactly as received
  std::string decoded_sha256;  // of the decoded table
};

// Component by component, each compared by its bytes; a shorter list sorts
// first. So "a/b" sorts before "a-b".
std::strong_ordering compare_release_paths(std::string_view a, std::string_view b);

// The index bound to the root by size and SHA-256, then parse_release_index.
std::expected<VerifiedIndex, ManifestError> verify_release_index(const VerifiedRoot& root,
                                                                 std::string_view bytes);
// An index without a root (an installed generation's index.zst).
std::expected<VerifiedIndex, ManifestError> parse_release_index(std::string_view bytes);
std::expected<VerifiedGroup, ManifestError> validate_group_table(std::string_view bytes, const GroupRef& ref);
std::expected<void, ManifestError> check_delta_records(const std::vector<DeltaRef>& deltas);

}  // namespace tavrin::core::install
