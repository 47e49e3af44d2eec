#include <windows.h>

#include <cstdint>

#include "platform/mapped_file.h"
#include "platform/native_handle_win.h"
#include "platform/system_call_win.h"

// A read-only section over the file and one view of all of it. The view
// keeps the section alive, so neither handle is kept.

namespace tavrin::platform {

std::expected<const std::byte*, OsError> MappedFile::map_view(const File& file, std::size_t size) {
  const auto whole = static_cast<std::uint64_t>(size);
  UniqueHandle section(::CreateFileMappingW(handle_of(file.native_handle()), nullptr, PAGE_READONLY,
                                            static_cast<DWORD>(whole >> 32),
                                            static_cast<DWORD>(whole & 0xFFFF'FFFFu), nullptr));
  if (!section) return last_error();
  const void* data = ::MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, size);
  if (data == nullptr) return last_error();
  return static_cast<const std::byte*>(data);
}

void MappedFile::unmap() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace tavrin::platform
