// For tests: a path whose last name has no Unicode form on this system, one
// unrepresentable character long: a lone UTF-16 surrogate on Windows, whose
// names are UTF-16; a byte that is not UTF-8 elsewhere, whose names are bytes.
#pragma once

#include <filesystem>
#include <string>

namespace tavrin::platform {

inline std::filesystem::path non_unicode_path(const std::filesystem::path& folder) {
#ifdef _WIN32
  return folder / std::wstring(1, static_cast<wchar_t>(0xD800));
#else
  return folder / std::string("\xFF");
#endif
}

}  // namespace tavrin::platform
