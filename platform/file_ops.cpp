// What the twins share: ownership of an open file and of a temporary file,
// reading a whole buffer and the atomic whole-file write.
#include "platform/file_ops.h"

namespace tavrin::platform {

File::~File() { (void)close(); }

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, invalid_native_handle)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = std::exchange(other.fd_, invalid_native_handle);
  }
  return *this;
}

std::expected<void, OsError> File::read_exact(std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    auto n = read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(OsError(ErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    buffer = buffer.subspan(*n);
  }
  return {};
}

TempFile::~TempFile() { remove(); }

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
    file_ = std::move(other.file_);
  }
  return *this;
}

void TempFile::remove() {
  (void)file_.close();
  if (!path_.empty()) (void)remove_file(path_);
  path_.clear();
}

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
