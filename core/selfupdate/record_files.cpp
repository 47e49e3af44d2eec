#include "core/selfupdate/record_files.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/utf8.h"

namespace tavrin::core::selfupdate {

namespace fs = std::filesystem;
using platform::ErrorKind;
using platform::OsError;

namespace {

constexpr std::size_t read_chunk_bytes = 8192;

OsError invalid_data(std::string text) { return OsError(ErrorKind::InvalidData, std::move(text)); }

}  // namespace

std::expected<std::string, OsError> read_bounded_file(const fs::path& path, std::uint64_t limit_bytes,
                                                      std::string_view too_large_text) {
  auto file = platform::File::open(path, {.read = true});
  if (!file) return std::unexpected(std::move(file.error()));
  // One byte past the limit is enough to know the file is too large; the
  // rest is never read.
  std::string bytes;
  std::byte chunk[read_chunk_bytes];
  while (bytes.size() <= limit_bytes) {
    const std::uint64_t wanted = std::min<std::uint64_t>(sizeof chunk, limit_bytes + 1 - bytes.size());
    auto n = file->read({chunk, static_cast<std::size_t>(wanted)});
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    bytes.append(reinterpret_cast<const char*>(chunk), *n);
  }
  if (bytes.size() > limit_bytes) return std::unexpected(invalid_data(std::string(too_large_text)));
  return bytes;
}

std::expected<platform::TempFile, OsError> write_temp_file(const fs::path& folder, std::string_view bytes) {
  auto temp = platform::TempFile::create_in(folder);
  if (!temp) return std::unexpected(std::move(temp.error()));
  if (auto written = temp->file().write_all(bytes); !written) {
    return std::unexpected(OsError(
        written.error().kind(), written.error().text() + " at path " + platform::path_to_utf8(temp->path())));
  }
  if (auto synced = temp->file().sync_all(); !synced) return std::unexpected(std::move(synced.error()));
  if (auto closed = temp->close(); !closed) return std::unexpected(std::move(closed.error()));
  return std::move(*temp);
}

std::expected<State, OsError> read_state_file(const fs::path& data_root) {
  auto bytes = read_bounded_file(data_root / state_file_name, max_state_bytes, state_too_large_text);
  if (!bytes) {
    if (bytes.error().kind() == ErrorKind::NotFound) return State{};
    return std::unexpected(std::move(bytes.error()));
  }
  auto state = parse_launcher_state(*bytes);
  if (!state) return std::unexpected(invalid_data(state.error().text()));
  return *state;
}

std::expected<void, OsError> write_state_file(const State& state, const fs::path& data_root) {
  if (auto made = platform::create_dir_all(data_root); !made) return made;
  auto temp = write_temp_file(data_root, serialize_launcher_state(state));
  if (!temp) return std::unexpected(std::move(temp.error()));
  // On failure `temp` is dropped, which deletes it; the old file stays.
  return platform::replace_file(temp->path(), data_root / state_file_name);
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
  if (auto made = platform::create_dir_all(data_root); !made) return made;
  auto temp = write_temp_file(data_root, serialize_launcher_files(record));
  if (!temp) return std::unexpected(std::move(temp.error()));
  return platform::replace_file(temp->path(), data_root / launcher_files_file_name);
}

std::expected<void, OsError> record_rejected_release(const fs::path& data_root,
                                                     std::uint64_t target_sequence) {
  auto state = read_state_file(data_root);
  if (!state) return std::unexpected(std::move(state.error()));
  state->rejected = std::max(state->rejected, target_sequence);
  return write_state_file(*state, data_root);
}

std::expected<void, OsError> raise_state_floor(const fs::path& data_root, std::uint64_t previous_sequence,
                                               std::uint64_t target_sequence) {
  auto state = read_state_file(data_root);
  if (!state) return std::unexpected(std::move(state.error()));
  state->floor = std::max({state->floor, previous_sequence, target_sequence});
  return write_state_file(*state, data_root);
}

std::expected<void, OsError> write_update_plan(const UpdatePlan& plan, const fs::path& plan_path) {
  auto bytes = serialize_update_plan(plan);
  if (!bytes) return std::unexpected(OsError(ErrorKind::InvalidInput, bytes.error().text()));
  const fs::path folder = plan_path.has_parent_path() ? plan_path.parent_path() : fs::path(".");
  auto temp = write_temp_file(folder, *bytes);
  if (!temp) return std::unexpected(std::move(temp.error()));
  return platform::replace_file(temp->path(), plan_path);
}

std::expected<UpdatePlan, OsError> read_update_plan(const fs::path& plan_path) {
  auto bytes = read_bounded_file(plan_path, max_update_plan_bytes, update_plan_too_large_text);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto plan = parse_update_plan(*bytes);
  if (!plan) return std::unexpected(invalid_data(plan.error().text()));
  return std::move(*plan);
}

}  // namespace tavrin::core::selfupdate
