#include "platform/file_ops.h"

namespace tavrin::platform {

std::expected<void, OsError> File::write_all(std::string_view bytes) {
  return write_all(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::expected<void, OsError> write_file_atomic(const std::filesystem::path& target,
                                               std::span<const std::byte> bytes) {
  auto folder = target.parent_path();
  auto temp = TempFile::create_in(folder.empty() ? std::filesystem::path(".") : folder);
  if (!temp) return std::unexpected(temp.error());
  // Any early return drops `temp`, which deletes it: the target is untouched.
  if (auto written = temp->file().write_all(bytes); !written) return written;
  if (auto synced = temp->file().sync_all(); !synced) return synced;
  if (auto closed = temp->close(); !closed) return closed;
  return replace_file(temp->path(), target);
}

std::expected<void, OsError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  return write_file_atomic(target, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

}  // namespace tavrin::platform
