// The launcher's self-update swap: staged launcher files replace the installed
// ones under a journal, so the previous files can always be put back.
//
// apply_update_swap copies every staged file in beside its target as X.new,
// notes which targets exist, writes the journal self-update.pending into the
// install folder, and only then moves the new files into place, keeping each
// previous file as X.old (a hard link, or a copy where links fail, written
// as X.old.tmp and then renamed, so X.old is never half a file) before
// X.new replaces X in one step. Then exactly one of commit_update_swap (the new
// launcher is healthy) or roll_back_update_swap follows. The update helper
// runs the swap; the launcher, started without the health variable, rolls an
// unfinished one back from the journal (roll_back_unfinished_update). Both use
// this one implementation.
//
// Guarantees:
// - A failure before the journal exists leaves the installed files untouched
//   (only X.new copies, deleted again, and created folders).
// - While the journal exists, every state a crash can leave is rolled back to
//   the previous files by roll_back_update_swap, which may run any number of
//   times over the same journal with the same result.
// - Every target keeps naming a whole file, the previous or the new one, at
//   every moment of the swap and of the roll-back, which puts X.old back over
//   X in one step too, so a crash never leaves the player without a launcher.
//   A running program's files are no exception where the system replaces
//   them like any other (POSIX). Windows lets the files a process runs from
//   (the update helper's own during its swap, the launcher's and its
//   modules' at its start-up roll-back) be renamed but neither replaced nor
//   deleted: such a file moves aside (to X.old in the swap, to X.new in the
//   roll-back) and the other copy takes its name at once, so its name is
//   missing only between those two renamings; nothing is deleted before it
//   is back. An X.old or X.new that cannot be deleted now is left for the
//   launcher's start-up tidy-up and never fails the commit or the roll-back.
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
//   link, no path may lie at or under the journal's or the health marker's
//   name, be a swap name of another path or of the update helper (whose
//   copies the launcher's start-up tidy-up deletes), or name the same file as
//   another path (compared normalised and case-insensitively).
// - The journal and every renaming are flushed to disk before the next step
//   relies on them; the commit flushes the journal's deletion before it
//   deletes any X.old.
//
// Standard library and platform only: the update helper links this.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/selfupdate/records.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/os_error.h"

namespace tavrin::core::selfupdate {

inline constexpr std::string_view journal_file_name = "self-update.pending";
// The new launcher's sign of health, in the install folder.
inline constexpr std::string_view health_marker_name = "update-healthy";
// The update helper, beside the launcher's executable.
#ifdef _WIN32
inline constexpr std::string_view update_helper_program_name = "tavrin-update-helper.exe";
#else
inline constexpr std::string_view update_helper_program_name = "tavrin-update-helper";
#endif

// One swapped file: X, the full installed path, and whether it existed.
struct SwapEntry {
  std::filesystem::path path;
  bool existed = false;
  bool operator==(const SwapEntry&) const = default;
};

// A swap whose files are in place; consumed by a commit or a roll-back.
// Dropping it changes nothing on disk: the journal stays for the launcher.
struct AppliedSwap {
  std::filesystem::path journal;
  std::vector<SwapEntry> entries;  // in the plan's order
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

// Deletes one file under the retry rule; a missing one is success.
std::expected<void, platform::OsError> remove_path_if_present(const std::filesystem::path& path);
// Deletes each file as remove_path_if_present does, ignoring every failure.
void remove_paths_quietly(std::span<const std::filesystem::path> paths);
// Deletes the temporary journals (".tmp" and six letters or digits) that a
// swap stopped dead while writing left directly in `install_folder`,
// ignoring every failure. Only while no swap runs there.
void remove_journal_temporaries(const std::filesystem::path& install_folder);

}  // namespace tavrin::core::selfupdate
