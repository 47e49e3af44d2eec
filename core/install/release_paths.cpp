/*
 * Checks the paths and addresses of a release, and looks for names that are a file in one release
 * and a folder in another. A path first passes the rules for its whole text, then check_component
 * sees the parts between slashes one by one. An address passes plain text filters before it is
 * parsed, and the parsed form must print back as the same text. The first broken rule ends a check
 * and sets the reason, so the order of the tests decides what is reported.
 */
#include "core/install/release_paths.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace tavrin::core::install {

namespace {

// The size must match the number of names. A missing entry would be an empty view, which equals
// the empty stem of ".hidden" and would refuse that name.
constexpr std::array<std::string_view, 22> reserved_device_names = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Takes an unsigned char, since a negative char would count as below 0x20. Slash, backslash and
// colon are absent because check_release_path deals with them first.
bool is_refused_component_byte(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

std::expected<void, ManifestError> path_error(std::string_view path, std::string_view reason) {
  return std::unexpected(ManifestError::InvalidPath{std::string(path), reason});
}

std::expected<void, ManifestError> check_component(std::string_view path, std::string_view part) {
  for (unsigned char c : part) {
    if (c >= 0x80) return path_error(path, "unsupported cross-platform filename");
  }
  // Has to come before part.back(), which is undefined on an empty view.
  if (part.empty()) return path_error(path, "empty path component");
  for (unsigned char c : part) {
    if (is_refused_component_byte(c)) return path_error(path, "unsupported cross-platform filename");
  }
  if (part == "." || part == "..") return path_error(path, "dot component");
  // Windows drops trailing dots and spaces, so "b." and "b" would name the same file there.
  if (part.back() == '.' || part.back() == ' ') return path_error(path, "trailing dot or space");
  if (part.size() > max_path_component_bytes) {
    return path_error(path, "component longer than 255 bytes");
  }
  // Windows reserves a device name with an extension too, so the text before the first dot counts:
  // "lpt9.tar.gz" gives "lpt9". Without a dot, find returns npos and the whole part is taken.
  const std::string_view stem = part.substr(0, part.find('.'));
  for (std::string_view name : reserved_device_names) {
    if (equals_ignoring_ascii_case(stem, name)) return path_error(path, "Windows reserved device name");
  }
  return {};
}

std::unexpected<ManifestError> url_error(std::string_view text, std::string_view reason) {
  return std::unexpected<ManifestError>(ManifestError::InvalidUrl{std::string(text), reason});
}

}  // namespace

std::expected<void, ManifestError> check_release_path(std::string_view path) {
  if (path.empty()) return path_error(path, "empty path");
  if (path.size() > max_release_path_bytes) return path_error(path, "path too long");
  if (path.find('\0') != std::string_view::npos) return path_error(path, "NUL byte");
  if (path.front() == '/') return path_error(path, "absolute path");
  if (path.find('\\') != std::string_view::npos) return path_error(path, "backslash separator");
  if (path.find(':') != std::string_view::npos) {
    return path_error(path, "colon (drive letter or NTFS stream)");
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    // For "a/" the second pass starts at 2, the end of the text, where substr is still valid and
    // gives an empty part; that is how a trailing slash gets refused.
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (auto r = check_component(path, part); !r) return r;
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

std::expected<Url, ManifestError> parse_release_url(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return url_error(text, "unparseable URL");
  return std::move(*url);
}

std::expected<Url, ManifestError> check_release_url(std::string_view text) {
  if (text.empty() || text.size() > max_release_url_bytes) {
    return url_error(text, "URL length out of range");
  }
  // Runs before parsing because a WHATWG parser strips tabs and newlines and reads a backslash as
  // a slash in https addresses.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == '\\' || c >= 0x7F) {
      return url_error(text, "URL has whitespace, control, backslash or non-ASCII characters");
    }
  }
  if (!text.starts_with("https://")) return url_error(text, "scheme must be https");
  if (text.find_first_of("?#") != std::string_view::npos) {
    return url_error(text, "URL query or fragment is not allowed");
  }
  auto url = parse_release_url(text);
  if (!url) return url;
  if (!url->username().empty() || !url->password().empty()) {
    return url_error(text, "embedded credentials are not allowed");
  }
  if (!url->host() || url->hostname().empty()) return url_error(text, "missing host");
  if (url->serialize() != text) return url_error(text, "URL is not canonical");
  return url;
}

bool check_path_prefix_collisions(std::span<const std::string_view> first,
                                  std::span<const std::string_view> second) {
  // Every folder of a release: the text before each '/' of each path. Paths
  // in the same folder as the one before add nothing new.
  const auto folders_of = [](std::span<const std::string_view> paths) {
    std::unordered_set<std::string_view> folders;
    std::string_view last_folder;
    for (std::string_view path : paths) {
      const std::size_t last_slash = path.rfind('/');
      if (last_slash == std::string_view::npos || path.substr(0, last_slash) == last_folder) continue;
      last_folder = path.substr(0, last_slash);
      // "x/data/pack.bin" adds "x" and "x/data", as views into the caller's text.
      for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
           slash = path.find('/', slash + 1)) {
        folders.insert(path.substr(0, slash));
      }
    }
    return folders;
  };
  const auto any_file_in = [](std::span<const std::string_view> paths,
                              const std::unordered_set<std::string_view>& folders) {
    return std::ranges::any_of(paths, [&](std::string_view path) { return folders.contains(path); });
  };
  // Both directions are needed, since either release may hold the file. A path that is a file in
  // both is no collision.
  return !any_file_in(first, folders_of(second)) && !any_file_in(second, folders_of(first));
}

}  // namespace tavrin::core::install
