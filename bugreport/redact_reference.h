// The plain word rules that every redaction must meet at the least, kept
// for the tests as the yardstick of redact_tokens(): what they hide, the
// program hides too, whatever else it hides on top. Never linked into the
// program.
//
// A text is read as an alternation of delimiter runs and words (delimiters:
// Unicode white space and " ' < > ( ) , ; & ? { } [ ] \ = :). The next word
// after a credential key (access_token, refresh_token, id_token,
// client_secret, code_verifier, password, authorization, bearer) is hidden,
// whatever delimiters stand between; code, state and token count only with
// "=" right after them; Basic and Bearer pass through while a value is
// awaited; a word beginning with eyJ and holding exactly two dots is hidden
// wherever it stands. A key at the end of the text hides nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bugreport/redact.h"

namespace tavrin::bugreport::reference {

// One hidden word: the bytes [start, end) of the text.
struct Word {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const Word&, const Word&) = default;
};

// The words these rules hide in `text`, in order.
std::vector<Word> hidden_words(std::string_view text);

// The text with each hidden word replaced by "[redacted]".
std::string redact(std::string_view text);

// What is wrong with `spans` as the pieces hidden in `text`: pieces out of
// order, touching or empty, or the first word these rules hide that no piece
// covers whole; none when nothing is.
std::optional<std::string> fault_of(std::string_view text, std::span<const RedactedSpan> spans);

}  // namespace tavrin::bugreport::reference
