// What the twins share: the checks before a map and ownership of the view,
// which each twin makes (map_view) and drops (unmap) its own way.
#include "platform/mapped_file.h"

#include <limits>
#include <utility>

namespace tavrin::platform {

std::expected<MappedFile, OsError> MappedFile::map(const File& file) {
  auto metadata = file.metadata();
  if (!metadata) return std::unexpected(metadata.error());
  if (!metadata->is_file()) return std::unexpected(OsError(ErrorKind::InvalidInput, "not a regular file"));
  // Nothing to map (and Windows has no section of size zero).
  if (metadata->size == 0) return MappedFile();
  if (metadata->size > std::numeric_limits<std::size_t>::max()) {
    return std::unexpected(OsError(ErrorKind::Unsupported, "file too large to map"));
  }
  const auto size = static_cast<std::size_t>(metadata->size);
  auto data = map_view(file, size);
  if (!data) return std::unexpected(std::move(data.error()));
  return MappedFile(*data, size);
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

}  // namespace tavrin::platform
