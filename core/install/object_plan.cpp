#include "core/install/object_plan.h"

#include <utility>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "core/selfupdate/text_case.h"

namespace tavrin::core::install {

namespace {

using Fail = std::unexpected<ManifestError>;

Fail invalid_release(std::string_view reason) { return Fail(ManifestError::Invalid{"release", reason}); }

struct Description {
  std::uint64_t decoded_size;
  std::string decoded_sha256;
  bool operator==(const Description&) const = default;
};

// Enters the key, or confirms that the value it already has is the same.
template <typename Map, typename Value>
bool agrees(Map& map, const std::string& key, Value value) {
  auto [it, inserted] = map.try_emplace(key, std::move(value));
  return inserted || it->second == value;
}

template <typename Visit>
void for_each_file(std::span<const VerifiedGroup> groups, Visit&& visit) {
  for (const VerifiedGroup& group : groups) {
    for (const ReleaseFile& file : group.files) visit(file);
  }
}

}  // namespace

std::expected<void, ManifestError> check_manifest_limits(ManifestLimits& limits,
                                                         std::span<const ReleaseFile> files) {
  for (const ReleaseFile& file : files) {
    ++limits.count;
    if (limits.count > max_release_files) {
      return Fail(ManifestError::TooManyFiles{limits.count, max_release_files});
    }
    std::uint64_t total = 0;
    if (__builtin_add_overflow(limits.total, file.size, &total)) {
      return Fail(ManifestError::TotalSizeExceeded{UINT64_MAX, max_release_bytes});
    }
    if (total > max_release_bytes) return Fail(ManifestError::TotalSizeExceeded{total, max_release_bytes});
    limits.total = total;

    std::string key = selfupdate::release_path_key(file.path);
    if (limits.file_keys.contains(key)) return Fail(ManifestError::DuplicatePath{key});
    if (limits.folders.contains(key)) return Fail(ManifestError::PathPrefixCollision{key});
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      std::string prefix = key.substr(0, slash);
      if (limits.file_keys.contains(prefix)) return Fail(ManifestError::PathPrefixCollision{prefix});
      const std::string_view written = std::string_view(file.path).substr(0, slash);
      auto [it, inserted] = limits.folders.try_emplace(prefix, written);
      if (!inserted && it->second != written) return Fail(ManifestError::DuplicatePath{prefix});
    }
    limits.file_keys.insert(std::move(key));
  }
  return {};
}

std::expected<void, ManifestError> plan_release_objects(const VerifiedIndex& index,
                                                        std::span<const VerifiedGroup> groups) {
  if (groups.size() != index.groups.size()) return invalid_release("a group is missing");
  ManifestLimits limits;
  std::unordered_map<std::string, std::uint64_t> sizes;
  std::unordered_map<std::string, Description> descriptions;
  std::uint64_t chunk_references = 0;
  sizes.emplace(sha256_hex(index.bytes), index.bytes.size());

  for (std::size_t i = 0; i < groups.size(); ++i) {
    const GroupRef& ref = index.groups[i];
    const VerifiedGroup& group = groups[i];
    if (sha256_hex(group.bytes) != ref.sha256) return invalid_release("group order or identity differs");
    if (auto r = check_manifest_limits(limits, group.files); !r) return r;
    if (!agrees(sizes, ref.sha256, ref.size)) return invalid_release("object has conflicting sizes");
    if (!agrees(descriptions, ref.sha256, Description{ref.decoded_size, group.decoded_sha256})) {
      return invalid_release("object has conflicting decoded descriptions");
    }
    for (const ChunkRef& chunk : group.chunks) {
      if (!agrees(sizes, chunk.sha256, chunk.size)) return invalid_release("object has conflicting sizes");
      if (!agrees(descriptions, chunk.sha256, Description{chunk.decoded_size, chunk.decoded_sha256})) {
        return invalid_release("chunk has conflicting decoded descriptions");
      }
      ++chunk_references;
    }
  }
  for (const DeltaRef& delta : index.deltas) {
    if (!agrees(sizes, delta.delta_object, delta.delta_size)) {
      return invalid_release("object has conflicting sizes");
    }
    const ReleaseFile* target = path_equals(groups, delta.path);
    if (target == nullptr || target->sha256 != delta.to_sha256 || target->size <= min_delta_target_bytes) {
      return Fail(ManifestError::Invalid{"delta", "target is not one large authenticated file"});
    }
  }
  if (sizes.size() > max_release_objects || chunk_references > max_chunk_references) {
    return invalid_release("object or chunk-reference limit exceeded");
  }
  const ReleaseFile* executable = path_equals(groups, index.executable);
  if (executable == nullptr || !executable->executable) {
    return Fail(ManifestError::InvalidExecutable{index.executable});
  }
  return {};
}

bool check_path_prefix_collisions(std::span<const VerifiedGroup> first,
                                  std::span<const VerifiedGroup> second) {
  const auto paths_of = [](std::span<const VerifiedGroup> groups) {
    std::vector<std::string_view> paths;
    for_each_file(groups, [&](const ReleaseFile& file) { paths.push_back(file.path); });
    return paths;
  };
  return check_path_prefix_collisions(paths_of(first), paths_of(second));
}

void unchanged_release_files(const FilesByPath& installed, const ReleaseFile& file,
                             std::set<std::string, std::less<>>& unchanged) {
  const auto it = installed.find(file.path);
  if (it != installed.end() && it->second.size == file.size && it->second.sha256 == file.sha256 &&
      it->second.executable == file.executable) {
    unchanged.insert(file.path);
  }
}

void files_by_path(const ReleaseFile& file, std::map<std::string, SizeAndDigest, std::less<>>& out) {
  out.insert_or_assign(file.path, SizeAndDigest{file.size, file.sha256});
}

std::vector<FileToWrite> files_not_in_set(std::span<const VerifiedGroup> groups,
                                          const std::set<std::string, std::less<>>& paths) {
  std::vector<FileToWrite> out;
  for_each_file(groups, [&](const ReleaseFile& file) {
    if (!paths.contains(file.path)) out.push_back({file.path, file.sha256, file.size});
  });
  return out;
}

std::vector<std::string> names_not_in_set(std::span<const VerifiedGroup> groups,
                                          const std::set<std::string, std::less<>>& paths) {
  std::vector<std::string> out;
  for_each_file(groups, [&](const ReleaseFile& file) {
    if (!paths.contains(file.path)) out.push_back(file.path);
  });
  return out;
}

const ReleaseFile* path_equals(std::span<const VerifiedGroup> groups, std::string_view path) {
  for (const VerifiedGroup& group : groups) {
    for (const ReleaseFile& file : group.files) {
      if (file.path == path) return &file;
    }
  }
  return nullptr;
}

}  // namespace tavrin::core::install
