// Unicode lower case of UTF-8 text, without ICU, for comparing file names the
// way a case-insensitive file system does.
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

}  // namespace tavrin::core::selfupdate
