// The launcher's self-update swap: staged launcher files replace the installed
// ones under a journal, so the previous files can always be put back.
//
// apply_update_swap copies every staged file in beside its target as X.new,
// notes which targets exist and keeps each previous file as X.old (a hard
// link, or a copy where links fail, written as X.old.tmp and then renamed,
// so X.old is never half a file), records what identifies each kept copy and
// which folders it created (self-update.kept), writes the journal
// self-update.pending into the install folder, and only then moves the new
// files into place, X.new replacing X in one step. Then exactly one of
// commit_update_swap (the new launcher is healthy) or roll_back_update_swap
// follows. The update helper runs the swap; the launcher, started without
// the health variable, rolls an unfinished one back from the journal
// (roll_back_unfinished_update). Both use this one implementation. Swaps
// and start-up roll-backs of one install folder take turns through its lock
// (lock_install_folder).
//
// Guarantees:
// - A failure before the journal exists leaves the installed files untouched
//   (only X.new and X.old copies, deleted again, and the folders it made,
//   removed again when empty).
// - A name the swap deletes is gone once the deletion succeeded, even on
//   Windows, where a deleted file that another program holds with delete
//   sharing keeps its name until that program lets go: it is renamed to a
//   fresh temporary name (".tmp" and six letters or digits) in its folder
//   first (platform::remove_file_freeing_name). Such a name that cannot be
//   deleted yet is removed by the next swap (in every folder of the release)
//   or start (beside the launcher). A stale X.new or X.old whose name is
//   still there after its deletion ends the swap before the journal.
// - While the journal exists, every state a crash can leave is rolled back to
//   the previous files by roll_back_update_swap, which may run any number of
//   times over the same journal with the same result. It moves X.old over X
//   only when X.old is the copy this swap kept (the same file identity as
//   recorded); anything else stays where it is and is reported. A journal of
//   an older helper, without the record of kept copies, is rolled back as
//   before. The folders the swap created go once empty.
// - Every target keeps naming a whole file, the previous or the new one, at
//   every moment of the swap and of the roll-back, which puts X.old back over
//   X in one step too, so a crash never leaves the player without a launcher.
//   A running program's files are no exception where the system replaces
//   them like any other (POSIX). Windows lets the files a process runs from
//   (the update helper's own during its swap, the launcher's and its
//   modules' at its start-up roll-back, and in the helper's roll-back the
//   new launcher that the player started meanwhile) be renamed but neither
//   replaced nor deleted: such a file moves aside (to X.old in the swap, to
//   X.new in the roll-back) and the other copy takes its name at once, so
//   its name is missing only between those two renamings; when the second
//   one fails, the file set aside takes its name back before the error is
//   reported, and nothing is deleted before it is back. An X.old or X.new that cannot be
//   deleted now is left for the launcher's start-up tidy-up and never fails
//   the commit or the roll-back.
// - Every step that changes a file follows the retry rule
//   (platform/retry_rule.h): creating, copying and deleting, writing and
//   removing the journal, renaming and keeping X.old, so that a file held
//   for a moment (a scanner, a backup tool, the launcher's own file a moment
//   after its process ended) changes nothing. A failure names the file
//   (" at path ..."; a copy names both files).
// - A temporary journal that a swap stopped dead while writing it left in
//   the install folder is deleted by the next swap and by the launcher's
//   start-up.
// - Release paths are checked before anything is touched: no component may
//   leave the folders ("..", absolute, drive prefixes) or pass through a
//   link, no path may lie at or under the name of the journal, its record of
//   kept copies, the install folder's lock or the health marker, be a swap
//   name of another path or of the update helper (whose copies the
//   launcher's start-up tidy-up deletes), take a temporary name, or name the
//   same file as another path (compared normalised and case-insensitively).
// - The journal and every renaming are flushed to disk before the next step
//   relies on them; the commit flushes the journal's deletion before it
//   deletes any X.old.
//
// Standard library and platform only: the update helper links this.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/selfupdate/records.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/os_error.h"

namespace tavrin::core::selfupdate {

inline constexpr std::string_view journal_file_name = "self-update.pending";
// Beside the journal, for as long as it lives: the copies the swap kept.
inline constexpr std::string_view kept_record_file_name = "self-update.kept";
// The install folder's lock (lock_install_folder).
inline constexpr std::string_view swap_lock_file_name = "self-update.lock";
// The new launcher's sign of health, in the install folder.
inline constexpr std::string_view health_marker_name = "update-healthy";
// The update helper, beside the launcher's executable.
#ifdef _WIN32
inline constexpr std::string_view update_helper_program_name = "tavrin-update-helper.exe";
#else
inline constexpr std::string_view update_helper_program_name = "tavrin-update-helper";
#endif

// What tells one file from another: the system's identity (volume and file
// index), which a deleted file's successor may reuse, with its size and
// last-write time (nanoseconds since 1970, 0 before), which renaming and
// linking keep.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  bool operator==(const FileIdentity&) const = default;
};

// One swapped file: X, the full installed path, whether it existed, and the
// identity of the copy kept as X.old when it did (none in a journal of an
// older helper).
struct SwapEntry {
  std::filesystem::path path;
  bool existed = false;
  std::optional<FileIdentity> kept;
  bool operator==(const SwapEntry&) const = default;
};

// A swap whose files are in place; consumed by a commit or a roll-back.
// Dropping it changes nothing on disk: the journal stays for the launcher.
struct AppliedSwap {
  std::filesystem::path journal;
  std::vector<SwapEntry> entries;  // in the plan's order
  // The copies were recorded: an X.old of an entry without a kept identity,
  // or with another one, is not this swap's.
  bool kept_recorded = false;
  // The folders the swap created, parents first.
  std::vector<std::filesystem::path> created_folders;
  // The files this process runs from that can only be renamed
  // (platform::running_files_renamed_only), as the swap began, found again by
  // their identity whatever their names have become.
  std::vector<platform::Metadata> running_files;
};

// What apply_update_swap can fail with: a file error, or a renaming failure
// whose immediate roll-back failed too.
class SwapError final : public platform::VariantError<SwapError> {
 public:
  struct File {
    platform::OsError error;
  };
  struct NotRestored {
    platform::OsError error;  // the renaming failure
  };
  using Variant = std::variant<File, NotRestored>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> SwapError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }
  const platform::OsError& os_error() const;

  // The file error's text; NotRestored adds "; the previous files could not be
  // fully restored".
  std::string text() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// A release path the swap refuses for its name: its index among the release
// paths, and why, worded to follow the quoted path ("is the name of the
// update journal", "collides with the old file of another release file", ...).
struct ReleaseNameProblem {
  std::size_t index = 0;
  std::string_view reason;
};

// The first release path whose name the swap refuses: its first component is
// the journal's or the health marker's name (compared as Windows compares
// names; the same name deeper down is an ordinary file), it is a file
// directly in the install folder named like a temporary journal (".tmp" and
// six letters or digits, which the tidy-up deletes), it is the X.new, X.old
// or X.old.tmp of another path or of the update helper beside the launcher
// (the launcher executable is always one of the paths), or it names the same
// file as an earlier path. Nothing when every name is fine.
std::optional<ReleaseNameProblem> find_release_name_problem(std::span<const std::string> release_paths);

// The swap's check of the release paths' names, before anything is touched:
// InvalidInput "<quoted path> <reason>" for the first problem
// find_release_name_problem finds.
std::expected<void, platform::OsError> check_release_names(std::span<const std::string> release_paths);

// True when `release_path` names a file directly in the folder it is joined
// to: one plain name once empty and "." components are dropped. The launcher
// executable must: its health marker and the journal lie beside it.
bool lies_directly_in_folder(std::string_view release_path);

std::expected<AppliedSwap, SwapError> apply_update_swap(const std::filesystem::path& staged_folder,
                                                        const std::filesystem::path& install_folder,
                                                        std::span<const std::string> release_paths,
                                                        const Build& target);

// Deletes the journal (and flushes that), then every X.old, ignoring those
// failures. A journal that cannot be deleted is the error; nothing else
// changes then.
std::expected<void, platform::OsError> commit_update_swap(AppliedSwap swap);

// Puts every previous file back, last entry first: X.old replaces X, a file
// that did not exist before is set aside. Every entry is tried; the first
// error is returned and the journal, X.old and X.new stay for another try.
// After a full restore X.new, X.old.tmp and finally the journal are deleted.
std::expected<void, platform::OsError> roll_back_update_swap(AppliedSwap swap);

// The launcher's start-up roll-back: reads the journal in `launcher_folder`
// (at most 1,048,576 bytes, "update journal too large"), resolves its paths
// with join_release_path before touching anything, and rolls back. False when
// there is no journal. A journal that cannot be read or names an unsafe path
// is left untouched.
std::expected<bool, platform::OsError> roll_back_unfinished_update(
    const std::filesystem::path& launcher_folder);

// Compact JSON of the journal; longer than 1,048,576 bytes is InvalidInput
// "the launcher release lists too many files to journal".
std::expected<std::string, platform::OsError> encode_swap_journal(const SelfUpdateJournal& journal);

// `base` joined with a release path split at "/" and "\". Empty components and
// "." after the first are skipped. A leading separator, a drive prefix, a
// leading ".", a "..", or no name at all is InvalidInput "unsafe path
// \"<path>\"". Every existing prefix below `base` is looked at without
// following links: a link is "<path so far> is a link; refusing to follow it";
// missing components are fine. `base` itself is not examined.
std::expected<std::filesystem::path, platform::OsError> join_release_path(const std::filesystem::path& base,
                                                                          std::string_view release_path);

// The whole path text followed by "." and the suffix: a.dll -> a.dll.old.
std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Frees the name X even when the file cannot be deleted at once (a running
// program): X is renamed to X.new, then X.new is deleted, a failure of that
// ignored. A missing X is success.
std::expected<void, platform::OsError> set_aside_file(const std::filesystem::path& path);

// Deletes one file under the retry rule, freeing its name
// (platform::remove_file_freeing_name); a missing one is success.
std::expected<void, platform::OsError> remove_path_if_present(const std::filesystem::path& path);
// Deletes each file as remove_path_if_present does, ignoring every failure.
void remove_paths_quietly(std::span<const std::filesystem::path> paths);
// Deletes the temporary files (".tmp" and six letters or digits) that a swap
// left directly in `folder`: a journal it stopped dead while writing, a file
// whose deletion had to wait. Every failure is ignored. Only while no swap
// runs there.
void remove_swap_temporaries(const std::filesystem::path& folder);

// How long a launcher starting without the health variable waits for an
// update helper that holds the install folder's lock: the helper holds it
// through its swap, its 45 s wait for the new launcher's health and its
// commit or roll-back.
inline constexpr std::chrono::seconds startup_swap_lock_wait{60};
// How long the update helper waits for a launcher start that holds it over
// its start-up roll-back (a restarted one also over its 15 s wait for the
// preferences lock).
inline constexpr std::chrono::seconds helper_swap_lock_wait{20};
inline constexpr std::chrono::milliseconds swap_lock_retry_pause{100};

// The install folder's lock, self-update.lock in it (created when missing,
// its user's alone): one swap, commit or roll-back at a time. Tried every
// 100 ms until `wait` has passed; `on_held` runs once when the first try
// finds it held. Nothing when another process still holds it at the end;
// an error when the lock file cannot be opened or locked. Released when the
// lock is dropped, and by the system when the process ends; never inherited
// by the programs the holder starts.
std::expected<std::optional<platform::FileLock>, platform::OsError> lock_install_folder(
    const std::filesystem::path& install_folder, platform::Duration wait, platform::MonotonicClock& clock,
    platform::Sleeper& sleeper, const std::function<void()>& on_held = {});

}  // namespace tavrin::core::selfupdate
