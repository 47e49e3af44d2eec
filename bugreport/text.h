// Text rules shared by the bug-report tools: Unicode white space, scalar
// counts and the one way a text is split into lines.
//
// Bytes that are not well-formed UTF-8 count as one character each and are
// never white space, so these rules accept any bytes without failing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::bugreport {

// The Unicode White_Space property: tab to carriage return, space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// The text without white space at either end.
std::string_view trim_white_space(std::string_view text);

// True when the text is empty or holds only white space.
bool is_blank(std::string_view text);

// Characters, counted as Unicode scalar values (not bytes).
std::size_t count_scalars(std::string_view text);

// The lines of a text: split at line feeds, a carriage return right before a
// line feed removed, a final line feed ending the last line instead of
// starting an empty one; an empty text has no lines. The views point into
// `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// The lines joined with "\n".
std::string join_lines(const std::vector<std::string_view>& lines);

}  // namespace tavrin::bugreport
