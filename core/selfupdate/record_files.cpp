/*
 * Moves the self-update records between disk and memory. A read takes the file's bytes up to a
 * limit and hands them to the record's parser; a write serializes the record, puts the bytes in a
 * temporary file and moves that over the target. The two state updates combine both: read, raise a
 * value, write back. Failures travel as OsError, with parser errors turned into InvalidData.
 */
#include "core/selfupdate/record_files.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/retry_rule.h"
#include "platform/utf8.h"

namespace tavrin::core::selfupdate {

namespace fs = std::filesystem;
using platform::ErrorKind;
using platform::OsError;

namespace {

// Size of the stack buffer for one read. A state file at its limit of 65,536 bytes takes at least
// eight reads, and one more to find the end.
constexpr std::size_t read_chunk_bytes = 8192;

OsError invalid_data(std::string text) { return OsError(ErrorKind::InvalidData, std::move(text)); }

// Replaces `target` whole with `bytes` through a temporary file beside it.
// Only the move can meet another program's handle: the temporary file is
// new and only ours. On failure the temporary file is deleted when dropped,
// and the old file stays.
std::expected<void, OsError> replace_whole_file(const fs::path& target, std::string_view bytes) {
  // A bare file name has an empty parent path, so "." stands in for it. The temporary file has to
  // lie in the target's own folder, so that the move stays within one file system.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  auto temp = write_temp_file(folder, bytes);
  if (!temp) return std::unexpected(std::move(temp.error()));
  // `temp` must outlive all tries, because dropping it deletes the file that is still to be moved.
  auto moved = platform::retry_file_op([&] { return platform::replace_file(temp->path(), target); });
  if (!moved) return std::unexpected(at_path(moved.error(), target));
  return {};
}

}  // namespace

// The kind has to survive the rewording: the record readers below test it for NotFound after the
// path was added.
OsError at_path(const OsError& error, const fs::path& path) {
  return OsError(error.kind(), error.text() + " at path " + platform::path_to_utf8(path));
}

std::expected<std::string, OsError> read_bounded_file(const fs::path& path, std::uint64_t limit_bytes,
                                                      std::string_view too_large_text) {
  auto file = platform::retry_file_op([&] { return platform::File::open(path, {.read = true}); });
  if (!file) return std::unexpected(at_path(file.error(), path));
  // One byte past the limit is enough to know the file is too large; the
  // rest is never read.
  std::string bytes;
  std::byte chunk[read_chunk_bytes];
  while (bytes.size() <= limit_bytes) {
    // The loop condition keeps this at 1 or more, so a read of 0 bytes can only mean the end of
    // the file. With a limit of 65,536 and that many bytes read, exactly 1 more is asked for.
    // `limit_bytes` must be below the largest 64-bit value, or the sum wraps to 0.
    const std::uint64_t wanted = std::min<std::uint64_t>(sizeof chunk, limit_bytes + 1 - bytes.size());
    auto n = file->read({chunk, static_cast<std::size_t>(wanted)});
    if (!n) return std::unexpected(at_path(n.error(), path));
    if (*n == 0) break;
    bytes.append(reinterpret_cast<const char*>(chunk), *n);
  }
  if (bytes.size() > limit_bytes) return std::unexpected(invalid_data(std::string(too_large_text)));
  return bytes;
}

std::expected<platform::TempFile, OsError> write_temp_file(const fs::path& folder, std::string_view bytes) {
  auto temp = platform::TempFile::create_in(folder);
  if (!temp) return std::unexpected(at_path(temp.error(), folder));
  if (auto written = temp->file().write_all(bytes); !written) {
    return std::unexpected(at_path(written.error(), temp->path()));
  }
  // The order matters: the bytes reach the disk before the caller can move the file, so a crash
  // cannot leave the final name on unwritten content. The handle is closed next, so that our own
  // program does not hold the file during the move.
  if (auto synced = temp->file().sync_all(); !synced)
    return std::unexpected(at_path(synced.error(), temp->path()));
  if (auto closed = temp->close(); !closed) return std::unexpected(at_path(closed.error(), temp->path()));
  // Hands ownership to the caller. The error returns above drop `temp` instead, which deletes the
  // file.
  return std::move(*temp);
}

std::expected<State, OsError> read_state_file(const fs::path& data_root) {
  auto bytes = read_bounded_file(data_root / state_file_name, max_state_bytes, state_too_large_text);
  if (!bytes) {
    // Only a missing file counts as an empty state. Treating other failures this way would let the
    // next write replace a stored floor with a lower one.
    if (bytes.error().kind() == ErrorKind::NotFound) return State{};
    return std::unexpected(std::move(bytes.error()));
  }
  auto state = parse_launcher_state(*bytes);
  if (!state) return std::unexpected(invalid_data(state.error().text()));
  return *state;
}

std::expected<void, OsError> write_state_file(const State& state, const fs::path& data_root) {
  // The folder must exist first, because the temporary file is created in it.
  if (auto made = platform::create_dir_all(data_root); !made)
    return std::unexpected(at_path(made.error(), data_root));
  return replace_whole_file(data_root / state_file_name, serialize_launcher_state(state));
}

std::expected<LauncherFilesRecord, OsError> read_launcher_files_file(const fs::path& data_root) {
  auto bytes = read_bounded_file(data_root / launcher_files_file_name, max_launcher_files_bytes,
                                 launcher_files_too_large_text);
  if (!bytes) {
    if (bytes.error().kind() == ErrorKind::NotFound) return LauncherFilesRecord{};
    return std::unexpected(std::move(bytes.error()));
  }
  auto record = parse_launcher_files(*bytes);
  if (!record) return std::unexpected(invalid_data(record.error().text()));
  return std::move(*record);
}

std::expected<void, OsError> write_launcher_files_file(const LauncherFilesRecord& record,
                                                       const fs::path& data_root) {
  if (auto made = platform::create_dir_all(data_root); !made)
    return std::unexpected(at_path(made.error(), data_root));
  return replace_whole_file(data_root / launcher_files_file_name, serialize_launcher_files(record));
}

std::expected<void, OsError> record_rejected_release(const fs::path& data_root,
                                                     std::uint64_t target_sequence) {
  auto state = read_state_file(data_root);
  if (!state) return std::unexpected(std::move(state.error()));
  // A state that cannot be read or parsed has already ended the call, so it is never overwritten
  // with values built up from zero.
  state->rejected = std::max(state->rejected, target_sequence);
  return write_state_file(*state, data_root);
}

std::expected<void, OsError> raise_state_floor(const fs::path& data_root, std::uint64_t previous_sequence,
                                               std::uint64_t target_sequence) {
  auto state = read_state_file(data_root);
  if (!state) return std::unexpected(std::move(state.error()));
  // With no file, previous 11 and target 12 the floor becomes 12; a stored 20 stays 20.
  state->floor = std::max({state->floor, previous_sequence, target_sequence});
  return write_state_file(*state, data_root);
}

std::expected<void, OsError> write_update_plan(const UpdatePlan& plan, const fs::path& plan_path) {
  // Serializing comes first, so a path that cannot be written as text fails before the disk is
  // touched.
  auto bytes = serialize_update_plan(plan);
  if (!bytes) return std::unexpected(OsError(ErrorKind::InvalidInput, bytes.error().text()));
  return replace_whole_file(plan_path, *bytes);
}

std::expected<UpdatePlan, OsError> read_update_plan(const fs::path& plan_path) {
  auto bytes = read_bounded_file(plan_path, max_update_plan_bytes, update_plan_too_large_text);
  // A missing plan stays an error here, since a plan has no meaningful empty form.
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto plan = parse_update_plan(*bytes);
  if (!plan) return std::unexpected(invalid_data(plan.error().text()));
  return std::move(*plan);
}

}  // namespace tavrin::core::selfupdate
