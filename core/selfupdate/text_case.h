// Unicode lower case of UTF-8 text, without ICU, for comparing file names the
// way a case-insensitive file system does, and the one key rule that tells
// whether two release paths (game releases and launcher files alike) name the
// same file.
//
// Every code point takes its full lower-case mapping from the Unicode
// Character Database (U+0130 becomes "i" and U+0307). Context rules (the final
// sigma, language tailoring) are not applied: Σ always becomes σ, which makes
// comparisons catch more names as equal, never fewer. Bytes that are not
// well-formed UTF-8 are kept as they are.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::core::selfupdate {

std::string to_lower_case(std::string_view text);

// The form two release paths share when they name one file on a
// case-insensitive file system: the names joined by "/" without empty and "."
// components, in lower case as above ("A//b\\C" and "a/./b/c" give "a/b/c").
std::string release_path_key(std::string_view release_path);

}  // namespace tavrin::core::selfupdate
