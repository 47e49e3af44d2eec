// UTF-8 well-formedness, as the reader and the writers need it.
//
// Well formed means the Unicode standard's definition: no overlong forms, no
// encoded surrogates (U+D800 to U+DFFF), nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrin::core::json {

// The length (1 to 4) of the well-formed sequence that starts at `text[at]`,
// or 0 when the bytes there do not form one (including a cut-off sequence).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

}  // namespace tavrin::core::json
