#include <sys/mman.h>

#include <limits>
#include <utility>

#include "platform/mapped_file.h"

namespace tavrin::platform {

std::expected<MappedFile, OsError> MappedFile::map(const File& file) {
  auto metadata = file.metadata();
  if (!metadata) return std::unexpected(metadata.error());
  if (!metadata->is_file()) return std::unexpected(OsError(ErrorKind::InvalidInput, "not a regular file"));
  if (metadata->size == 0) return MappedFile();
  if (metadata->size > std::numeric_limits<std::size_t>::max()) {
    return std::unexpected(OsError(ErrorKind::Unsupported, "file too large to map"));
  }
  const auto size = static_cast<std::size_t>(metadata->size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.native_handle(), 0);
  if (data == MAP_FAILED) return std::unexpected(OsError::last());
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
  if (data_ != nullptr) ::munmap(const_cast<std::byte*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace tavrin::platform
