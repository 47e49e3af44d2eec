// The rules every name that a release hands us passes before it is used: file
// paths (safe to create on Windows, portable elsewhere), object addresses
// (https, canonical, nothing hidden in them) and digest texts.
//
// Guarantees:
//   - Every rule is a pure function over text; it never fails on any input
//     and reports a refusal as a ManifestError carrying a copy of the text
//     and a fixed reason.
//   - A path that passes has only '/' as separator, only printable ASCII, no
//     empty, "." or ".." component, no drive, stream, reserved device name or
//     trailing dot or space: joined under a folder it cannot leave it.
//   - An address that passes is exactly the text our WHATWG parser would
//     print for it, so no two texts name the same object.
//   - Digests are 64 lower-case hexadecimal characters everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/base/install_errors.h"
#include "core/net/url.h"

namespace tavrin::core::install {

// Hashing of owned keys that looks up views too, so that a lookup builds no text.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Release paths, looked up by view.
using ReleasePathSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

inline constexpr std::size_t max_release_path_bytes = 1024;
inline constexpr std::size_t max_path_component_bytes = 255;
inline constexpr std::size_t max_release_url_bytes = 2048;

// InvalidPath {path, reason} for the first rule the path breaks.
std::expected<void, ManifestError> check_release_path(std::string_view path);

// The parsed address, or InvalidUrl {url, reason} for the first rule broken.
std::expected<Url, ManifestError> check_release_url(std::string_view text);
// The parsing step alone: InvalidUrl "unparseable URL" for a text the parser
// refuses.
std::expected<Url, ManifestError> parse_release_url(std::string_view text);

// True when neither release uses as a folder a path that the other has as a
// file. Paths compare byte for byte, letter case included.
bool check_path_prefix_collisions(std::span<const std::string_view> first,
                                  std::span<const std::string_view> second);

}  // namespace tavrin::core::install
