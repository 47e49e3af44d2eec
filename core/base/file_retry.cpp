/*
 * Runs single file system calls under the shared retry rule and builds the installation's careful
 * file replacement on top of them. Each retry_ function hands retry_file_op a lambda that makes
 * one complete attempt, so a repeated attempt takes nothing over from the failed one. The
 * functions after them add PatchError context and depend on order: persist_temp_file closes the
 * temporary file, then rename_into_place clears the destination's read-only state, then the move
 * runs. The caller's Sleeper is handed down to each wrapped call, so each step of a composed
 * operation gets its own series of retries.
 */
#include "core/base/file_retry.h"

#include <algorithm>

namespace tavrin::core {

using platform::File;
using platform::OpenOptions;
using platform::OsError;
using platform::Sleeper;
namespace fs = std::filesystem;

FileResult retry_open_write(const fs::path& path, Sleeper& sleeper) {
  return retry_file_op([&] { return File::open(path, {.write = true}); }, sleeper);
}

FileResult retry_open_create_write(const fs::path& path, Sleeper& sleeper) {
  return retry_file_op([&] { return File::open(path, {.write = true, .create = true}); }, sleeper);
}

FileResult retry_open_read(const fs::path& path, Sleeper& sleeper) {
  return retry_file_op([&] { return File::open(path, {.read = true}); }, sleeper);
}

FileResult retry_open_lock_file(const fs::path& path, Sleeper& sleeper) {
  return retry_file_op([&] { return File::open(path, {.read = true, .write = true, .create = true}); },
                       sleeper);
}

FileResult retry_open_partial(const fs::path& path, std::uint64_t resume_offset, Sleeper& sleeper) {
  return retry_file_op(
      [&] {
        OpenOptions options{.write = true, .create = true};
        // The offset only chooses the mode; it is not a seek position. Appending writes at the end
        // of the file, so the caller must pass the file's real length: with 10 bytes on disk and
        // offset 10, the next byte lands at index 10.
        if (resume_offset != 0) {
          options.append = true;
        } else {
          options.truncate = true;
        }
        return File::open(path, options);
      },
      sleeper);
}

FileResult retry_create_new(const fs::path& path, Sleeper& sleeper) {
  return retry_file_op([&] { return File::open(path, {.read = true, .write = true, .create_new = true}); },
                       sleeper);
}

std::expected<platform::Metadata, OsError> retry_metadata(const fs::path& path, Sleeper& sleeper) {
  // Queries the entry without following links, which is what lets clear_read_only recognise a
  // link, even a dangling one.
  return retry_file_op([&] { return platform::symlink_metadata(path); }, sleeper);
}

VoidResult retry_set_permissions(const fs::path& path, platform::Permissions permissions, Sleeper& sleeper) {
  return retry_file_op([&] { return platform::set_permissions(path, permissions); }, sleeper);
}

VoidResult retry_replace_file(const fs::path& from, const fs::path& to, Sleeper& sleeper) {
  return retry_file_op([&] { return platform::replace_file(from, to); }, sleeper);
}

VoidResult retry_create_dir_all(const fs::path& path, Sleeper& sleeper) {
  return retry_file_op([&] { return platform::create_dir_all(path); }, sleeper);
}

VoidResult retry_remove_file(const fs::path& path, Sleeper& sleeper) {
  return retry_file_op([&] { return platform::remove_file(path); }, sleeper);
}

VoidResult retry_remove_dir_all(const fs::path& path, Sleeper& sleeper) {
  return retry_file_op([&] { return platform::remove_dir_all(path); }, sleeper);
}

VoidResult retry_hard_link(const fs::path& existing, const fs::path& new_link, Sleeper& sleeper) {
  return retry_file_op([&] { return platform::hard_link(existing, new_link); }, sleeper);
}

VoidResult retry_sync_all(File& file, Sleeper& sleeper) {
  return retry_file_op([&] { return file.sync_all(); }, sleeper);
}

std::expected<std::uint64_t, OsError> retry_copy_file(const fs::path& from, const fs::path& to,
                                                      Sleeper& sleeper) {
  return retry_file_op([&] { return platform::copy_file(from, to); }, sleeper);
}

std::expected<File, PatchError> open_for_writing(const fs::path& path, Sleeper& sleeper) {
  return attach_fs_context(retry_open_write(path, sleeper), "open for writing", path);
}

std::expected<void, PatchError> clear_read_only(const fs::path& path, Sleeper& sleeper) {
  auto metadata = retry_metadata(path, sleeper);
  if (!metadata) {
    // A destination that does not exist yet has nothing to clear, so a first-time move can go
    // ahead.
    if (metadata.error().kind() == platform::ErrorKind::NotFound) return {};
    return std::unexpected(
        PatchError(PatchError::Filesystem{"read file attributes", path, std::move(metadata.error())}));
  }
  // Changing a link's target would let a planted link redirect us anywhere.
  if (metadata->is_link()) return std::unexpected(PatchError(PatchError::UnsafePath{}));
  // Folders count as success here, so a folder in the way is reported by the later move instead.
  if (!metadata->read_only || metadata->is_dir()) return {};
  // Starting from the current mode keeps the other bits: 0440 becomes 0640.
  platform::Permissions permissions{metadata->mode};
  permissions.set_read_only(false);
  return attach_fs_context(retry_set_permissions(path, permissions, sleeper), "clear read-only attribute",
                           path);
}

std::expected<void, PatchError> rename_into_place(const fs::path& from, const fs::path& to,
                                                  Sleeper& sleeper) {
  // An error here returns before the move, so `from` stays where it was.
  if (auto cleared = clear_read_only(to, sleeper); !cleared) return cleared;
  return attach_fs_context(retry_replace_file(from, to, sleeper), "rename into destination", to);
}

std::expected<void, PatchError> persist_temp_file(platform::TempFile temp, const fs::path& destination,
                                                  Sleeper& sleeper) {
  // The writers flush to disk before persisting, so the close has nothing
  // left to lose; its result is not needed.
  (void)temp.close();
  // The result is kept across the cleanup below, so the caller sees the error of the move and not
  // of the removal.
  auto renamed = rename_into_place(temp.path(), destination, sleeper);
  // After a move nothing is left at the temporary path; after a failed one
  // this deletes the temporary file.
  temp.remove();
  return renamed;
}

bool has_non_identifier_char(std::string_view text) {
  // Explicit ranges keep the answer independent of the locale, and bytes of multi-byte UTF-8
  // characters fall outside them. Empty text gives false, so a caller that needs a name must check
  // the length itself.
  return std::ranges::any_of(text, [](char c) {
    return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
             c == '_');
  });
}

}  // namespace tavrin::core
