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
#include <deque>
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
// It refers to the paths of the files it was fed, which must outlive it.
struct ManifestLimits {
  struct Seen {
    std::string_view written;  // a folder's form first written; empty for a file
    bool file = false;
  };
  // The lower-cased form of each file path and folder, a view into the path
  // itself when it has no capital letter, else into `lowered`.
  std::unordered_map<std::string_view, Seen> keys;
  std::deque<std::string> lowered;
  std::uint64_t count = 0;
  std::uint64_t total = 0;
  // The folder of the last file, as written: a file in the same folder
  // finds every folder on its way already checked and recorded.
  std::string_view last_folder;
};

std::expected<void, ManifestError> check_manifest_limits(ManifestLimits& limits,
                                                         std::span<const ReleaseFile> files);

// The tables must be the index's, in index order.
std::expected<void, ManifestError> plan_release_objects(const VerifiedIndex& index,
                                                        std::span<const VerifiedGroup> groups);

// ---- File-list operations. "All files" means every group's files, groups in
// index order, files in table order; paths compare exactly unless said.

// One flag per file of a release, found by group and by the file's place in
// its table. Empty, it has no flag set.
class FileFlags {
 public:
  FileFlags() = default;
  // Every flag clear.
  explicit FileFlags(std::span<const VerifiedGroup> groups);
  bool test(std::size_t group, std::size_t file) const {
    return group + 1 < first_.size() && flags_[first_[group] + file] != 0;
  }
  void set(std::size_t group, std::size_t file) { flags_[first_[group] + file] = 1; }
  // The group's flags, one per file.
  std::span<const char> of_group(std::size_t group) const;

 private:
  std::vector<std::size_t> first_;  // by group, then the file count: where its flags start
  std::vector<char> flags_;
};

// The files a release shares with the installed release: the same path, size,
// SHA-256 and executable flag, flagged in each. Both must have passed their
// limits check, so that no path is listed twice.
struct UnchangedFiles {
  FileFlags release;
  FileFlags installed;
};
// A table the installed release lists under the same reference holds the
// same files: its group is unchanged as a whole. The other files are found by
// path among the installed groups the release does not list so.
UnchangedFiles unchanged_release_files(std::span<const GroupRef> release_refs,
                                       std::span<const VerifiedGroup> release,
                                       std::span<const GroupRef> installed_refs,
                                       std::span<const VerifiedGroup> installed);

struct FileToWrite {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
  bool operator==(const FileToWrite&) const = default;
};
// The entries an in-place update writes: every file not flagged.
std::vector<FileToWrite> files_not_flagged(std::span<const VerifiedGroup> groups, const FileFlags& flags);
// The paths of every file not flagged, as views into the groups.
std::vector<std::string_view> paths_not_flagged(std::span<const VerifiedGroup> groups,
                                                const FileFlags& flags);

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
