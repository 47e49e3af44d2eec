#include "bugreport/redact.h"

#include <algorithm>
#include <array>
#include <optional>

#include "bugreport/text.h"
#include "core/selfupdate/text_case.h"
#include "platform/utf8.h"

namespace tavrin::bugreport {
namespace {

// Hide the next word whatever delimiters come between.
constexpr std::array<std::string_view, 12> credential_keys = {
    "access_token",  "refresh_token",       "id_token", "client_secret", "code_verifier", "password",
    "authorization", "proxy-authorization", "bearer",   "api_key",       "apikey",        "x-api-key"};
// Hide the next word only in the form key=value.
constexpr std::array<std::string_view, 2> assignment_keys = {"code", "state"};
// Followed by ":" or "=", hide everything up to the end of the line: their
// values hold blanks (a pass phrase), several cookies, or any scheme.
constexpr std::array<std::string_view, 6> line_value_keys = {"password", "secret",     "client_secret",
                                                             "cookie",   "set-cookie", "proxy-authorization"};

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
    case U'#':  // a URL fragment holds key=value pairs like a query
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

bool is_base64url(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The end of a JSON Web Token starting at `at` inside a word, or 0: three
// base64url parts joined by dots, nothing but the word's end or another
// character after them, and a header long enough to be a JSON object
// ({"a":1} is eyJhIjoxfQ).
std::size_t embedded_jwt_end(std::string_view word, std::size_t at) {
  constexpr std::size_t shortest_header = 10;
  const auto part_end = [&](std::size_t from) {
    while (from < word.size() && is_base64url(word[from])) ++from;
    return from;
  };
  std::size_t end = part_end(at);
  if (end - at < shortest_header || end == word.size() || word[end] != '.') return 0;
  const std::size_t payload = end + 1;
  end = part_end(payload);
  if (end == payload || end == word.size() || word[end] != '.') return 0;
  end = part_end(end + 1);
  if (end < word.size() && word[end] == '.') return 0;
  return end;
}

// A word with every token glued into it (Bearer%20eyJ..., /cb/eyJ...) hidden.
std::string hide_embedded_jwts(std::string_view word) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = word.find("eyJ"); at != std::string_view::npos; at = word.find("eyJ", at + 1)) {
    const std::size_t end = embedded_jwt_end(word, at);
    if (end == 0) continue;
    out.append(word, copied, at - copied);
    out += redacted_text;
    copied = end;
    at = end - 1;
  }
  out.append(word, copied);
  return out;
}

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& keys) {
  return std::ranges::find(keys, word) != keys.end();
}

// A key named for a secret in any spelling (X-Auth-Token, accessToken,
// session_token, Api-Key): lower case without "-" and "_", it ends in one of these.
constexpr std::array<std::string_view, 5> secret_key_endings = {"token", "secret", "password", "passwd",
                                                                "apikey"};

bool names_a_secret(std::string_view lower) {
  std::string squeezed;
  squeezed.reserve(lower.size());
  for (const char c : lower) {
    if (c != '-' && c != '_') squeezed += c;
  }
  return std::ranges::any_of(secret_key_endings,
                             [&](std::string_view ending) { return squeezed.ends_with(ending); });
}

// When the delimiters after a word ending at `end` hold ":" or "=" before
// the next word on the line (a header, query, form or JSON key): where they
// end, which is where the value starts if one follows on the line.
std::optional<std::size_t> assignment_end(std::string_view line, std::size_t end) {
  bool assigns = false;
  std::size_t at = end;
  while (at < line.size() && line[at] != '\n') {
    const std::size_t length = delimiter_at(line, at);
    if (length == 0) break;
    assigns = assigns || line[at] == ':' || line[at] == '=';
    at += length;
  }
  if (!assigns) return std::nullopt;
  return at;
}

// Where the value after a key ending at `end` starts, when the key assigns
// one and it follows on the line; else 0.
std::size_t line_value_start(std::string_view line, std::size_t end) {
  const std::optional<std::size_t> value = assignment_end(line, end);
  if (!value || *value >= line.size() || line[*value] == '\n') return 0;
  return *value;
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
    } else if (is_one_of(lower, line_value_keys) && line_value_start(line, end) != 0) {
      // "password: correct horse battery": the whole value goes.
      const std::size_t value = line_value_start(line, end);
      out += word;
      out += line.substr(end, value - end);
      const std::size_t line_end = std::min(line.find('\n', value), line.size());
      out += redacted_text;
      at = line_end;
      pending = false;
    } else {
      out += hide_embedded_jwts(word);
      if (pending && scheme) {
        pending = true;  // "Authorization: Bearer <value>": the value is still hidden
      } else if (is_one_of(lower, credential_keys)) {
        pending = true;
      } else if (assignment_end(line, end) && names_a_secret(lower)) {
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
