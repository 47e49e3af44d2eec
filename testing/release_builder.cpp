/*
 * Turns a file tree into a signed release held in memory, working from the bottom up: chunks,
 * tables, deltas, index, root. Each level is named above it by the SHA-256 of its stored bytes, so
 * it must be final before the next one is written. The setters only record input and hooks;
 * build() does all the work on copies and is const, so one builder can build again. Errors from
 * zstd and libsodium become test failures and the build goes on.
 */
#include "testing/release_builder.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "core/base/sha256.h"
#include "core/install/release_key.h"
#include "core/install/release_paths.h"
#include "core/json/record.h"
#include "platform/hex.h"

namespace tavrin::testing {

namespace install = core::install;

namespace {

struct FreeCctx {
  void operator()(ZSTD_CCtx* ctx) const { ZSTD_freeCCtx(ctx); }
};
using Cctx = std::unique_ptr<ZSTD_CCtx, FreeCctx>;

// A rejected value is reported but does not stop the caller, which then compresses with the
// parameter as it was.
void set(ZSTD_CCtx* ctx, ZSTD_cParameter parameter, int value) {
  const std::size_t r = ZSTD_CCtx_setParameter(ctx, parameter, value);
  if (ZSTD_isError(r)) ADD_FAILURE() << "zstd parameter: " << ZSTD_getErrorName(r);
}

std::string compress(ZSTD_CCtx* ctx, std::string_view data) {
  // ZSTD_compressBound() is the worst case for this input size, so one call is enough; the unused
  // tail is cut off afterwards.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t n = ZSTD_compress2(ctx, out.data(), out.size(), data.data(), data.size());
  if (ZSTD_isError(n)) {
    ADD_FAILURE() << "zstd: " << ZSTD_getErrorName(n);
    return {};
  }
  out.resize(n);
  return out;
}

// Rewrites a frame header so that it names a dictionary (the decoder refuses
// the frame before it would look for the dictionary).
std::string with_dictionary_id(std::string frame, std::uint32_t id) {
  // The first 4 bytes are the magic number and byte 4 is the frame header descriptor.
  if (frame.size() < 6) return frame;
  auto descriptor = static_cast<unsigned char>(frame[4]);
  const bool single_segment = (descriptor & 0x20) != 0;
  frame[4] = static_cast<char>(descriptor | 0x03);  // a 4-byte dictionary id follows
  const std::string id_bytes{static_cast<char>(id & 0xFF), static_cast<char>(id >> 8 & 0xFF),
                             static_cast<char>(id >> 16 & 0xFF), static_cast<char>(id >> 24 & 0xFF)};
  // A single-segment frame has no window byte, so the id goes right after the descriptor, at 5;
  // otherwise the window byte sits at 5 and the id follows at 6. The id is little-endian:
  // 0x01020304 is stored as 04 03 02 01.
  frame.insert(single_segment ? 5 : 6, id_bytes);
  return frame;
}

std::string hex(std::span<const std::uint8_t> bytes) { return platform::to_hex_lower(bytes); }

}  // namespace

std::string zstd_frame(std::string_view data, const ZstdOptions& options) {
  Cctx ctx(ZSTD_createCCtx());
  set(ctx.get(), ZSTD_c_compressionLevel, options.level);
  set(ctx.get(), ZSTD_c_contentSizeFlag, options.content_size ? 1 : 0);
  set(ctx.get(), ZSTD_c_checksumFlag, 0);
  if (options.window_log) set(ctx.get(), ZSTD_c_windowLog, *options.window_log);
  std::string frame = compress(ctx.get(), data);
  // The header is rewritten after compression, so the frame claims a dictionary that was never
  // used to make it.
  if (options.dictionary_id) frame = with_dictionary_id(std::move(frame), *options.dictionary_id);
  return frame + options.trailing;
}

std::string zstd_delta(std::string_view prefix, std::string_view data) {
  Cctx ctx(ZSTD_createCCtx());
  // The window should span the old and the new content together, so that matches can reach back
  // into the prefix. For 3000 + 2000 bytes, bit_width(4999) is 13, a window of 8192 bytes. The
  // floor of 1024 matches zstd's smallest window log, 10, and the cap of 27 is the largest a
  // decoder accepts by default.
  const std::uint64_t span = std::max<std::uint64_t>(prefix.size() + data.size(), 1024);
  const int window_log = std::min(27, static_cast<int>(std::bit_width(span - 1)));
  set(ctx.get(), ZSTD_c_compressionLevel, 1);
  set(ctx.get(), ZSTD_c_windowLog, std::max(window_log, 10));
  set(ctx.get(), ZSTD_c_enableLongDistanceMatching, 1);
  // The prefix is referenced, not copied, and counts for the next frame only, so its bytes must
  // stay alive until compress() returns.
  const std::size_t r = ZSTD_CCtx_refPrefix(ctx.get(), prefix.data(), prefix.size());
  if (ZSTD_isError(r)) ADD_FAILURE() << "zstd prefix: " << ZSTD_getErrorName(r);
  return compress(ctx.get(), data);
}

// Fills all 32 seed bytes with the one value and hands over to the other constructor, so equal
// bytes give equal keys.
SigningKey::SigningKey(std::uint8_t seed_byte) {
  std::array<std::uint8_t, 32> seed;
  seed.fill(seed_byte);
  *this = SigningKey(seed);
}

SigningKey::SigningKey(const std::array<std::uint8_t, 32>& seed) {
  // sodium_init() returns 1 when the library is already running, so only a negative result is a
  // failure and each key may call it.
  if (sodium_init() < 0) ADD_FAILURE() << "libsodium cannot start";
  crypto_sign_seed_keypair(public_key_.data(), secret_key_.data(), seed.data());
}

std::string SigningKey::public_key_hex() const { return hex(public_key_); }

std::string SigningKey::sign_hex(std::string_view message) const {
  std::array<std::uint8_t, 64> signature{};
  // The length output is null because an Ed25519 signature always has 64 bytes.
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_key_.data());
  return hex(signature);
}

std::string SigningKey::key_document(std::string_view key_id) const {
  return core::json::to_json(install::KeyDocument{"ed25519", public_key_hex(), std::string(key_id)});
}

// The double quotes belong to the value, as HTTP entity tags are quoted strings.
std::string root_etag(std::string_view body) { return "\"sha256-" + core::sha256_hex(body) + "\""; }

SignedRoot sign_root(const SigningKey& key, std::string body) {
  // The signature and the tag are made before the return moves the body away; both need the full
  // text.
  std::string signature = key.sign_hex(body);
  std::string etag = root_etag(body);
  return {std::move(body), std::move(signature), std::move(etag)};
}

ReleaseBuilder::ReleaseBuilder(std::string objects_url) : objects_url_(std::move(objects_url)) {}

// Files pile up in call order and a repeated path is not merged; build() sorts its own copy.
ReleaseBuilder& ReleaseBuilder::file(std::string path, std::string content, bool executable) {
  files_.push_back({std::move(path), std::move(content), executable});
  return *this;
}
ReleaseBuilder& ReleaseBuilder::executable(std::string path) {
  executable_ = std::move(path);
  return *this;
}
ReleaseBuilder& ReleaseBuilder::delta(std::string path, std::string old_content) {
  deltas_.emplace_back(std::move(path), std::move(old_content));
  return *this;
}
ReleaseBuilder& ReleaseBuilder::product(core::Product product) {
  product_ = product;
  return *this;
}
ReleaseBuilder& ReleaseBuilder::target(std::string target) {
  target_ = std::move(target);
  return *this;
}
ReleaseBuilder& ReleaseBuilder::sequence(std::uint64_t sequence) {
  sequence_ = sequence;
  return *this;
}
ReleaseBuilder& ReleaseBuilder::version(std::string version) {
  version_ = std::move(version);
  return *this;
}
ReleaseBuilder& ReleaseBuilder::files_per_group(std::size_t count) {
  // At least 1, because with 0 the grouping loop in build() would take no file and never advance.
  files_per_group_ = std::max<std::size_t>(count, 1);
  return *this;
}
ReleaseBuilder& ReleaseBuilder::pack_payload_limit(std::uint64_t bytes) {
  pack_payload_limit_ = bytes;
  return *this;
}
ReleaseBuilder& ReleaseBuilder::signing_key(SigningKey key) {
  key_ = std::move(key);
  return *this;
}
// Each hook has one slot, so a second call replaces the first.
ReleaseBuilder& ReleaseBuilder::edit_groups(std::function<void(std::vector<install::RawGroup>&)> edit) {
  edit_groups_ = std::move(edit);
  return *this;
}
ReleaseBuilder& ReleaseBuilder::edit_table_json(std::function<void(std::string&)> edit) {
  edit_table_json_ = std::move(edit);
  return *this;
}
ReleaseBuilder& ReleaseBuilder::edit_index_json(std::function<void(std::string&)> edit) {
  edit_index_json_ = std::move(edit);
  return *this;
}
ReleaseBuilder& ReleaseBuilder::table_encoder(std::function<std::string(std::string_view)> encode) {
  table_encoder_ = std::move(encode);
  return *this;
}
ReleaseBuilder& ReleaseBuilder::edit_index(std::function<void(install::RawIndex&)> edit) {
  edit_index_ = std::move(edit);
  return *this;
}
ReleaseBuilder& ReleaseBuilder::index_encoder(std::function<std::string(std::string_view)> encode) {
  index_encoder_ = std::move(encode);
  return *this;
}
ReleaseBuilder& ReleaseBuilder::edit_root(std::function<void(install::RawRoot&)> edit) {
  edit_root_ = std::move(edit);
  return *this;
}
ReleaseBuilder& ReleaseBuilder::edit_root_body(std::function<void(std::string&)> edit) {
  edit_root_body_ = std::move(edit);
  return *this;
}
ReleaseBuilder& ReleaseBuilder::edit_signature(std::function<void(std::string&)> edit) {
  edit_signature_ = std::move(edit);
  return *this;
}

// The order of steps matters throughout: a hook changes only what is computed after it, and so the
// hashes, sizes and signature made later agree with the edited data.
BuiltRelease ReleaseBuilder::build() const {
  BuiltRelease out;
  out.files = files_;
  // Stable, so files that compare equal keep the order in which they were added.
  std::stable_sort(out.files.begin(), out.files.end(), [](const BuiltFile& a, const BuiltFile& b) {
    return install::compare_release_paths(a.path, b.path) < 0;
  });

  // Groups in path order, each with its payload cut into chunks.
  std::vector<install::RawGroup> groups;
  for (std::size_t first = 0; first < out.files.size();) {
    install::RawGroup group{.format = 1};
    std::string payload;
    std::size_t i = first;
    for (; i < out.files.size() && i - first < files_per_group_; ++i) {
      const BuiltFile& f = out.files[i];
      // The test on i lets the first file in whatever its size, so a group is never empty. With a
      // limit of 100, files of 60, 50 and 150 bytes give three groups: 60 + 50 is over, 50 + 150
      // is over, and the last stands alone.
      if (i > first && pack_payload_limit_ && payload.size() + f.content.size() > *pack_payload_limit_) break;
      group.files.push_back(
          {f.path, payload.size(), f.content.size(), core::sha256_hex(f.content), f.executable});
      payload += f.content;
    }
    first = i;
    group.payload_size = payload.size();
    // 5,000,000 bytes give chunks at 0, 2,097,152 and 4,194,304, the last of 805,696 bytes. An
    // empty payload gives none.
    for (std::uint64_t offset = 0; offset < payload.size(); offset += install::chunk_bytes) {
      const std::string_view piece = std::string_view(payload).substr(offset, install::chunk_bytes);
      std::string stored = zstd_frame(piece);
      const std::string sha = core::sha256_hex(stored);
      group.chunks.push_back({offset, sha, stored.size(), piece.size(), core::sha256_hex(piece)});
      // Equal chunks share a hash, so emplace() keeps one object for them. The move comes last
      // because the record above needs stored.size().
      out.objects.emplace(sha, std::move(stored));
    }
    groups.push_back(std::move(group));
  }
  // The chunks are already stored, so edits here change what the tables say and not the chunk
  // objects.
  if (edit_groups_) edit_groups_(groups);

  struct Table {
    install::GroupRef ref;
    install::RawGroup group;
    std::string stored;
  };
  std::vector<Table> tables;
  for (install::RawGroup& group : groups) {
    std::string json = core::json::to_json(group);
    if (edit_table_json_) edit_table_json_(json);
    std::string stored = table_encoder_ ? table_encoder_(json) : zstd_frame(json);
    // Hash and stored size come from the encoder's output, decoded size from the edited text, and
    // payload size from the edited record.
    install::GroupRef ref{core::sha256_hex(stored), stored.size(), json.size(), group.payload_size};
    out.objects.emplace(ref.sha256, stored);
    tables.push_back({std::move(ref), std::move(group), std::move(stored)});
  }
  // The reference, record and stored bytes of a table are sorted as one, so they stay matched.
  std::stable_sort(tables.begin(), tables.end(),
                   [](const Table& a, const Table& b) { return a.ref.sha256 < b.ref.sha256; });

  install::RawIndex index{.format = 1, .objects_url = objects_url_};
  // An explicit name is taken as it is, without a look at the tree. The default searches the
  // sorted files, so "first" means path order, not the order of the file() calls.
  if (executable_) {
    index.executable = *executable_;
  } else if (!out.files.empty()) {
    const auto it =
        std::find_if(out.files.begin(), out.files.end(), [](const BuiltFile& f) { return f.executable; });
    index.executable = (it != out.files.end() ? *it : out.files.front()).path;
  }
  for (Table& table : tables) {
    // The reference is copied while the record and bytes are moved out, all in the same order, so
    // position i means the same table in all three lists.
    index.groups.push_back(table.ref);
    out.groups.push_back(std::move(table.group));
    out.table_bytes.push_back(std::move(table.stored));
  }
  for (const auto& [path, old_content] : deltas_) {
    const auto it =
        std::find_if(out.files.begin(), out.files.end(), [&](const BuiltFile& f) { return f.path == path; });
    // A path that is not in the tree gets a delta to empty content.
    const std::string_view new_content = it != out.files.end() ? std::string_view(it->content) : "";
    std::string stored = zstd_delta(old_content, new_content);
    install::DeltaRef delta{path, core::sha256_hex(old_content), core::sha256_hex(new_content),
                            core::sha256_hex(stored), stored.size()};
    // Stored before the record is moved into the index, since the key is read from that record.
    out.objects.emplace(delta.delta_object, std::move(stored));
    index.deltas.push_back(std::move(delta));
  }
  if (edit_index_) edit_index_(index);
  std::string index_json = core::json::to_json(index);
  if (edit_index_json_) edit_index_json_(index_json);
  out.index_bytes = index_encoder_ ? index_encoder_(index_json) : zstd_frame(index_json);
  const std::string index_sha = core::sha256_hex(out.index_bytes);
  out.objects.emplace(index_sha, out.index_bytes);
  // Holds the record as edit_index left it; changes by edit_index_json or the encoder show only in
  // index_bytes.
  out.index = std::move(index);

  out.root = install::RawRoot{
      .format = 1,
      .product = product_,
      .target = target_,
      .sequence = sequence_,
      .version = version_,
      .index = {index_sha, out.index_bytes.size(), objects_url_ + index_sha},
  };
  if (edit_root_) edit_root_(out.root);
  out.root_body = core::json::to_json(out.root);
  if (edit_root_body_) edit_root_body_(out.root_body);
  // Signed after the body edits, so an edited body still carries a valid signature; edit_signature
  // is the hook that breaks the match.
  out.signature = key_.sign_hex(out.root_body);
  if (edit_signature_) edit_signature_(out.signature);
  out.etag = root_etag(out.root_body);
  out.root_sha256 = core::sha256_hex(out.root_body);
  out.key_document = key_.key_document();
  out.public_key_hex = key_.public_key_hex();
  return out;
}

}  // namespace tavrin::testing
