// The checks that need a whole release at once, made before a single content
// object is downloaded or reused, and a few operations over a release's file
// list that the download, build, activation and self-update code share.
//
// plan_release_objects proves that every object (index, tables, chunks,
// deltas) is described the same way wherever it is listed, that the release
// stays within its object counts, that each delta rebuilds one large file it
// names, and that the declared executable is a file marked executable.
// check_manifest_limits bounds the file count and total size and refuses
// paths that clash when letter case is ignored (Windows folders do).
// Both stop at the first failure; nothing here keeps state between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/install_errors.h"
#include "core/install/release_index.h"
#include "core/install/release_paths.h"

namespace tavrin::core::install {

inline constexpr std::uint64_t max_release_files = 100'000;
inline constexpr std::uint64_t max_release_bytes = std::uint64_t{1} << 40;  // 1 TiB
inline constexpr std::size_t max_release_objects = 4096;
inline constexpr std::size_t max_chunk_references = 65'536;
// A delta must target a file larger than this.
inline constexpr std::uint64_t min_delta_target_bytes = 8 * 1024 * 1024;

// One release's running totals; start empty and feed it every group in order.
struct ManifestLimits {
  std::unordered_set<std::string, TextHash, std::equal_to<>> file_keys;  // release_path_key of each path
  // Each folder's lower-cased form, mapped to the form first written.
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> folders;
  std::uint64_t count = 0;
  std::uint64_t total = 0;
  // The folder of the last file, as written: a file in the same folder
  // finds every folder on its way already checked and recorded.
  std::string last_folder;
};

std::expected<void, ManifestError> check_manifest_limits(ManifestLimits& limits,
                                                         std::span<const ReleaseFile> files);

// The tables must be the index's, in index order.
std::expected<void, ManifestError> plan_release_objects(const VerifiedIndex& index,
                                                        std::span<const VerifiedGroup> groups);

// All files of two releases (groups in order, files in table order): true when
// neither has a file where the other has a folder (case-sensitive).
bool check_path_prefix_collisions(std::span<const VerifiedGroup> first,
                                  std::span<const VerifiedGroup> second);

// ---- File-list operations. "All files" means every group's files, groups in
// index order, files in table order; paths compare exactly unless said.

class FilesByPathView;

// Adds the new file's path when the installed release has a file at that path
// with equal size, sha256 and executable flag.
void unchanged_release_files(const FilesByPathView& installed, const ReleaseFile& file,
                             ReleasePathSet& unchanged);

struct FileToWrite {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
  bool operator==(const FileToWrite&) const = default;
};
// The entries an in-place update writes: every file whose path the set lacks.
std::vector<FileToWrite> files_not_in_set(std::span<const VerifiedGroup> groups, const ReleasePathSet& paths);
// The paths an in-place update removes: every path the set lacks.
std::vector<std::string> names_not_in_set(std::span<const VerifiedGroup> groups, const ReleasePathSet& paths);

// The first file, groups and tables in order, whose path equals `path`.
const ReleaseFile* path_equals(std::span<const VerifiedGroup> groups, std::string_view path);

// The same for many look-ups: the first file of each path, found by a map
// built once. It refers to the groups' files, which must outlive it.
class FilesByPathView {
 public:
  explicit FilesByPathView(std::span<const VerifiedGroup> groups);
  const ReleaseFile* find(std::string_view path) const;
  bool empty() const { return first_.empty(); }

 private:
  std::unordered_map<std::string_view, const ReleaseFile*> first_;
};

}  // namespace tavrin::core::install
