// File operations of the installation and patch pipeline, with the one retry
// rule of platform/retry_rule.h: a file that the game or another program
// holds open for a moment makes an open, a move or a delete fail; only such
// passing failures (access denied, sharing and lock violations on Windows;
// "busy" on Linux) are tried again (at most 5 times, 1,550 ms of pauses in
// all). The caller always gets the last attempt's error unchanged, with its
// raw OS code.
//
// The wrapped operations add no context; attach_fs_context() turns their
// failure into PatchError::Filesystem with a fixed operation text and a copy of
// the path. Nothing here keeps state: every call may run on any thread, and a
// pause blocks only the calling thread (through the injected Sleeper).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/base/install_errors.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/immediate.h"
#include "platform/os_error.h"
#include "platform/retry_rule.h"

namespace tavrin::core {

using platform::first_file_op_pause;
using platform::max_file_op_retries;
using platform::retry_file_op;

// ---- The operations that follow the rule. Each reopens with fresh options on
// every attempt.

using FileResult = std::expected<platform::File, platform::OsError>;
using VoidResult = std::expected<void, platform::OsError>;

// An existing file, for writing; never created, truncated or appended to.
FileResult retry_open_write(const std::filesystem::path& path,
                            platform::Sleeper& sleeper = platform::real_clock());
// For writing, created when missing, never truncated.
FileResult retry_open_create_write(const std::filesystem::path& path,
                                   platform::Sleeper& sleeper = platform::real_clock());
FileResult retry_open_read(const std::filesystem::path& path,
                           platform::Sleeper& sleeper = platform::real_clock());
// Read and write, created when missing, never truncated.
FileResult retry_open_lock_file(const std::filesystem::path& path,
                                platform::Sleeper& sleeper = platform::real_clock());
// A partial download: appended to when resuming at a non-zero offset,
// otherwise truncated; created when missing.
FileResult retry_open_partial(const std::filesystem::path& path, std::uint64_t resume_offset,
                              platform::Sleeper& sleeper = platform::real_clock());
// Read and write; fails with AlreadyExists when the file is there.
FileResult retry_create_new(const std::filesystem::path& path,
                            platform::Sleeper& sleeper = platform::real_clock());
// The entry's own metadata; a link reports itself.
std::expected<platform::Metadata, platform::OsError> retry_metadata(
    const std::filesystem::path& path, platform::Sleeper& sleeper = platform::real_clock());
VoidResult retry_set_permissions(const std::filesystem::path& path, platform::Permissions permissions,
                                 platform::Sleeper& sleeper = platform::real_clock());
// Moves `from` over `to` with write-through.
VoidResult retry_replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                              platform::Sleeper& sleeper = platform::real_clock());
VoidResult retry_create_dir_all(const std::filesystem::path& path,
                                platform::Sleeper& sleeper = platform::real_clock());
VoidResult retry_remove_file(const std::filesystem::path& path,
                             platform::Sleeper& sleeper = platform::real_clock());
// Links inside the tree are removed, never followed.
VoidResult retry_remove_dir_all(const std::filesystem::path& path,
                                platform::Sleeper& sleeper = platform::real_clock());
VoidResult retry_hard_link(const std::filesystem::path& existing, const std::filesystem::path& new_link,
                           platform::Sleeper& sleeper = platform::real_clock());
VoidResult retry_sync_all(platform::File& file, platform::Sleeper& sleeper = platform::real_clock());
// Overwrites an existing destination; returns the bytes copied.
std::expected<std::uint64_t, platform::OsError> retry_copy_file(
    const std::filesystem::path& from, const std::filesystem::path& to,
    platform::Sleeper& sleeper = platform::real_clock());

// ---- Context

// The operation text of a file failure: a fixed phrase such as
// "open for writing". Only compile-time texts convert (a literal or a
// constexpr pointer to one), so the text outlives every error that holds it.
class FsOperation {
 public:
  TAVRIN_CONSTEVAL FsOperation(const char* text) : text_(text) {}
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// A success passes through; a failure becomes PatchError::Filesystem with the
// operation text, a copy of the path and the OS error. One template serves
// every kind of result value.
template <typename T>
std::expected<T, PatchError> attach_fs_context(std::expected<T, platform::OsError> result,
                                               FsOperation operation, const std::filesystem::path& path) {
  if (!result) {
    return std::unexpected(
        PatchError(PatchError::Filesystem{operation.text(), path, std::move(result.error())}));
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// ---- Helpers

// retry_open_write with the context "open for writing".
std::expected<platform::File, PatchError> open_for_writing(
    const std::filesystem::path& path, platform::Sleeper& sleeper = platform::real_clock());

// Makes an existing file writable without following links. A missing path is
// success; a link is PatchError::UnsafePath (its target is never touched); a
// read-only folder is left as it is.
std::expected<void, PatchError> clear_read_only(const std::filesystem::path& path,
                                                platform::Sleeper& sleeper = platform::real_clock());

// clear_read_only on `to`, then moves `from` over it with write-through. A
// failed move reports "rename into destination" with the destination path.
std::expected<void, PatchError> rename_into_place(const std::filesystem::path& from,
                                                  const std::filesystem::path& to,
                                                  platform::Sleeper& sleeper = platform::real_clock());

// Closes the temporary file and moves it over `destination`
// (rename_into_place). Whatever happens, the temporary file is gone afterwards.
std::expected<void, PatchError> persist_temp_file(platform::TempFile temp,
                                                  const std::filesystem::path& destination,
                                                  platform::Sleeper& sleeper = platform::real_clock());

// True when `text` holds any byte other than A-Z, a-z, 0-9, '-' and '_'.
bool has_non_identifier_char(std::string_view text);

}  // namespace tavrin::core
