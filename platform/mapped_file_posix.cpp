/*
 * Makes the view with mmap and drops it with munmap; map() has already turned away a size of zero,
 * which mmap refuses.
 */
#include <sys/mman.h>

#include "platform/mapped_file.h"

namespace tavrin::platform {

std::expected<const std::byte*, OsError> MappedFile::map_view(const File& file, std::size_t size) {
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.native_handle(), 0);
  // mmap reports failure as MAP_FAILED, which is not null.
  if (data == MAP_FAILED) return std::unexpected(OsError::last());
  return static_cast<const std::byte*>(data);
}

void MappedFile::unmap() {
  if (data_ != nullptr) ::munmap(const_cast<std::byte*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace tavrin::platform
