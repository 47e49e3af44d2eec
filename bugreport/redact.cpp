#include "bugreport/redact.h"

#include <algorithm>
#include <array>

#include "bugreport/text.h"
#include "core/selfupdate/text_case.h"
#include "platform/utf8.h"

namespace tavrin::bugreport {
namespace {

// Hide the next word whatever delimiters come between.
constexpr std::array<std::string_view, 8> credential_keys = {"access_token",  "refresh_token", "id_token",
                                                             "client_secret", "code_verifier", "password",
                                                             "authorization", "bearer"};
// Hide the next word only in the form key=value.
constexpr std::array<std::string_view, 3> assignment_keys = {"code", "state", "token"};

bool is_delimiter(char32_t c) {
  if (is_white_space(c)) return true;
  switch (c) {
    case U'"':
    case U'\'':
    case U'<':
    case U'>':
    case U'(':
    case U')':
    case U',':
    case U';':
    case U'&':
    case U'?':
    case U'{':
    case U'}':
    case U'[':
    case U']':
    case U'\\':
    case U'=':
    case U':':
      return true;
    default:
      return false;
  }
}

// The length of the delimiter starting at `at`, or 0 when a word character
// starts there. Bytes that are not UTF-8 belong to words.
std::size_t delimiter_at(std::string_view line, std::size_t at) {
  const auto c = platform::decode_utf8(line, at);
  if (!c || !is_delimiter(c->code_point)) return 0;
  return c->length;
}

std::size_t word_char_length(std::string_view line, std::size_t at) {
  const auto c = platform::decode_utf8(line, at);
  return c ? c->length : 1;
}

bool looks_like_jwt(std::string_view word) {
  return word.size() >= 3 && word.starts_with("eyJ") && std::ranges::count(word, '.') == 2;
}

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& keys) {
  return std::ranges::find(keys, word) != keys.end();
}

}  // namespace

std::string redact_tokens(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  bool pending = false;
  std::size_t at = 0;
  while (at < line.size()) {
    if (const std::size_t length = delimiter_at(line, at); length > 0) {
      std::size_t end = at + length;
      while (end < line.size()) {
        const std::size_t next = delimiter_at(line, end);
        if (next == 0) break;
        end += next;
      }
      out += line.substr(at, end - at);
      at = end;
      continue;
    }
    std::size_t end = at;
    while (end < line.size() && delimiter_at(line, end) == 0) end += word_char_length(line, end);
    const std::string_view word = line.substr(at, end - at);
    at = end;

    const std::string lower = core::selfupdate::to_lower_case(word);
    const bool scheme = lower == "basic" || lower == "bearer";
    if (looks_like_jwt(word)) {
      out += redacted_text;
      pending = false;
    } else if (pending && !scheme) {
      out += redacted_text;
      pending = false;
    } else {
      out += word;
      if (pending && scheme) {
        pending = true;  // "Authorization: Bearer <value>": the value is still hidden
      } else if (is_one_of(lower, credential_keys)) {
        pending = true;
      } else if (is_one_of(lower, assignment_keys)) {
        pending = end < line.size() && line[end] == '=';
      } else {
        pending = false;
      }
    }
  }
  return out;
}

std::string redact_known_secrets(std::string_view text, std::span<const std::string> secrets) {
  std::string current(text);
  for (const std::string& secret : secrets) {
    if (count_scalars(secret) < min_secret_chars) continue;
    std::string next;
    std::size_t from = 0;
    for (std::size_t found = current.find(secret); found != std::string::npos;
         found = current.find(secret, from)) {
      next.append(current, from, found - from);
      next += redacted_text;
      from = found + secret.size();
    }
    next.append(current, from);
    current = std::move(next);
  }
  std::string out;
  bool first = true;
  for (const std::string_view line : split_lines(current)) {
    if (!first) out += '\n';
    first = false;
    out += redact_tokens(line);
  }
  return out;
}

}  // namespace tavrin::bugreport
