/*
 * Checks that a release's index and group tables fit together, and works out which files differ
 * between that release and the installed one. plan_release_objects runs the first part and feeds
 * the groups one by one to check_manifest_limits, which carries its state from group to group. For
 * the second part, unchanged_release_files marks equal files in one FileFlags per side, and
 * files_not_flagged and paths_not_flagged list the rest. Flags are found by group and file
 * position, so they fit only the groups they were made from, in the same order. Several results
 * point into the groups, which must therefore outlive them.
 */
#include "core/install/object_plan.h"

#include <algorithm>
#include <utility>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "platform/ascii.h"

namespace tavrin::core::install {

namespace {

using Fail = std::unexpected<ManifestError>;

Fail invalid_release(std::string_view reason) { return Fail(ManifestError::Invalid{"release", reason}); }

// What an object must decode to. Size and hash are compared together, so a difference in either
// one is a conflict.
struct Description {
  std::uint64_t decoded_size;
  std::string decoded_sha256;
  bool operator==(const Description&) const = default;
};

// Enters the key, or confirms that the value it already has is the same.
template <typename Map, typename Value>
bool agrees(Map& map, const std::string& key, Value value) {
  // try_emplace does not move from its argument when the key is already there, so value is still
  // intact for the comparison below.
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

// May be called once per group with the same limits, so a clash between files of different groups
// is found too. After an error the state is partly updated and must not be used further. The keys
// are views of the paths or of limits.lowered, so those strings must stay in place meanwhile.
std::expected<void, ManifestError> check_manifest_limits(ManifestLimits& limits,
                                                         std::span<const ReleaseFile> files) {
  for (const ReleaseFile& file : files) {
    ++limits.count;
    // The file is counted first: a release of exactly max_release_files passes, and the next file
    // fails with a count one higher.
    if (limits.count > max_release_files) {
      return Fail(ManifestError::TooManyFiles{limits.count, max_release_files});
    }
    std::uint64_t total = 0;
    // An overflowed sum has no usable value, so the error reports UINT64_MAX. limits.total is
    // stored only after both checks and never exceeds the limit.
    if (__builtin_add_overflow(limits.total, file.size, &total)) {
      return Fail(ManifestError::TotalSizeExceeded{UINT64_MAX, max_release_bytes});
    }
    if (total > max_release_bytes) return Fail(ManifestError::TotalSizeExceeded{total, max_release_bytes});
    limits.total = total;

    // Release paths are ASCII, without empty or "." components.
    std::string_view key = file.path;
    // Keys are lower case so that paths differing only in case collide, as they would on Windows.
    // A path without capitals serves as its own key and needs no copy.
    if (std::ranges::any_of(key, [](char c) { return c >= 'A' && c <= 'Z'; })) {
      key = limits.lowered.emplace_back(platform::ascii_lower(key));
    }
    // A key held by a file is a duplicate, one held by a folder a collision: after "data/x.bin", a
    // file "DATA" has the key "data", which is already a folder.
    const auto [entry, inserted] = limits.keys.try_emplace(key, ManifestLimits::Seen{{}, true});
    if (!inserted) {
      if (entry->second.file) return Fail(ManifestError::DuplicatePath{std::string(key)});
      return Fail(ManifestError::PathPrefixCollision{std::string(key)});
    }
    const std::size_t last_slash = file.path.rfind('/');
    const std::string_view folder = last_slash == std::string::npos
                                        ? std::string_view()
                                        : std::string_view(file.path).substr(0, last_slash);
    // Since the last file no file has been added that could be one of these
    // folders: only that file itself, which is not.
    const bool same_folder = !folder.empty() && folder == limits.last_folder;
    // Enters the parent folders, shortest first: "a/b/c.bin" gives "a" and "a/b". The same slash
    // position cuts both key and path, since lowering ASCII keeps the length.
    for (std::size_t slash = same_folder ? std::string::npos : key.find('/'); slash != std::string::npos;
         slash = key.find('/', slash + 1)) {
      const std::string_view prefix = key.substr(0, slash);
      const std::string_view written = std::string_view(file.path).substr(0, slash);
      const auto [seen, added] = limits.keys.try_emplace(prefix, ManifestLimits::Seen{written, false});
      if (added) continue;
      if (seen->second.file) return Fail(ManifestError::PathPrefixCollision{std::string(prefix)});
      // A folder must be spelled the same way throughout: "Data/a" followed by "data/b" fails on
      // the key "data", although the two files differ.
      if (seen->second.written != written) return Fail(ManifestError::DuplicatePath{std::string(prefix)});
    }
    limits.last_folder = folder;
  }
  return {};
}

// Each object is known by its SHA-256. Wherever the index, a table, a chunk or a delta names it
// again, the size must agree, and for tables and chunks the decoded description as well.
std::expected<void, ManifestError> plan_release_objects(const VerifiedIndex& index,
                                                        std::span<const VerifiedGroup> groups) {
  // Equal counts also keep index.groups[i] in range in the loop below.
  if (groups.size() != index.groups.size()) return invalid_release("a group is missing");
  ManifestLimits limits;
  std::size_t file_count = 0;
  for (const VerifiedGroup& group : groups) file_count += group.files.size();
  limits.keys.reserve(file_count);
  std::unordered_map<std::string, std::uint64_t> sizes;
  std::unordered_map<std::string, Description> descriptions;
  std::uint64_t chunk_references = 0;
  // The index is an object itself, so it counts towards max_release_objects.
  sizes.emplace(sha256_hex(index.bytes), index.bytes.size());

  for (std::size_t i = 0; i < groups.size(); ++i) {
    const GroupRef& ref = index.groups[i];
    const VerifiedGroup& group = groups[i];
    // Hashing the bytes at hand ties each table to its place in the index; two swapped tables fail
    // here.
    if (sha256_hex(group.bytes) != ref.sha256) return invalid_release("group order or identity differs");
    if (auto r = check_manifest_limits(limits, group.files); !r) return r;
    if (!agrees(sizes, ref.sha256, ref.size)) return invalid_release("object has conflicting sizes");
    if (!agrees(descriptions, ref.sha256, Description{ref.decoded_size, group.decoded_sha256})) {
      return invalid_release("object has conflicting decoded descriptions");
    }
    for (const ChunkRef& chunk : group.chunks) {
      // Naming a chunk twice is fine if the facts match: 100 bytes both times passes, 100 and then
      // 120 does not.
      if (!agrees(sizes, chunk.sha256, chunk.size)) return invalid_release("object has conflicting sizes");
      if (!agrees(descriptions, chunk.sha256, Description{chunk.decoded_size, chunk.decoded_sha256})) {
        return invalid_release("chunk has conflicting decoded descriptions");
      }
      // Repeats count here but not in sizes: three references to one chunk add 3 here and one
      // entry there.
      ++chunk_references;
    }
  }
  const FilesByPathView files = index.deltas.empty() ? FilesByPathView({}) : FilesByPathView(groups);
  for (const DeltaRef& delta : index.deltas) {
    if (!agrees(sizes, delta.delta_object, delta.delta_size)) {
      return invalid_release("object has conflicting sizes");
    }
    const ReleaseFile* target = files.find(delta.path);
    // The comparison is strict, so a target of exactly min_delta_target_bytes is refused.
    if (target == nullptr || target->sha256 != delta.to_sha256 || target->size <= min_delta_target_bytes) {
      return Fail(ManifestError::Invalid{"delta", "target is not one large authenticated file"});
    }
  }
  // Stands after the delta loop because delta objects count towards the object limit too.
  if (sizes.size() > max_release_objects || chunk_references > max_chunk_references) {
    return invalid_release("object or chunk-reference limit exceeded");
  }
  // The path must match exactly, including case, unlike the lowered keys used for collisions.
  const ReleaseFile* executable = path_equals(groups, index.executable);
  if (executable == nullptr || !executable->executable) {
    return Fail(ManifestError::InvalidExecutable{index.executable});
  }
  return {};
}

// Keeps the flags of all groups in one array, with the start of each group in first_ and the total
// at its end. Groups of 3, 0 and 2 files give first_ = 0, 3, 3, 5 and five cleared flags.
FileFlags::FileFlags(std::span<const VerifiedGroup> groups) {
  first_.reserve(groups.size() + 1);
  std::size_t count = 0;
  for (const VerifiedGroup& group : groups) {
    first_.push_back(count);
    count += group.files.size();
  }
  first_.push_back(count);
  flags_.assign(count, 0);
}

std::span<const char> FileFlags::of_group(std::size_t group) const {
  // The closing total gives the last group an end as well; an index past the last group yields an
  // empty span.
  if (group + 1 >= first_.size()) return {};
  return std::span<const char>(flags_).subspan(first_[group], first_[group + 1] - first_[group]);
}

// Matches whole groups by table hash first, then the files of the remaining groups by path. The
// refs must be in the same order as their groups. A match is flagged on both sides.
UnchangedFiles unchanged_release_files(std::span<const GroupRef> release_refs,
                                       std::span<const VerifiedGroup> release,
                                       std::span<const GroupRef> installed_refs,
                                       std::span<const VerifiedGroup> installed) {
  UnchangedFiles unchanged{FileFlags(release), FileFlags(installed)};
  std::unordered_map<std::string_view, std::size_t> installed_tables;
  for (std::size_t g = 0; g < installed.size() && g < installed_refs.size(); ++g) {
    installed_tables.try_emplace(installed_refs[g].sha256, g);
  }
  std::vector<char> installed_whole(installed.size(), 0);
  std::vector<std::size_t> changed_groups;
  for (std::size_t g = 0; g < release.size(); ++g) {
    const auto it =
        g < release_refs.size() ? installed_tables.find(release_refs[g].sha256) : installed_tables.end();
    // An installed group is matched as a whole at most once. A group with no equal ref, or whose
    // partner is taken, goes on to the comparison by path.
    if (it == installed_tables.end() || installed_refs[it->second] != release_refs[g] ||
        installed_whole[it->second]) {
      changed_groups.push_back(g);
      continue;
    }
    installed_whole[it->second] = 1;
    // Equal tables list the same files in the same order, so f is valid on both sides.
    for (std::size_t f = 0; f < release[g].files.size(); ++f) {
      unchanged.release.set(g, f);
      unchanged.installed.set(it->second, f);
    }
  }
  // Installed groups that the release no longer has stay unflagged, so their files count as not
  // kept.
  if (changed_groups.empty()) return unchanged;

  // Paths are unique in each release, so a file of a changed group can only
  // be in an installed group that is not unchanged as a whole.
  std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> by_path;
  for (std::size_t g = 0; g < installed.size(); ++g) {
    if (installed_whole[g]) continue;
    for (std::size_t f = 0; f < installed[g].files.size(); ++f)
      by_path.try_emplace(installed[g].files[f].path, g, f);
  }
  for (const std::size_t g : changed_groups) {
    for (std::size_t f = 0; f < release[g].files.size(); ++f) {
      const ReleaseFile& file = release[g].files[f];
      const auto it = by_path.find(file.path);
      if (it == by_path.end()) continue;
      const auto [old_group, old_file] = it->second;
      const ReleaseFile& old = installed[old_group].files[old_file];
      // A changed executable mark makes a file differ even when its bytes are the same.
      if (old.size == file.size && old.sha256 == file.sha256 && old.executable == file.executable) {
        unchanged.release.set(g, f);
        unchanged.installed.set(old_group, old_file);
      }
    }
  }
  return unchanged;
}

// Given the release and its flags, lists the new and changed files in table order.
std::vector<FileToWrite> files_not_flagged(std::span<const VerifiedGroup> groups, const FileFlags& flags) {
  std::vector<FileToWrite> out;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t f = 0; f < groups[g].files.size(); ++f) {
      const ReleaseFile& file = groups[g].files[f];
      if (!flags.test(g, f)) out.push_back({file.path, file.sha256, file.size});
    }
  }
  return out;
}

// Given the installed side, lists paths that are gone or changed, so a changed file appears both
// here and in files_not_flagged for the release. The views point into groups.
std::vector<std::string_view> paths_not_flagged(std::span<const VerifiedGroup> groups,
                                                const FileFlags& flags) {
  std::vector<std::string_view> out;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t f = 0; f < groups[g].files.size(); ++f) {
      if (!flags.test(g, f)) out.push_back(groups[g].files[f].path);
    }
  }
  return out;
}

// Searches file by file, which suits a single lookup; FilesByPathView is for repeated ones. The
// pointer is into groups, or null when no path matches.
const ReleaseFile* path_equals(std::span<const VerifiedGroup> groups, std::string_view path) {
  for (const VerifiedGroup& group : groups) {
    for (const ReleaseFile& file : group.files) {
      if (file.path == path) return &file;
    }
  }
  return nullptr;
}

FilesByPathView::FilesByPathView(std::span<const VerifiedGroup> groups) {
  std::size_t count = 0;
  for (const VerifiedGroup& group : groups) count += group.files.size();
  first_.reserve(count);
  // The first file with a given path wins, as in path_equals. The stored pointers require that
  // groups stay unchanged while the view is in use.
  for_each_file(groups, [&](const ReleaseFile& file) { first_.try_emplace(file.path, &file); });
}

const ReleaseFile* FilesByPathView::find(std::string_view path) const {
  const auto it = first_.find(path);
  return it == first_.end() ? nullptr : it->second;
}

}  // namespace tavrin::core::install
