#include "core/selfupdate/swap.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <unordered_set>
#include <utility>

#include "core/selfupdate/record_files.h"
#include "core/selfupdate/text_case.h"
#include "platform/checkpoint.h"
#include "platform/debug_format.h"
#include "platform/file_ops.h"
#include "platform/retry_rule.h"
#include "platform/system_paths.h"
#include "platform/utf8.h"

namespace tavrin::core::selfupdate {

namespace fs = std::filesystem;
using platform::ErrorKind;
using platform::OsError;

namespace {

// The names the swap gives a release file X beside it, and what a release
// path that takes one of them from another, or from the update helper, is
// told.
struct SwapSuffix {
  std::string_view suffix;
  std::string_view collision;
  std::string_view helper_collision;
};
constexpr std::array<SwapSuffix, 3> swap_suffixes{{
    {"new", "collides with the new file of another release file",
     "collides with the new file of the update helper"},
    {"old", "collides with the old file of another release file",
     "collides with the old file of the update helper"},
    {"old.tmp", "collides with the old.tmp file of another release file",
     "collides with the old.tmp file of the update helper"},
}};

using VoidResult = std::expected<void, OsError>;

OsError invalid_input(std::string text) { return OsError(ErrorKind::InvalidInput, std::move(text)); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The components of a release path, split at both separators.
std::vector<std::string_view> split_release_path(std::string_view release_path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= release_path.size(); ++i) {
    if (i == release_path.size() || is_separator(release_path[i])) {
      parts.push_back(release_path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Deletes one file once, freeing its name; a missing one is success.
VoidResult remove_once_if_present(const fs::path& path) {
  auto removed = platform::remove_file_freeing_name(path);
  if (!removed && removed.error().kind() != ErrorKind::NotFound) return removed;
  return {};
}

// A stale copy's name must be free before the journal relies on it: a
// deletion that left the name (a failure not retried away) ends the swap.
VoidResult check_name_gone(const fs::path& path) {
  auto metadata = platform::symlink_metadata(path);
  if (metadata) {
    return std::unexpected(
        OsError(ErrorKind::Other, platform::path_to_utf8(path) + " is still there after its deletion"));
  }
  if (metadata.error().kind() != ErrorKind::NotFound) return std::unexpected(at_path(metadata.error(), path));
  return {};
}

FileIdentity identity_of(const platform::Metadata& metadata) {
  const auto since_1970 =
      std::chrono::duration_cast<std::chrono::nanoseconds>(metadata.last_write.time_since_epoch());
  return {.volume = metadata.volume_id,
          .file = metadata.file_index,
          .size = metadata.size,
          .modified = since_1970.count() > 0 ? static_cast<std::uint64_t>(since_1970.count()) : 0};
}

bool is_one_of(const platform::Metadata& file, std::span<const platform::Metadata> files) {
  return std::ranges::any_of(files, [&](const platform::Metadata& f) { return file.same_file(f); });
}

// Whether `path` names one of the files this process runs from that can only
// be renamed (Windows).
bool is_running_file(const fs::path& path, std::span<const platform::Metadata> running) {
  if (running.empty()) return false;
  auto metadata = platform::symlink_metadata(path);
  return metadata && is_one_of(*metadata, running);
}

// Deletes a copy the swap no longer needs, ignoring a failure, under the
// retry rule. A file this process runs from cannot go now and is not tried:
// the launcher's start-up tidy-up deletes it later.
void remove_copy_quietly(const fs::path& path, std::span<const platform::Metadata> running) {
  if (!is_running_file(path, running)) (void)remove_path_if_present(path);
}

// Pass 1: X.new beside X with S's content. The opening of S, the deletion of
// a stale X.new and its creation meet other programs' handles (a scanner
// reading the staged file, a deletion still pending): each attempt starts
// again from a fresh X.new.
VoidResult copy_staged_file(const fs::path& staged, const fs::path& installed, const fs::path& copy) {
  const fs::path folder = installed.parent_path();
  if (auto made = platform::retry_file_op([&] { return platform::create_dir_all(folder); }); !made)
    return std::unexpected(at_path(made.error(), folder));
  auto metadata = platform::symlink_metadata(staged);
  if (!metadata) return std::unexpected(at_path(metadata.error(), staged));
  // Anything but a plain file (a folder, a link, a pipe that would block the
  // read) is refused.
  if (!metadata->is_file())
    return std::unexpected(
        OsError(ErrorKind::Other, platform::path_to_utf8(staged) + " is not a regular file"));
  auto copied = platform::retry_file_op([&]() -> VoidResult {
    if (auto removed = remove_once_if_present(copy); !removed) return removed;
    if (auto gone = check_name_gone(copy); !gone) return gone;
    return platform::copy_to_new_file(staged, copy);
  });
  if (!copied) {
    return std::unexpected(OsError(copied.error().kind(), copied.error().text() + " copying " +
                                                              platform::path_to_utf8(staged) + " to " +
                                                              platform::path_to_utf8(copy)));
  }
  return {};
}

// Renames with write-through under the retry rule: the launcher's own file
// may be held for a moment after its process ended. A failure names X, the
// release file the renaming is for.
VoidResult rename_file(const fs::path& from, const fs::path& to, const fs::path& x) {
  auto moved = platform::retry_file_op([&] { return platform::replace_file(from, to); });
  if (!moved) return std::unexpected(at_path(moved.error(), x));
  return {};
}

// Whether X can only be renamed, never replaced: a file this process runs
// from where the system renames such a file but neither replaces nor
// deletes it (Windows: the update helper's own during its swap, the
// launcher's and its modules' at its start-up roll-back), or anything but a
// file, which a file cannot be moved over.
bool renamed_only(const platform::Metadata& x, std::span<const platform::Metadata> running) {
  return !x.is_file() || is_one_of(x, running);
}

// Pass 2 for a file that exists: X.old beside X, keeping X's name and
// content (a hard link, or a copy where links fail), and what identifies
// that copy. A file that can merely be renamed is not copied: pass 3 moves
// it to X.old itself, so its own identity is the kept copy's.
std::expected<FileIdentity, OsError> keep_previous_file(const fs::path& x, const platform::Metadata& metadata,
                                                        std::span<const platform::Metadata> running) {
  if (renamed_only(metadata, running)) return identity_of(metadata);
  const fs::path old = path_with_suffix(x, "old");
  auto kept = platform::retry_file_op(
      [&] { return platform::keep_file_copy(x, old, path_with_suffix(x, "old.tmp")); });
  if (!kept) return std::unexpected(at_path(kept.error(), x));
  auto copy = platform::symlink_metadata(old);
  if (!copy) return std::unexpected(at_path(copy.error(), old));
  return identity_of(*copy);
}

// Pass 3 for one file: X.new replaces X in one step, X.old being kept
// already, so X names a whole file throughout, except for a file that can
// merely be renamed, which moves to X.old first and whose name is missing
// between the two renamings.
VoidResult install_new_file(const SwapEntry& entry, bool moves_aside) {
  if (moves_aside) {
    if (auto moved = rename_file(entry.path, path_with_suffix(entry.path, "old"), entry.path); !moved)
      return moved;
    platform::checkpoint("pass3.saved");
  }
  if (auto moved = rename_file(path_with_suffix(entry.path, "new"), entry.path, entry.path); !moved)
    return moved;
  platform::checkpoint("pass3.replaced");
  return {};
}

// X, which can be renamed but not replaced, moves aside to X.new and `old`
// takes its name at once; when it cannot, X.new takes its name back, so X
// is never missing for longer than between two renamings.
VoidResult move_in_beside(const fs::path& x, const fs::path& old) {
  const fs::path aside = path_with_suffix(x, "new");
  if (auto moved = rename_file(x, aside, x); !moved) return moved;
  platform::checkpoint("rollback.set_aside");
  auto restored = rename_file(old, x, x);
  if (!restored) (void)platform::retry_file_op([&] { return platform::move_file_no_replace(aside, x); });
  return restored;
}

// The reverse, as one step too: X.old replaces X, when X.old is the copy
// this swap kept. X.old that is still X itself (kept, never replaced) only
// goes. A file that can merely be renamed (the running launcher's own, on
// Windows) moves aside to X.new and X.old takes its name at once; when it
// cannot, X.new takes its name back. Nothing is deleted before X is back, so
// X.new stays for the clean-up after every entry is restored.
VoidResult restore_previous_file(const SwapEntry& entry, bool kept_recorded,
                                 std::span<const platform::Metadata> running) {
  if (!entry.existed) return set_aside_file(entry.path);
  const fs::path old = path_with_suffix(entry.path, "old");
  auto old_metadata = platform::symlink_metadata(old);
  if (!old_metadata) {
    // Never moved: X is still the previous file.
    if (old_metadata.error().kind() == ErrorKind::NotFound) return {};
    return std::unexpected(at_path(old_metadata.error(), old));
  }
  // A stale copy of an earlier update, or another program's file: X stays
  // what it is rather than become a file that was never there.
  if (kept_recorded && (!entry.kept || identity_of(*old_metadata) != *entry.kept)) {
    return std::unexpected(
        OsError(ErrorKind::Other,
                platform::path_to_utf8(old) + " is not the copy this update kept; left it in place"));
  }
  auto metadata = platform::symlink_metadata(entry.path);
  if (metadata) {
    if (metadata->same_file(*old_metadata)) {
      // A rename between two names of one file changes nothing. A name that
      // cannot go now (Windows deletes no name of a running program's file)
      // is X itself under a second name, left for the next swap to delete.
      remove_copy_quietly(old, running);
      return {};
    }
    if (renamed_only(*metadata, running)) return move_in_beside(entry.path, old);
  } else if (metadata.error().kind() != ErrorKind::NotFound) {
    return std::unexpected(at_path(metadata.error(), entry.path));
  }
  auto replaced = platform::retry_file_op([&] { return platform::replace_file(old, entry.path); });
  if (replaced) return {};
  // Another program runs from X (a launcher the player started meanwhile,
  // on Windows: access denied, which the retries do not end): X can still
  // be renamed. A file held without delete sharing (a sharing violation)
  // cannot. Told by the system's own code, which at_path does not keep.
  const OsError& error = replaced.error();
  if (metadata && metadata->is_file() && error.is_retryable() && !error.is_sharing_violation())
    return move_in_beside(entry.path, old);
  return std::unexpected(at_path(error, entry.path));
}

// A temporary file a swap left behind: ".tmp" and six letters or digits
// (a journal it stopped dead while writing, a file whose deletion had to
// wait). No release file may take such a name (find_release_name_problem).
bool is_swap_temporary(std::string_view name) {
  constexpr std::string_view prefix = ".tmp";
  constexpr std::size_t random_chars = 6;
  if (name.size() != prefix.size() + random_chars || !name.starts_with(prefix)) return false;
  return std::ranges::all_of(name.substr(prefix.size()), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// The folders of `release_path` under `base` that do not exist yet, parents
// first, as release paths ("/"-separated).
std::vector<std::string> missing_folders(const fs::path& base, std::string_view release_path) {
  std::vector<std::string> names;
  for (std::string_view part : split_release_path(release_path)) {
    if (!part.empty() && part != ".") names.emplace_back(part);
  }
  std::vector<std::string> missing;
  std::string prefix;
  fs::path folder = base;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    prefix += (i > 0 ? "/" : "") + names[i];
    folder /= platform::path_from_utf8(names[i]);
    if (!missing.empty() || !platform::symlink_metadata(folder)) missing.push_back(prefix);
  }
  return missing;
}

// Removes the folders a swap created that are empty now, deepest first;
// every failure (a folder that is not empty) is ignored.
void remove_created_folders(std::span<const fs::path> folders) {
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
    (void)platform::remove_dir(*folder);
}

// The record of kept copies beside `journal`.
fs::path kept_record_path(const fs::path& journal) { return journal.parent_path() / kept_record_file_name; }

}  // namespace

// ---- SwapError

const OsError& SwapError::os_error() const {
  return std::visit([](const auto& v) -> const OsError& { return v.error; }, value_);
}

std::string SwapError::text() const {
  return std::visit(platform::Overloaded{
                        [](const File& v) { return v.error.text(); },
                        [](const NotRestored& v) {
                          return v.error.text() + "; the previous files could not be fully restored";
                        },
                    },
                    value_);
}

std::string SwapError::debug() const {
  return std::visit(platform::Overloaded{
                        [](const File& v) { return platform::debug_tuple("File", v.error); },
                        [](const NotRestored& v) { return platform::debug_tuple("NotRestored", v.error); },
                    },
                    value_);
}

// ---- Path helpers

fs::path path_with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += ".";
  out += suffix;
  return out;
}

std::expected<fs::path, OsError> join_release_path(const fs::path& base, std::string_view release_path) {
  auto unsafe = [&] {
    return std::unexpected(invalid_input("unsafe path " + platform::debug_quote(release_path)));
  };
  const bool drive_prefix = release_path.size() >= 2 && release_path[1] == ':' &&
                            ((release_path[0] >= 'A' && release_path[0] <= 'Z') ||
                             (release_path[0] >= 'a' && release_path[0] <= 'z'));
  if (release_path.empty() || is_separator(release_path.front()) || drive_prefix) return unsafe();

  fs::path joined = base;
  bool named = false;
  const auto parts = split_release_path(release_path);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty() || (part == "." && i > 0)) continue;
    if (part == "." || part == "..") return unsafe();
    joined /= platform::path_from_utf8(part);
    named = true;
    auto metadata = platform::symlink_metadata(joined);
    if (!metadata) {
      if (metadata.error().kind() == ErrorKind::NotFound) continue;
      return std::unexpected(std::move(metadata.error()));
    }
    if (metadata->is_link()) {
      return std::unexpected(
          OsError(ErrorKind::Other, platform::path_to_utf8(joined) + " is a link; refusing to follow it"));
    }
  }
  // A path of separators and "." alone would name the base folder itself.
  if (!named) return unsafe();
  return joined;
}

VoidResult set_aside_file(const fs::path& path) {
  auto metadata = platform::symlink_metadata(path);
  if (!metadata) {
    if (metadata.error().kind() == ErrorKind::NotFound) return {};
    return std::unexpected(at_path(metadata.error(), path));
  }
  const fs::path aside = path_with_suffix(path, "new");
  if (auto moved = rename_file(path, aside, path); !moved) return moved;
  (void)remove_path_if_present(aside);
  return {};
}

VoidResult remove_path_if_present(const fs::path& path) {
  auto removed = platform::retry_file_op([&] { return remove_once_if_present(path); });
  if (!removed) return std::unexpected(at_path(removed.error(), path));
  return {};
}

void remove_paths_quietly(std::span<const fs::path> paths) {
  for (const auto& path : paths) (void)remove_path_if_present(path);
}

void remove_swap_temporaries(const fs::path& folder) {
  auto entries = platform::read_dir(folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    // Already a temporary name: deleted in place.
    if (entry.type == platform::FileType::File && is_swap_temporary(entry.name))
      (void)platform::retry_file_op([&] { return platform::remove_file(entry.path); });
  }
}

std::expected<std::string, OsError> encode_swap_journal(const SelfUpdateJournal& journal) {
  std::string bytes = serialize_self_update_journal(journal);
  if (bytes.size() > max_journal_bytes) {
    return std::unexpected(invalid_input("the launcher release lists too many files to journal"));
  }
  return bytes;
}

// ---- Names

namespace {

// Why the release path with this key may not be swapped for its name alone.
std::optional<std::string_view> reserved_name_reason(std::string_view key) {
  const std::size_t slash = key.find('/');
  const std::string_view first = key.substr(0, slash);
  const bool whole = slash == std::string_view::npos;
  if (first == to_lower_case(journal_file_name)) {
    return whole ? "is the name of the update journal" : "lies under the name of the update journal";
  }
  if (first == to_lower_case(kept_record_file_name)) {
    return whole ? "is the name of the update journal's record of kept files"
                 : "lies under the name of the update journal's record of kept files";
  }
  if (first == to_lower_case(swap_lock_file_name)) {
    return whole ? "is the name of the launcher update lock"
                 : "lies under the name of the launcher update lock";
  }
  if (first == to_lower_case(health_marker_name)) {
    return whole ? "is the name of the update-healthy marker"
                 : "lies under the name of the update-healthy marker";
  }
  // The next swap and the launcher's start-up delete such files there.
  if (whole && is_swap_temporary(key)) return "has the name of a temporary file of the update journal";
  if (is_swap_temporary(key.substr(key.rfind('/') + 1)))
    return "has the name of a temporary file of the launcher update";
  // The launcher's start-up tidy-up deletes the helper's copies beside it,
  // whether or not the release ships a helper.
  for (const SwapSuffix& s : swap_suffixes) {
    if (key == to_lower_case(update_helper_program_name) + "." + std::string(s.suffix))
      return s.helper_collision;
  }
  return std::nullopt;
}

}  // namespace

bool lies_directly_in_folder(std::string_view release_path) {
  const std::string key = release_path_key(release_path);
  return !key.empty() && key.find('/') == std::string::npos;
}

std::optional<ReleaseNameProblem> find_release_name_problem(std::span<const std::string> release_paths) {
  std::vector<std::string> keys;
  keys.reserve(release_paths.size());
  for (const auto& path : release_paths) keys.push_back(release_path_key(path));
  const std::unordered_set<std::string> all(keys.begin(), keys.end());

  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    // The install folder keeps these names for the swap: a release folder
    // there would stop the journal from being written, or be taken for the
    // new launcher's sign of health and deleted with it.
    if (auto reason = reserved_name_reason(key)) return ReleaseNameProblem{i, *reason};
    for (const SwapSuffix& s : swap_suffixes) {
      if (all.contains(key + "." + std::string(s.suffix))) return ReleaseNameProblem{i, s.collision};
    }
    // Two names for one file would save its new content as X.old the second
    // time round, losing the previous file.
    if (!seen.insert(key).second) return ReleaseNameProblem{i, "names the same file as another release file"};
  }
  return std::nullopt;
}

VoidResult check_release_names(std::span<const std::string> release_paths) {
  if (auto problem = find_release_name_problem(release_paths)) {
    return std::unexpected(invalid_input(platform::debug_quote(release_paths[problem->index]) + " " +
                                         std::string(problem->reason)));
  }
  return {};
}

// ---- The swap

std::expected<AppliedSwap, SwapError> apply_update_swap(const fs::path& staged_folder,
                                                        const fs::path& install_folder,
                                                        std::span<const std::string> release_paths,
                                                        const Build& target) {
  auto fail = [](OsError error) { return std::unexpected(SwapError(SwapError::File{std::move(error)})); };
  const fs::path journal = install_folder / journal_file_name;

  // Anything at the journal's name, even a dangling link, means an earlier
  // swap may still need its X.old copies.
  if (auto existing = platform::symlink_metadata(journal); existing) {
    return fail(OsError(ErrorKind::AlreadyExists,
                        "an earlier launcher update has not been rolled back or committed"));
  } else if (existing.error().kind() != ErrorKind::NotFound) {
    return fail(std::move(existing.error()));
  }
  if (auto checked = check_release_names(release_paths); !checked) return fail(std::move(checked.error()));
  remove_swap_temporaries(install_folder);
  // Left by a swap stopped dead before its journal was in place.
  if (auto stale = remove_path_if_present(kept_record_path(journal)); !stale)
    return fail(std::move(stale.error()));
  const std::vector<platform::Metadata> running = platform::running_files_renamed_only();

  SelfUpdateJournal record{.target = target, .files = {}};
  record.files.reserve(release_paths.size());
  for (const auto& path : release_paths) record.files.push_back({.path = path, .existed = true});
  if (auto trial = encode_swap_journal(record); !trial) return fail(std::move(trial.error()));

  std::vector<fs::path> staged;
  std::vector<fs::path> installed;
  for (const auto& path : release_paths) {
    auto joined = join_release_path(staged_folder, path);
    if (!joined) return fail(std::move(joined.error()));
    staged.push_back(std::move(*joined));
  }
  for (const auto& path : release_paths) {
    auto joined = join_release_path(install_folder, path);
    if (!joined) return fail(std::move(joined.error()));
    installed.push_back(std::move(*joined));
  }
  // Names an earlier swap could not delete at once, in every folder of the
  // release.
  std::vector<fs::path> folders;
  for (const auto& path : installed) {
    if (std::ranges::find(folders, path.parent_path()) == folders.end())
      folders.push_back(path.parent_path());
  }
  for (const auto& folder : folders) {
    if (folder != install_folder) remove_swap_temporaries(folder);
  }

  // What every failure before the journal takes away again.
  std::vector<fs::path> copies;
  std::vector<fs::path> kept_copies;
  KeptRecord kept_record;
  std::vector<fs::path> created_folders;
  auto undo = [&] {
    remove_paths_quietly(copies);
    remove_paths_quietly(kept_copies);
    remove_created_folders(created_folders);
  };

  // Pass 1: every new file is in place beside its target before anything is
  // renamed. A failure deletes the copies; the installed files are untouched.
  for (std::size_t i = 0; i < installed.size(); ++i) {
    for (std::string& folder : missing_folders(install_folder, release_paths[i])) {
      auto joined = join_release_path(install_folder, folder);
      if (!joined) {
        undo();
        return fail(std::move(joined.error()));
      }
      created_folders.push_back(std::move(*joined));
      kept_record.folders.push_back(std::move(folder));
    }
    copies.push_back(path_with_suffix(installed[i], "new"));
    if (auto copied = copy_staged_file(staged[i], installed[i], copies.back()); !copied) {
      undo();
      return fail(std::move(copied.error()));
    }
    platform::checkpoint("pass1.copied");
  }

  // Pass 2: which targets exist, each kept as X.old; stale X.old copies of an
  // earlier update go first, their names freed. Such a copy may be a second
  // name of the launcher that has just exited, whose image is still mapped
  // for a moment: the deletion rides that out.
  std::vector<SwapEntry> entries;
  std::vector<bool> moves_aside;
  for (std::size_t i = 0; i < installed.size(); ++i) {
    const fs::path old = path_with_suffix(installed[i], "old");
    auto inventoried = [&]() -> std::expected<std::optional<platform::Metadata>, OsError> {
      if (auto removed = remove_path_if_present(old); !removed)
        return std::unexpected(std::move(removed.error()));
      if (auto gone = check_name_gone(old); !gone) return std::unexpected(std::move(gone.error()));
      auto metadata = platform::symlink_metadata(installed[i]);
      if (metadata) return *metadata;
      if (metadata.error().kind() == ErrorKind::NotFound) return std::nullopt;
      return std::unexpected(at_path(metadata.error(), installed[i]));
    }();
    if (!inventoried) {
      undo();
      return fail(std::move(inventoried.error()));
    }
    SwapEntry entry{.path = installed[i], .existed = inventoried->has_value(), .kept = std::nullopt};
    moves_aside.push_back(entry.existed && renamed_only(**inventoried, running));
    if (entry.existed) {
      if (!moves_aside.back()) kept_copies.push_back(old);
      auto kept = keep_previous_file(installed[i], **inventoried, running);
      if (!kept) {
        undo();
        return fail(std::move(kept.error()));
      }
      entry.kept = *kept;
      kept_record.files.push_back({.path = release_paths[i],
                                   .volume = kept->volume,
                                   .file = kept->file,
                                   .size = kept->size,
                                   .modified = kept->modified});
      if (!moves_aside.back()) platform::checkpoint("pass2.kept");
    }
    record.files[i].existed = entry.existed;
    entries.push_back(std::move(entry));
    platform::checkpoint("pass2.inventoried");
  }

  // The record of kept copies, then the journal, durable before the first
  // renaming relies on them. The journal keeps the format every launcher
  // reads; without it the record is stale and goes with the next swap.
  const fs::path kept_path = kept_record_path(journal);
  auto journaled = [&]() -> std::expected<void, OsError> {
    auto bytes = encode_swap_journal(record);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    const std::string kept_bytes = serialize_kept_record(kept_record);
    if (kept_bytes.size() > max_kept_record_bytes)
      return std::unexpected(invalid_input("the launcher release lists too many files to journal"));
    auto kept_temp = write_temp_file(install_folder, kept_bytes);
    if (!kept_temp) return std::unexpected(std::move(kept_temp.error()));
    auto kept_placed =
        platform::retry_file_op([&] { return platform::replace_file(kept_temp->path(), kept_path); });
    if (!kept_placed) return std::unexpected(at_path(kept_placed.error(), kept_path));
    auto temp = write_temp_file(install_folder, *bytes);
    if (!temp) return std::unexpected(std::move(temp.error()));
    platform::checkpoint("journal.written");
    auto placed =
        platform::retry_file_op([&] { return platform::move_file_no_replace(temp->path(), journal); });
    // Only an existing journal refuses its name; any other failure is the
    // temporary file's, which another program may hold.
    if (!placed) {
      return std::unexpected(at_path(
          placed.error(), placed.error().kind() == ErrorKind::AlreadyExists ? journal : temp->path()));
    }
    return {};
  }();
  if (!journaled) {
    (void)remove_path_if_present(kept_path);
    undo();
    return fail(std::move(journaled.error()));
  }
  platform::checkpoint("journal.placed");

  AppliedSwap applied{.journal = journal,
                      .entries = std::move(entries),
                      .kept_recorded = true,
                      .created_folders = std::move(created_folders),
                      .running_files = running};
  // Pass 3: the new files replace the old ones.
  for (std::size_t i = 0; i < applied.entries.size(); ++i) {
    auto installed_ok = install_new_file(applied.entries[i], moves_aside[i]);
    if (installed_ok) continue;
    auto restored = roll_back_update_swap(applied);
    remove_paths_quietly(copies);
    if (!restored) return std::unexpected(SwapError(SwapError::NotRestored{std::move(installed_ok.error())}));
    return fail(std::move(installed_ok.error()));
  }
  return applied;
}

VoidResult commit_update_swap(AppliedSwap swap) {
  if (auto removed = remove_path_if_present(swap.journal); !removed) return removed;
  // Once an X.old is gone the swap can no longer be rolled back: the journal
  // must not come back after a power loss.
  if (auto synced = platform::sync_folder(swap.journal.parent_path()); !synced)
    return std::unexpected(at_path(synced.error(), swap.journal.parent_path()));
  platform::checkpoint("commit.journal_removed");
  (void)remove_path_if_present(kept_record_path(swap.journal));
  for (const SwapEntry& entry : swap.entries) {
    if (!entry.existed) continue;
    remove_copy_quietly(path_with_suffix(entry.path, "old"), swap.running_files);
    platform::checkpoint("commit.old_removed");
  }
  return {};
}

VoidResult roll_back_update_swap(AppliedSwap swap) {
  std::optional<OsError> first_error;
  for (auto entry = swap.entries.rbegin(); entry != swap.entries.rend(); ++entry) {
    auto restored = restore_previous_file(*entry, swap.kept_recorded, swap.running_files);
    if (!restored && !first_error) first_error = std::move(restored.error());
    platform::checkpoint("rollback.restored");
  }
  if (first_error) return std::unexpected(std::move(*first_error));
  for (const SwapEntry& entry : swap.entries) {
    remove_copy_quietly(path_with_suffix(entry.path, "new"), swap.running_files);
    remove_copy_quietly(path_with_suffix(entry.path, "old.tmp"), swap.running_files);
  }
  remove_created_folders(swap.created_folders);
  platform::checkpoint("rollback.cleaned");
  if (auto removed = remove_path_if_present(swap.journal); !removed) return removed;
  platform::checkpoint("rollback.journal_removed");
  (void)remove_path_if_present(kept_record_path(swap.journal));
  return {};
}

std::expected<bool, OsError> roll_back_unfinished_update(const fs::path& launcher_folder) {
  const fs::path journal = launcher_folder / journal_file_name;
  auto bytes = read_bounded_file(journal, max_journal_bytes, journal_too_large_text);
  if (!bytes) {
    if (bytes.error().kind() == ErrorKind::NotFound) return false;
    return std::unexpected(std::move(bytes.error()));
  }
  auto record = parse_self_update_journal(*bytes);
  if (!record) return std::unexpected(OsError(ErrorKind::InvalidData, record.error().text()));
  AppliedSwap swap{
      .journal = journal, .entries = {}, .running_files = platform::running_files_renamed_only()};
  for (const JournalFile& file : record->files) {
    auto path = join_release_path(launcher_folder, file.path);
    if (!path) return std::unexpected(std::move(path.error()));
    swap.entries.push_back({.path = std::move(*path), .existed = file.existed, .kept = std::nullopt});
  }
  // An older helper's journal comes without the record: rolled back as it did.
  auto kept_bytes =
      read_bounded_file(kept_record_path(journal), max_kept_record_bytes, kept_record_too_large_text);
  if (!kept_bytes && kept_bytes.error().kind() != ErrorKind::NotFound)
    return std::unexpected(std::move(kept_bytes.error()));
  if (kept_bytes) {
    auto kept = parse_kept_record(*kept_bytes);
    if (!kept) return std::unexpected(OsError(ErrorKind::InvalidData, kept.error().text()));
    swap.kept_recorded = true;
    // In journal order: one pass over both.
    std::size_t i = 0;
    for (const KeptFile& file : kept->files) {
      while (i < record->files.size() && record->files[i].path != file.path) ++i;
      if (i == record->files.size()) break;
      swap.entries[i++].kept = FileIdentity{file.volume, file.file, file.size, file.modified};
    }
    for (const std::string& folder : kept->folders) {
      auto path = join_release_path(launcher_folder, folder);
      if (!path) return std::unexpected(std::move(path.error()));
      swap.created_folders.push_back(std::move(*path));
    }
  }
  if (auto rolled_back = roll_back_update_swap(std::move(swap)); !rolled_back) {
    return std::unexpected(std::move(rolled_back.error()));
  }
  return true;
}

std::expected<std::optional<platform::FileLock>, OsError> lock_install_folder(
    const fs::path& install_folder, platform::Duration wait, platform::MonotonicClock& clock,
    platform::Sleeper& sleeper, const std::function<void()>& on_held) {
  const fs::path path = install_folder / swap_lock_file_name;
  const platform::SteadyTime deadline = clock.steady_now() + wait;
  for (bool first = true;; first = false) {
    auto file = platform::retry_file_op(
        [&] { return platform::File::open(path, {.read = true, .write = true, .create = true}); });
    if (!file) return std::unexpected(at_path(file.error(), path));
    auto lock = platform::try_lock_file(std::move(*file), platform::LockMode::Exclusive);
    if (!lock) return std::unexpected(at_path(lock.error(), path));
    if (lock->has_value()) return std::move(*lock);
    if (first && on_held) on_held();
    if (clock.steady_now() >= deadline) return std::nullopt;
    sleeper.sleep_for(swap_lock_retry_pause);
  }
}

}  // namespace tavrin::core::selfupdate
