/*
 * Turns the compressed bytes of a release index and of its group tables into checked structures,
 * or returns the first error found. Both take the same path: a size check, a bounded zstd decode,
 * a check of the JSON's general shape, a strict read into a record, then checks of ranges, order
 * and coverage. The index must come first, since each table is checked against the reference the
 * index holds for it. What spans several tables, such as a path listed in two of them, is not
 * checked here. Only the record descriptions are kept between calls.
 */
#include "core/install/release_index.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/sha256.h"
#include "core/base/zstd_frame.h"
#include "core/install/release_paths.h"
#include "core/json/reader.h"

namespace tavrin::core::install {

namespace {

using Fail = std::unexpected<ManifestError>;

Fail invalid(std::string_view what, std::string_view reason) {
  return Fail(ManifestError::Invalid{what, reason});
}

constexpr std::string_view lower_hex_reason = "expected 64 lowercase hex characters";
constexpr std::string_view out_of_range = "integer out of range";

// Keys of one object compared one by one; past this many, through a set.
constexpr std::size_t keys_compared_in_turn = 16;

bool skip_unique(json::Reader& reader);

// The members of the object that comes next, `value` reading each one's
// value (true to go on); false on a reading error or a repeated key.
template <typename ReadValue>
bool walk_members(json::Reader& reader, ReadValue&& value) {
  // The callback must consume exactly one value, since the next key is read right after it.
  if (!reader.begin_object()) return false;
  // The first keys in place: a short key costs no allocation, and a table
  // has an object per file.
  std::array<std::string, keys_compared_in_turn> names;
  std::size_t count = 0;
  std::unordered_set<std::string> many;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return false;
    // A successful read that holds no key marks the end of the object.
    if (!*key) return true;
    const std::string_view name = (*key)->name;
    bool repeated = false;
    if (count < names.size()) {
      repeated = std::find(names.begin(), names.begin() + count, name) != names.begin() + count;
      names[count++] = name;
    } else {
      // Runs once, at the 17th key: the set is still empty, takes over the 16 names kept so far
      // and is never empty again. From then on, one insertion both tests a key and records it.
      if (many.empty()) many.insert(names.begin(), names.end());
      repeated = !many.emplace(name).second;
    }
    // The repeat is tested first, so the value of a repeated key is never read.
    if (repeated || !value(name)) return false;
  }
}

// Skips one value; false on a reading error or a key repeated in an object.
bool skip_unique(json::Reader& reader) {
  // Calls itself once per nesting level, and each object on the way has its own list of keys. So
  // [{"a":1},{"a":2}] passes, while {"a":1,"a":2} is refused.
  auto kind = reader.peek();
  if (!kind) return false;
  if (*kind == json::Kind::Object)
    return walk_members(reader, [&](std::string_view) { return skip_unique(reader); });
  if (*kind != json::Kind::Array) return reader.skip_value().has_value();
  if (!reader.begin_array()) return false;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return false;
    if (!*more) return true;
    if (!skip_unique(reader)) return false;
  }
}

// True when the shape check below has nothing to say, found by one walk over
// the text that builds nothing: one value that reads without error and
// repeats no key, an object, whose listed arrays hold only objects.
bool plain_shape(std::string_view text, std::initializer_list<std::string_view> arrays) {
  // A false result is no verdict on the text; it only sends check_shape to the full read, which
  // decides and words the error.
  json::Reader reader(text);
  auto kind = reader.peek();
  if (!kind || *kind != json::Kind::Object) return false;
  const bool members = walk_members(reader, [&](std::string_view key) {
    if (std::ranges::find(arrays, key) == arrays.end()) return skip_unique(reader);
    auto member = reader.peek();
    if (!member) return false;
    // A listed member that is not an array passes, just as the full read below lets it pass; its
    // type is left to the record.
    if (*member != json::Kind::Array) return skip_unique(reader);
    if (!reader.begin_array()) return false;
    for (;;) {
      auto more = reader.next_element();
      if (!more) return false;
      if (!*more) return true;
      auto element = reader.peek();
      if (!element || *element != json::Kind::Object || !skip_unique(reader)) return false;
    }
  });
  return members && reader.finish().has_value();
}

// The generic shape: an object whose listed arrays hold only objects. Read
// before the record so the array form of a record is never taken for it.
// Most documents pass the walk that builds nothing; any other is read whole
// for its exact error.
std::expected<void, ManifestError> check_shape(std::string_view what, std::string_view text,
                                               std::initializer_list<std::string_view> arrays) {
  // The quick walk must never accept what the code below would refuse, or that error would be
  // lost. Refusing too much only costs a second read. For example, {"groups":[1]} fails the walk,
  // and the full read then reports "groups holds a non-object".
  if (plain_shape(text, arrays)) return {};
  json::Reader reader(text);
  auto value = reader.read_value();
  if (!value) return Fail(ManifestError::InvalidJson{what, value.error().text()});
  if (auto end = reader.finish(); !end) return Fail(ManifestError::InvalidJson{what, end.error().text()});
  if (value->kind() != json::Kind::Object) return Fail(ManifestError::InvalidJson{what, "not an object"});
  for (std::string_view key : arrays) {
    const json::Value* member = value->find(key);
    // A missing member is no error at this stage; the record read that follows lists these keys as
    // required.
    if (member == nullptr || member->array() == nullptr) continue;
    for (const json::Value& element : *member->array()) {
      if (element.kind() != json::Kind::Object) {
        return Fail(ManifestError::InvalidJson{what, std::string(key) + " holds a non-object"});
      }
    }
  }
  return {};
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid;
// the language makes that first call safe across threads. The five records below work the same
// way. The quoted names are the JSON keys, so changing one changes the format that is read.
const json::Record<GroupRef>& json_record(json::Tag<GroupRef>) {
  static const auto record = json::strict_record<GroupRef>(
      "GroupRef", {json::required<&GroupRef::sha256>("sha256"), json::required<&GroupRef::size>("size"),
                   json::required<&GroupRef::decoded_size>("decoded_size"),
                   json::required<&GroupRef::payload_size>("payload_size")});
  return record;
}

const json::Record<DeltaRef>& json_record(json::Tag<DeltaRef>) {
  static const auto record =
      json::strict_record<DeltaRef>("DeltaRef", {json::required<&DeltaRef::path>("path"),
                                                 json::required<&DeltaRef::from_sha256>("from_sha256"),
                                                 json::required<&DeltaRef::to_sha256>("to_sha256"),
                                                 json::required<&DeltaRef::delta_object>("delta_object"),
                                                 json::required<&DeltaRef::delta_size>("delta_size")});
  return record;
}

const json::Record<RawIndex>& json_record(json::Tag<RawIndex>) {
  static const auto record = json::strict_record<RawIndex>(
      "RawIndex",
      {json::required<&RawIndex::format>("format"), json::required<&RawIndex::executable>("executable"),
       json::required<&RawIndex::objects_url>("objects_url"), json::required<&RawIndex::groups>("groups"),
       json::required<&RawIndex::deltas>("deltas")});
  return record;
}

const json::Record<ReleaseFile>& json_record(json::Tag<ReleaseFile>) {
  static const auto record = json::strict_record<ReleaseFile>(
      "ReleaseFile",
      {json::required<&ReleaseFile::path>("path"), json::required<&ReleaseFile::offset>("offset"),
       json::required<&ReleaseFile::size>("size"), json::required<&ReleaseFile::sha256>("sha256"),
       json::required<&ReleaseFile::executable>("executable")});
  return record;
}

const json::Record<ChunkRef>& json_record(json::Tag<ChunkRef>) {
  static const auto record = json::strict_record<ChunkRef>(
      "ChunkRef",
      {json::required<&ChunkRef::offset>("offset"), json::required<&ChunkRef::sha256>("sha256"),
       json::required<&ChunkRef::size>("size"), json::required<&ChunkRef::decoded_size>("decoded_size"),
       json::required<&ChunkRef::decoded_sha256>("decoded_sha256")});
  return record;
}

const json::Record<RawGroup>& json_record(json::Tag<RawGroup>) {
  static const auto record = json::strict_record<RawGroup>(
      "RawGroup",
      {json::required<&RawGroup::format>("format"), json::required<&RawGroup::payload_size>("payload_size"),
       json::required<&RawGroup::files>("files"), json::required<&RawGroup::chunks>("chunks")});
  return record;
}

// Orders paths folder by folder, not as whole strings, which keeps the files of a folder together.
// Plain text order would put "a-b" before "a/b", since '-' sorts before '/'. Here the first parts
// "a" and "a-b" are compared, so "a/b" comes first.
std::strong_ordering compare_release_paths(std::string_view a, std::string_view b) {
  for (;;) {
    const std::size_t a_end = a.find('/');
    const std::size_t b_end = b.find('/');
    if (auto c = a.substr(0, a_end) <=> b.substr(0, b_end); c != 0) return c;
    const bool a_more = a_end != std::string_view::npos;
    const bool b_more = b_end != std::string_view::npos;
    // The parts are equal so far, so the path that ends here comes first: "a" before "a/b". If
    // both end, they are equal.
    if (!a_more || !b_more) return a_more <=> b_more;
    a.remove_prefix(a_end + 1);
    b.remove_prefix(b_end + 1);
  }
}

std::expected<VerifiedIndex, ManifestError> verify_release_index(const VerifiedRoot& root,
                                                                 std::string_view bytes) {
  // The length is compared first, so bytes of the wrong size are refused without being hashed.
  if (bytes.size() != root.index.size || sha256_hex(bytes) != root.index.sha256) {
    return Fail(ManifestError::ObjectMismatch{"index"});
  }
  return parse_release_index(bytes);
}

// Does not compare the bytes with any expected hash; verify_release_index does that before it
// calls this.
std::expected<VerifiedIndex, ManifestError> parse_release_index(std::string_view bytes) {
  if (bytes.size() > max_index_bytes) return invalid("index", "encoded size exceeds limit");
  // The limit applies to the decoded size, since a small frame can expand to a very large text.
  auto decoded = patch::decode_zstd_limited(bytes, max_decoded_index_bytes);
  if (!decoded) return Fail(ManifestError::Frame{std::move(decoded.error())});
  if (auto r = check_shape("index", *decoded, {"groups", "deltas"}); !r) return Fail(std::move(r.error()));
  auto raw = json::from_json<RawIndex>(*decoded);
  if (!raw) return Fail(ManifestError::InvalidJson{"index", raw.error().text()});

  if (raw->format != 1) return invalid("index", "format must be 1");
  // Only the form of the path is checked. Whether a table lists it, marked executable, is known
  // once all tables are read, in plan_release_objects.
  if (auto r = check_release_path(raw->executable); !r) return Fail(std::move(r.error()));
  auto objects_url = check_release_url(raw->objects_url);
  if (!objects_url) return Fail(std::move(objects_url.error()));
  // The ending is tested on the parsed URL written out again, the form that is kept, not on the
  // text as received.
  if (!objects_url->serialize().ends_with("/objects/")) {
    return invalid("index", "objects_url must end in /objects/");
  }
  if (raw->groups.empty() || raw->groups.size() > max_groups) {
    return invalid("index", "group count out of range");
  }
  std::uint64_t decoded_total = 0;
  std::uint64_t payload_total = 0;
  for (const GroupRef& group : raw->groups) {
    if (!is_sha256_hex(group.sha256)) return invalid("group sha256", lower_hex_reason);
    if (group.size < 1 || group.size > max_table_bytes) return invalid("group size", out_of_range);
    if (group.decoded_size < 1 || group.decoded_size > max_table_bytes) {
      return invalid("group decoded_size", out_of_range);
    }
    // Zero is allowed here, unlike the other sizes: a group of empty files has no payload and no
    // chunks.
    if (group.payload_size > max_group_payload_bytes) return invalid("group payload_size", out_of_range);
    // Each term is bounded above and there are at most 4096, so no overflow.
    decoded_total += group.decoded_size;
    payload_total += group.payload_size;
  }
  if (decoded_total > max_total_decoded_table_bytes || payload_total > max_total_payload_bytes) {
    return invalid("index", "aggregate payload or metadata exceeds limit");
  }
  for (std::size_t i = 1; i < raw->groups.size(); ++i) {
    // A strict comparison of neighbours proves both the order and that no table is listed twice.
    // It also means that the order of groups says nothing about the paths in them.
    if (!(raw->groups[i - 1].sha256 < raw->groups[i].sha256)) {
      return invalid("index", "groups must be unique and sorted by ascending hash");
    }
  }
  if (auto r = check_delta_records(raw->deltas); !r) return Fail(std::move(r.error()));

  // The fields of `raw` are moved out, so it must not be read after this. `bytes` keeps the
  // compressed form, the one the root's hash and size describe.
  return VerifiedIndex{
      .format = raw->format,
      .executable = std::move(raw->executable),
      .objects_url = std::move(*objects_url),
      .groups = std::move(raw->groups),
      .deltas = std::move(raw->deltas),
      .bytes = std::string(bytes),
      .payload_size = payload_total,
  };
}

// Checks what the delta records can show by themselves; an empty list passes. Whether the target
// is a large file of this release is left to plan_release_objects.
std::expected<void, ManifestError> check_delta_records(const std::vector<DeltaRef>& deltas) {
  if (deltas.size() > max_deltas) return invalid("deltas", "too many records");
  // Holds views into the records, which stay unchanged while the set is in use.
  std::set<std::pair<std::string_view, std::string_view>> sources;
  for (const DeltaRef& delta : deltas) {
    if (auto r = check_release_path(delta.path); !r) return r;
    for (const std::string* digest : {&delta.from_sha256, &delta.to_sha256, &delta.delta_object}) {
      if (!is_sha256_hex(*digest)) return invalid("delta sha256", lower_hex_reason);
    }
    if (delta.delta_size < 1 || delta.delta_size > max_delta_bytes) {
      return invalid("delta size", out_of_range);
    }
    // A path may have several deltas, one for each source. For one file, A to C and B to C both
    // pass, but a second delta from A is refused, whatever its target, because it would leave two
    // choices for the same source file.
    if (delta.from_sha256 == delta.to_sha256 || !sources.emplace(delta.path, delta.from_sha256).second) {
      return invalid("delta", "unchanged or duplicate source file");
    }
  }
  return {};
}

std::expected<VerifiedGroup, ManifestError> validate_group_table(std::string_view bytes,
                                                                 const GroupRef& ref) {
  // The cheap size comparisons come before the hash. The reference's decoded size is tested again
  // because this function does not depend on its caller having parsed the index.
  if (bytes.size() > max_table_bytes || ref.decoded_size > max_table_bytes || bytes.size() != ref.size ||
      sha256_hex(bytes) != ref.sha256) {
    return Fail(ManifestError::ObjectMismatch{"group"});
  }
  auto decoded = patch::decode_zstd_limited(bytes, max_table_bytes);
  if (!decoded) return Fail(ManifestError::Frame{std::move(decoded.error())});
  // The decoder was only given the general limit, so the exact size promised by the index is
  // compared here.
  if (decoded->size() != ref.decoded_size) return invalid("group", "decoded size differs");
  if (auto r = check_shape("group", *decoded, {"files", "chunks"}); !r) return Fail(std::move(r.error()));
  auto raw = json::from_json<RawGroup>(*decoded);
  if (!raw) return Fail(ManifestError::InvalidJson{"group", raw.error().text()});

  if (raw->format != 1 || raw->payload_size != ref.payload_size) {
    return invalid("group", "format or payload_size differs");
  }
  // A table needs at least one file but may have no chunks, which fits a payload of zero bytes.
  if (raw->files.empty() || raw->files.size() > max_table_files || raw->chunks.size() > max_table_chunks) {
    return invalid("group", "file or chunk count out of range");
  }
  std::uint64_t covered = 0;
  for (const ReleaseFile& file : raw->files) {
    if (auto r = check_release_path(file.path); !r) return Fail(std::move(r.error()));
    if (!is_sha256_hex(file.sha256)) return invalid("file sha256", lower_hex_reason);
    if (file.size > max_file_bytes) return invalid("file size", out_of_range);
    // Files must lie end to end with no gap or overlap. Sizes 5, 0 and 7 need offsets 0, 5 and 5
    // and cover 12 bytes; an empty file shares its offset with the next one.
    if (file.offset != covered) return invalid("group", "files do not exactly cover payload");
    covered += file.size;
  }
  if (covered != raw->payload_size) return invalid("group", "file coverage or path order differs");
  for (std::size_t i = 1; i < raw->files.size(); ++i) {
    // Being strictly ascending also rules out the same path twice in one table. Paths that differ
    // only in case pass here and are caught by check_manifest_limits.
    if (compare_release_paths(raw->files[i - 1].path, raw->files[i].path) >= 0) {
      return invalid("group", "file coverage or path order differs");
    }
  }
  std::uint64_t decoded_total = 0;
  for (const ChunkRef& chunk : raw->chunks) {
    if (!is_sha256_hex(chunk.sha256)) return invalid("chunk sha256", lower_hex_reason);
    if (!is_sha256_hex(chunk.decoded_sha256)) return invalid("chunk decoded_sha256", lower_hex_reason);
    if (chunk.size < 1 || chunk.size > max_chunk_stored_bytes) return invalid("chunk size", out_of_range);
    if (chunk.decoded_size < 1 || chunk.decoded_size > chunk_bytes) {
      return invalid("chunk decoded_size", out_of_range);
    }
    // Offsets count decoded bytes, so they add up decoded_size, not the stored size.
    if (chunk.offset != decoded_total) return invalid("group", "chunks do not exactly cover payload");
    decoded_total += chunk.decoded_size;
    // A payload of 5 MiB must be cut into 2, 2 and 1 MiB. Equal chunks put chunk i at i * 2 MiB,
    // so the chunk for any payload offset follows by division.
    if (chunk.decoded_size != chunk_bytes && decoded_total < raw->payload_size) {
      return invalid("group", "non-final chunk must be 2 MiB");
    }
  }
  // Also refuses a last chunk that runs past the payload, and a chunk that follows the one that
  // completed it; the loop lets both through.
  if (decoded_total != raw->payload_size) return invalid("group", "chunk coverage differs");

  VerifiedGroup group;
  // Fills the part that VerifiedGroup inherits from RawGroup; `raw` must not be read after this.
  static_cast<RawGroup&>(group) = std::move(*raw);
  group.bytes = std::string(bytes);
  // This is the hash of the decoded text, while the reference's sha256 is that of the compressed
  // bytes. With it, a table can be compared with a chunk listed under the same object hash, whose
  // decoded hash must then agree.
  group.decoded_sha256 = sha256_hex(*decoded);
  return group;
}

}  // namespace tavrin::core::install
