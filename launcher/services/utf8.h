// UTF-8 helpers for texts that reach the log: validity, decoding one
// character at a time, and cutting by characters without splitting one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::launcher::services {

struct DecodedChar {
  char32_t code = 0;
  std::size_t length = 0;  // bytes taken; 0 when the text starts with an invalid sequence
};

// The character at the start of a non-empty text.
DecodedChar decode_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The first `max_chars` characters of the text (the whole text when shorter).
// Each invalid byte counts as one character.
std::string_view cut_to_chars(std::string_view text, std::size_t max_chars);

}  // namespace tavrin::launcher::services
