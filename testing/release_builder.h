// Signed releases built in memory for tests, from a tree of files.
//
//   ReleaseBuilder builder(service.objects_url());
//   builder.file("bin/game.exe", pattern_bytes(5'000'000), true).file("data/a.pak", "...");
//   BuiltRelease release = builder.sequence(7).version("1.2.0").build();
//
// A build lays the files out as the release service does: files sorted by
// release path order and cut into groups (packs) of at most files_per_group
// files and, with a pack_payload_limit, of at most that many bytes unless one
// file alone is larger; each group's payload (its files'
// bytes in order) cut into 2 MiB chunks, each a zstd frame stored under the
// SHA-256 of its bytes; one table per group; the index naming the tables in
// ascending hash order and any deltas (zstd against the old file as a raw
// prefix); the root naming the index, signed with an Ed25519 key made from a
// fixed seed; the root's entity tag; the key document.
//
// Hooks break any check on purpose. They run in build order: edit_groups on
// the table records, edit_table_json on each table's text, table_encoder,
// edit_index on the index record (group references already filled in),
// edit_index_json, index_encoder, edit_root on the root record,
// edit_root_body on its text, and edit_signature on the signature text.
// Encoders turn the JSON text into the stored object (zstd_frame with its
// default options unless replaced); references name what they produce, and
// decoded sizes follow the edited text. Nothing is ever written to disk.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/product.h"
#include "core/install/release_index.h"
#include "core/install/signed_root.h"

namespace tavrin::testing {

// How a zstd frame is made; the defaults give an ordinary one-frame object.
struct ZstdOptions {
  int level = 1;
  bool content_size = true;                    // state the decoded size in the frame header
  std::optional<std::uint32_t> dictionary_id;  // name a dictionary in the header
  std::optional<int> window_log;               // force a window this wide
  std::string trailing;                        // bytes appended after the frame
};
std::string zstd_frame(std::string_view data, const ZstdOptions& options = {});

// zstd of `data` with `prefix` as a raw-content prefix (a delta object).
std::string zstd_delta(std::string_view prefix, std::string_view data);

// An Ed25519 signing key made from a 32-byte seed (the same seed, the same key).
class SigningKey {
 public:
  explicit SigningKey(std::uint8_t seed_byte = 7);
  explicit SigningKey(const std::array<std::uint8_t, 32>& seed);

  const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }
  std::string public_key_hex() const;
  // The signature of `message` as 128 lower-case hex digits.
  std::string sign_hex(std::string_view message) const;
  // The key document as the release service serves it.
  std::string key_document(std::string_view key_id = "0123456789abcdef") const;

 private:
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

// "\"sha256-<hex of the body>\"", the root's entity tag.
std::string root_etag(std::string_view body);

struct BuiltFile {
  std::string path;
  std::string content;
  bool executable = false;
};

struct BuiltRelease {
  std::string root_body;
  std::string signature;  // x-tavrin-signature
  std::string etag;
  std::string root_sha256;
  std::string key_document;
  std::string public_key_hex;
  core::install::RawRoot root;
  core::install::RawIndex index;
  std::string index_bytes;
  std::vector<core::install::RawGroup> groups;  // in the index's order
  std::vector<std::string> table_bytes;         // stored tables, in the index's order
  // Every object by the SHA-256 of its stored bytes: index, tables, chunks, deltas.
  std::map<std::string, std::string> objects;
  std::vector<BuiltFile> files;  // the tree, in release path order
};

class ReleaseBuilder {
 public:
  // `objects_url` ends in "/objects/".
  explicit ReleaseBuilder(std::string objects_url);

  ReleaseBuilder& file(std::string path, std::string content, bool executable = false);
  // The file the index names as the executable (default: the first
  // executable file, else the first file).
  ReleaseBuilder& executable(std::string path);
  // A delta that rebuilds `path` from `old_content`.
  ReleaseBuilder& delta(std::string path, std::string old_content);
  ReleaseBuilder& product(core::Product product);
  ReleaseBuilder& target(std::string target);
  ReleaseBuilder& sequence(std::uint64_t sequence);
  ReleaseBuilder& version(std::string version);
  ReleaseBuilder& files_per_group(std::size_t count);
  // A group closes before a file that would take its payload past `bytes`.
  ReleaseBuilder& pack_payload_limit(std::uint64_t bytes);
  ReleaseBuilder& signing_key(SigningKey key);

  ReleaseBuilder& edit_groups(std::function<void(std::vector<core::install::RawGroup>&)> edit);
  ReleaseBuilder& edit_table_json(std::function<void(std::string&)> edit);
  ReleaseBuilder& table_encoder(std::function<std::string(std::string_view json)> encode);
  ReleaseBuilder& edit_index(std::function<void(core::install::RawIndex&)> edit);
  ReleaseBuilder& edit_index_json(std::function<void(std::string&)> edit);
  ReleaseBuilder& index_encoder(std::function<std::string(std::string_view json)> encode);
  ReleaseBuilder& edit_root(std::function<void(core::install::RawRoot&)> edit);
  ReleaseBuilder& edit_root_body(std::function<void(std::string&)> edit);
  ReleaseBuilder& edit_signature(std::function<void(std::string&)> edit);

  BuiltRelease build() const;

  const SigningKey& key() const { return key_; }

 private:
  std::string objects_url_;
  std::vector<BuiltFile> files_;
  std::optional<std::string> executable_;
  std::vector<std::pair<std::string, std::string>> deltas_;
  core::Product product_ = core::Product::Game;
  std::string target_{core::install::windows_target};
  std::uint64_t sequence_ = 1;
  std::string version_ = "1.0.0";
  std::size_t files_per_group_ = 64;
  std::optional<std::uint64_t> pack_payload_limit_;
  SigningKey key_;
  std::function<void(std::vector<core::install::RawGroup>&)> edit_groups_;
  std::function<void(std::string&)> edit_table_json_;
  std::function<std::string(std::string_view)> table_encoder_;
  std::function<void(core::install::RawIndex&)> edit_index_;
  std::function<void(std::string&)> edit_index_json_;
  std::function<std::string(std::string_view)> index_encoder_;
  std::function<void(core::install::RawRoot&)> edit_root_;
  std::function<void(std::string&)> edit_root_body_;
  std::function<void(std::string&)> edit_signature_;
};

// Signs `body` with `key` and returns what the service would serve for it.
struct SignedRoot {
  std::string body;
  std::string signature;
  std::string etag;
};
SignedRoot sign_root(const SigningKey& key, std::string body);

}  // namespace tavrin::testing
