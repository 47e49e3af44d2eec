// A read-only view of a whole file through a memory map: its pages are read
// on demand and belong to the page cache, so even a large file costs address
// space rather than memory, and nothing is copied.
//
// Guarantees: the view never writes to the file; it stays valid for the
// life of the value, also after the file handle it was made from is closed.
// Not guaranteed: a file that another program truncates while it is mapped
// can make a read of the lost pages fail hard (SIGBUS here; Windows refuses
// to truncate a mapped file instead). Map only files nobody changes.
#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "platform/file_ops.h"
#include "platform/os_error.h"

namespace tavrin::platform {

class MappedFile {
 public:
  // Maps the whole of a regular file opened for reading, as long as it is
  // now. An empty file gives an empty view without a map. An address space
  // too small for the file is an error, never a crash.
  static std::expected<MappedFile, OsError> map(const File& file);

  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::byte> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const std::byte* data, std::size_t size) : data_(data), size_(size) {}
  // Each twin's own: a read-only view of the first `size` bytes (not zero),
  // and its release.
  static std::expected<const std::byte*, OsError> map_view(const File& file, std::size_t size);
  void unmap();
  const std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tavrin::platform
