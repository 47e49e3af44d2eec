#include <windows.h>

#include <limits>
#include <utility>

#include "platform/mapped_file.h"
#include "platform/native_handle_win.h"

// A read-only section over the file and one view of all of it. The view
// keeps the section alive, so neither handle is kept.

namespace tavrin::platform {

std::expected<MappedFile, OsError> MappedFile::map(const File& file) {
  auto metadata = file.metadata();
  if (!metadata) return std::unexpected(metadata.error());
  if (!metadata->is_file()) return std::unexpected(OsError(ErrorKind::InvalidInput, "not a regular file"));
  // A section of size zero cannot exist.
  if (metadata->size == 0) return MappedFile();
  if (metadata->size > std::numeric_limits<std::size_t>::max()) {
    return std::unexpected(OsError(ErrorKind::Unsupported, "file too large to map"));
  }
  const auto size = static_cast<std::size_t>(metadata->size);
  const auto high = static_cast<DWORD>(metadata->size >> 32);
  const auto low = static_cast<DWORD>(metadata->size & 0xFFFF'FFFFu);
  UniqueHandle section(
      ::CreateFileMappingW(handle_of(file.native_handle()), nullptr, PAGE_READONLY, high, low, nullptr));
  if (!section) return std::unexpected(OsError::last());
  const void* data = ::MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, size);
  if (data == nullptr) return std::unexpected(OsError::last());
  return MappedFile(static_cast<const std::byte*>(data), size);
}

MappedFile::~MappedFile() { unmap(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedFile::unmap() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace tavrin::platform
