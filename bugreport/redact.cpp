#include "bugreport/redact.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "bugreport/text.h"
#include "core/selfupdate/text_case.h"
#include "platform/ascii.h"
#include "platform/utf8.h"

namespace tavrin::bugreport {
namespace {

// Hide the next value whatever delimiters come between.
constexpr std::array<std::string_view, 13> credential_keys = {
    "access_token",       "refresh_token", "id_token", "client_secret", "code_verifier", "password",
    "passphrase",         "bearer",        "api_key",  "apikey",        "x-api-key",     "authorization",
    "proxy-authorization"};
// Hide the next value only in the form key=value.
constexpr std::array<std::string_view, 3> assignment_keys = {"code", "state", "token"};
// Followed by ":" or "=", hide everything up to the end of the line: their
// values hold blanks (a pass phrase) or several cookies.
constexpr std::array<std::string_view, 6> line_value_keys = {"password",      "passphrase", "secret",
                                                             "client_secret", "cookie",     "set-cookie"};
// A key named for a secret in any spelling (X-Auth-Token, accessToken,
// session_token, Api-Key, aws_secret_access_key): lower case without "-" and
// "_", it ends in one of these. The bare word "token" is an assignment key
// only ("the token: Connection refused" is prose).
constexpr std::array<std::string_view, 12> secret_key_endings = {
    "token",  "secret",    "password",  "passwd",     "pwd",        "passphrase",
    "apikey", "accesskey", "secretkey", "privatekey", "credential", "credentials"};
// Authorization schemes in use; in a header's value they stay, any other
// word before the credentials is hidden with them.
constexpr std::array<std::string_view, 16> header_schemes = {
    "basic", "bearer", "digest", "dpop", "negotiate", "ntlm",        "oauth",         "token",
    "hoba",  "mutual", "vapid",  "gnap", "apikey",    "scram-sha-1", "scram-sha-256", "aws4-hmac-sha256"};

// Lower case as keys are compared: the full Unicode mapping, ASCII at once.
std::string lower_case(std::string_view word) {
  const bool ascii = std::ranges::all_of(word, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? platform::ascii_lower(word) : core::selfupdate::to_lower_case(word);
}

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& keys) {
  return std::ranges::find(keys, word) != keys.end();
}

bool names_a_secret(std::string_view lower) {
  std::string squeezed;
  squeezed.reserve(lower.size());
  for (const char c : lower) {
    if (c != '-' && c != '_') squeezed += c;
  }
  return squeezed != "token" && std::ranges::any_of(secret_key_endings, [&](std::string_view ending) {
           return squeezed.ends_with(ending);
         });
}

// Pass through in value position; the value after them is hidden.
bool is_scheme(std::string_view lower) { return lower == "basic" || lower == "bearer"; }

// When a key claims the value after it.
enum class Claim : std::uint8_t {
  Always,            // whatever delimiters come between
  WithAssignment,    // when they hold ":" or "="
  WithEqualsAtOnce,  // only as key=value
};

struct Key {
  Claim claim = Claim::Always;
  bool rest_of_line = false;  // with ":" or "=", the value runs to the end of the line
  bool header = false;        // Authorization: a scheme word may come before the credentials
  bool vocabulary = false;    // a key name itself, which stays readable in value position
};

// A command-line flag named for a credential: --password, --refresh-token=, -api-key.
std::optional<Key> flag_key(std::string_view lower) {
  std::string_view name = lower.substr(lower.starts_with("--") ? 2 : 1);
  if (name.empty() || name.starts_with('-')) return std::nullopt;
  std::string underscored(name);
  std::ranges::replace(underscored, '-', '_');
  if (is_one_of(name, credential_keys) || is_one_of(underscored, credential_keys) || name == "token" ||
      names_a_secret(name)) {
    return Key{};
  }
  return std::nullopt;
}

std::optional<Key> key_named(std::string_view lower) {
  // An address or a path names no key: "POST https://id.example/oauth2/token: 400".
  if (lower.find('/') != std::string_view::npos) return std::nullopt;
  if (lower.starts_with('-')) return flag_key(lower);
  const bool credential = is_one_of(lower, credential_keys);
  const bool line_value = is_one_of(lower, line_value_keys);
  if (credential || line_value) {
    return Key{.claim = credential ? Claim::Always : Claim::WithAssignment,
               .rest_of_line = line_value,
               .header = lower == "authorization" || lower == "proxy-authorization",
               .vocabulary = true};
  }
  if (is_one_of(lower, assignment_keys)) {
    return Key{.claim = Claim::WithEqualsAtOnce, .vocabulary = true};
  }
  if (names_a_secret(lower)) return Key{.claim = Claim::WithAssignment};
  return std::nullopt;
}

// What a piece of text is to the scanner. Word characters are letters and
// digits of any script and, among others, . / - _ + @ %.
enum class Kind : std::uint8_t {
  Word,
  Space,   // white space, an escaped \n \r \t, %20
  Assign,  // = : %3D %3A
  Quote,   // " ' %22 \u0022 \u0027, or one escaped with a backslash
  List,    // & , ; %26: ends a value
  Close,   // ) ] } > <: ends a value
  Other,   // ( [ { ? # \ %3F
};

struct Piece {
  std::size_t length = 1;
  Kind kind = Kind::Word;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of `digits` hexadecimal digits at `at`, or -1.
int hex_at(std::string_view text, std::size_t at, std::size_t digits) {
  if (text.size() - at < digits) return -1;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = hex_digit(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The percent-encoded separators count as what they encode.
Piece percent_piece(std::string_view text, std::size_t at) {
  switch (hex_at(text, at + 1, 2)) {
    case 0x3D:
    case 0x3A:
      return {3, Kind::Assign};
    case 0x26:
      return {3, Kind::List};
    case 0x3F:
      return {3, Kind::Other};
    case 0x22:
      return {3, Kind::Quote};
    case 0x20:
      return {3, Kind::Space};
    default:
      return {};
  }
}

Piece backslash_piece(std::string_view text, std::size_t at) {
  if (at + 1 == text.size()) return {1, Kind::Other};
  const char next = text[at + 1];
  // The log file writes a line break inside a message this way.
  if (next == 'n' || next == 'r' || next == 't') return {2, Kind::Space};
  if (next == '"' || next == '\'') return {2, Kind::Quote};
  // JSON escaped inside a string: \u0022 {\u0022refresh_token\u0022:...}.
  if (next == 'u') {
    const int code = hex_at(text, at + 2, 4);
    if (code == 0x22 || code == 0x27) return {6, Kind::Quote};
  }
  return {1, Kind::Other};
}

Piece piece_at(std::string_view text, std::size_t at) {
  const char c = text[at];
  switch (c) {
    case '"':
    case '\'':
      return {1, Kind::Quote};
    case '=':
    case ':':
      return {1, Kind::Assign};
    case '&':
    case ',':
    case ';':
      return {1, Kind::List};
    case ')':
    case ']':
    case '}':
    case '>':
    case '<':
      return {1, Kind::Close};
    case '(':
    case '[':
    case '{':
    case '?':
    case '#':  // a URL fragment holds key=value pairs like a query
      return {1, Kind::Other};
    case '\\':
      return backslash_piece(text, at);
    case '%':
      return percent_piece(text, at);
    default:
      break;
  }
  if (static_cast<unsigned char>(c) < 0x80) return {1, is_white_space(c) ? Kind::Space : Kind::Word};
  // Bytes that are not UTF-8 belong to words.
  const auto decoded = platform::decode_utf8(text, at);
  if (!decoded) return {};
  return {decoded->length, is_white_space(decoded->code_point) ? Kind::Space : Kind::Word};
}

bool looks_like_jwt(std::string_view word) {
  return word.size() >= 3 && word.starts_with("eyJ") && std::ranges::count(word, '.') == 2;
}

bool is_base64url(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A word with every token glued into it (Bearer+eyJ..., /cb/eyJ...) hidden:
// three base64url parts joined by dots, nothing but the word's end or another
// character after them, and a header long enough to be a JSON object
// ({"a":1} is eyJhIjoxfQ). The signature is never empty: "eyJ...x.y." cut
// short by a token hidden after it must fail as it did before.
// `hide` takes each hidden piece of the word; the result is where the part
// after the last hidden token starts, a word of its own from then on (0 when
// none is hidden).
template <typename Hide>
std::size_t hide_embedded_jwts(std::string_view word, Hide&& hide) {
  constexpr std::size_t shortest_header = 10;
  const auto part_end = [&](std::size_t from) {
    while (from < word.size() && is_base64url(word[from])) ++from;
    return from;
  };
  std::size_t copied = 0;
  std::size_t at = word.find("eyJ");
  while (at != std::string_view::npos) {
    // A later start inside the same header shares its end and fails alike.
    std::size_t next = part_end(at);
    std::size_t end = 0;
    if (next - at >= shortest_header && next < word.size() && word[next] == '.') {
      const std::size_t payload_end = part_end(next + 1);
      if (payload_end > next + 1 && payload_end < word.size() && word[payload_end] == '.') {
        const std::size_t signature_end = part_end(payload_end + 1);
        const bool more_parts = signature_end < word.size() && word[signature_end] == '.';
        if (signature_end > payload_end + 1 && !more_parts) end = signature_end;
        // Four parts or more are no token, and no start inside them is
        // either: hidden, it would leave the first three looking like one.
        if (more_parts) next = signature_end;
      }
    }
    if (end == 0) {
      at = word.find("eyJ", next);
      continue;
    }
    // What stands before the first token is a word of its own from now on.
    if (copied == 0 && looks_like_jwt(word.substr(0, at))) hide(0, at);
    hide(at, end);
    copied = end;
    at = word.find("eyJ", end);
  }
  return copied;
}

constexpr std::string_view hidden_tail = redacted_text.substr(1);

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_url_scheme(std::string_view word) {
  if (word.empty() || !is_ascii_letter(word[0])) return false;
  return std::ranges::all_of(word, [](char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
  });
}

using Spans = std::vector<RedactedSpan>;

// Spans come in the order of their starts; one that meets the last is joined to it.
void add_span(Spans& spans, std::size_t from, std::size_t to) {
  if (!spans.empty() && from <= spans.back().end) {
    spans.back().end = std::max(spans.back().end, to);
  } else {
    spans.push_back({from, to});
  }
}

// The word rules no redaction goes below. Words lie between delimiters:
// Unicode white space and these ASCII characters.
constexpr std::string_view word_delimiters = "\"'<>(),;&?{}[]\\=:";
constexpr std::array<std::string_view, 8> word_rule_keys = {"access_token",  "refresh_token", "id_token",
                                                            "client_secret", "code_verifier", "password",
                                                            "authorization", "bearer"};

// The character at `at`: its length, and whether it delimits words. Bytes
// that are not UTF-8 belong to words.
struct WordCharacter {
  std::size_t length = 1;
  bool delimiter = false;
};

WordCharacter word_character_at(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (static_cast<unsigned char>(c) < 0x80) {
    return {1, word_delimiters.find(c) != std::string_view::npos || is_white_space(c)};
  }
  const auto decoded = platform::decode_utf8(text, at);
  if (!decoded) return {};
  return {decoded->length, is_white_space(decoded->code_point)};
}

// The next word after a credential key, whatever delimiters stand between,
// Basic and Bearer passing through; after code, state or token only with "="
// right after them; and a word shaped like a JSON Web Token. `pending` says
// that the next word is a value to hide, when the text starts and ends.
void hide_by_word_rules(std::string_view text, bool& pending, Spans& spans) {
  for (std::size_t at = 0; at < text.size();) {
    WordCharacter c = word_character_at(text, at);
    if (c.delimiter) {
      at += c.length;
      continue;
    }
    const std::size_t start = at;
    while (!c.delimiter) {
      at += c.length;
      if (at == text.size()) break;
      c = word_character_at(text, at);
    }
    const std::string_view word = text.substr(start, at - start);
    // No character lowers to an ASCII letter from more than 3 bytes (K, the
    // Kelvin sign), so a longer word is neither key nor scheme.
    constexpr std::size_t longest_key_bytes = 3 * 13;
    const std::string lower = word.size() <= longest_key_bytes ? lower_case(word) : std::string();
    const bool scheme = is_scheme(lower);
    if (looks_like_jwt(word) || (pending && !scheme)) {
      add_span(spans, start, at);
      pending = false;
    } else {
      pending = (pending && scheme) || is_one_of(lower, word_rule_keys) ||
                (is_one_of(lower, assignment_keys) && at < text.size() && text[at] == '=');
    }
  }
}

// Values that are prose, never a secret: "the session_token: not found".
constexpr std::array<std::string_view, 12> prose_values = {"not",     "no",    "none",    "null",
                                                           "missing", "empty", "expired", "invalid",
                                                           "unknown", "unset", "revoked", "refused"};

// The delimiters between a key and its value.
struct Run {
  std::size_t start = 0;
  std::size_t end = 0;       // where the value starts, or the text's end
  bool assigns = false;      // holds = or :
  bool encoded = false;      // holds a percent-encoded separator: the value ends at one too
  bool quoted = false;       // ends with a quote: the value is a quoted string
  std::size_t quote_at = 0;  // that quote
  std::size_t escapes = 0;   // backslashes right before it
};

// An object or array that opens as a value: where it ends.
struct Nested {
  std::size_t end = 0;        // its closing bracket, or the end of its line
  bool holds_values = false;  // words, quoted or not: an empty one is no value
};

class Redactor {
 public:
  Redactor(std::string_view text, RedactCarry& carry) : text_(text), carry_(carry) {}

  Spans run() {
    std::size_t at = 0;
    if (carry_.hide != RedactCarry::Hide::Nothing) {
      const Key key{.rest_of_line = carry_.hide == RedactCarry::Hide::RestOfLine,
                    .header = carry_.hide == RedactCarry::Hide::HeaderValue};
      carry_.hide = RedactCarry::Hide::Nothing;
      Run run = scan_run(0);
      run.assigns = true;  // the assignment ended the text before
      at = hide_value(key, run);
    }
    while (at < text_.size()) {
      const Piece piece = piece_at(text_, at);
      if (piece.kind != Kind::Word) {
        at += piece.length;
        continue;
      }
      at = word(at);
    }
    return std::move(spans_);
  }

 private:
  Kind kind_at(std::size_t at) const { return piece_at(text_, at).kind; }

  std::size_t word_end(std::size_t at) const {
    while (at < text_.size()) {
      const Piece piece = piece_at(text_, at);
      if (piece.kind != Kind::Word) break;
      at += piece.length;
    }
    return at;
  }

  // "=" or "%3D".
  bool equals_sign_at(std::size_t at) const {
    if (at >= text_.size()) return false;
    return text_[at] == '=' || (text_[at] == '%' && hex_at(text_, at + 1, 2) == 0x3D);
  }

  bool is_prose_value(const Run& run) const {
    constexpr std::size_t longest_prose_value = 7;
    // The word after `run`, read no further than a prose word's length.
    std::size_t end = run.end;
    while (end < text_.size() && end - run.end <= longest_prose_value) {
      const Piece piece = piece_at(text_, end);
      if (piece.kind != Kind::Word) break;
      end += piece.length;
    }
    const std::string_view value = text_.substr(run.end, end - run.end);
    return value.size() <= longest_prose_value && (end == text_.size() || kind_at(end) != Kind::Word) &&
           is_one_of(lower_case(value), prose_values);
  }

  bool claims(const Key& key, std::size_t word_stop, const Run& run) const {
    switch (key.claim) {
      case Claim::Always:
        return true;
      case Claim::WithAssignment:
        return run.assigns && (key.vocabulary || !is_prose_value(run));
      case Claim::WithEqualsAtOnce:
        return equals_sign_at(word_stop);
    }
    return false;
  }

  // The quote at `at`, of `length` bytes, opens a quoted string.
  void mark_quote(Run& run, std::size_t at, std::size_t length) const {
    run.quoted = true;
    run.quote_at = at;
    run.escapes = 0;
    std::size_t quote = text_[at] == '\\' && length == 2 ? at + 1 : at;
    if (text_[quote] == '"' || text_[quote] == '\'') {
      while (quote > run.start && text_[quote - 1] == '\\') {
        ++run.escapes;
        --quote;
      }
    }
  }

  Run scan_run(std::size_t at) const {
    Run run{.start = at};
    Piece last{.length = 0};
    std::size_t last_at = at;
    bool opened = false;  // an object or array: what follows is inside the value
    while (at < text_.size()) {
      const Piece piece = piece_at(text_, at);
      if (piece.kind == Kind::Word) break;
      run.assigns = run.assigns || (piece.kind == Kind::Assign && !opened);
      opened = opened || text_[at] == '{' || text_[at] == '[';
      run.encoded = run.encoded || (text_[at] == '%' && piece.length == 3);
      last = piece;
      last_at = at;
      at += piece.length;
    }
    run.end = at;
    if (last.kind == Kind::Quote && at < text_.size()) mark_quote(run, last_at, last.length);
    return run;
  }

  // "scheme://user:password@": where the password lies, when the word at
  // `at` opens such an address. The address ends at "[" too (an IPv6 host
  // starts there), so a value hidden after it cannot make it reach further
  // on a second pass, which finds the password hidden right after the user.
  std::optional<RedactedSpan> url_password(std::size_t at, std::size_t end) const {
    if (!is_url_scheme(text_.substr(at, end - at)) || !text_.substr(end).starts_with("://"))
      return std::nullopt;
    const std::size_t authority = end + 3;
    // The user is one word: anything else is read word by word.
    const std::size_t user_end = word_end(authority);
    const std::string_view after_user = text_.substr(user_end);
    if (after_user.starts_with(':') && after_user.substr(1).starts_with(redacted_text) &&
        after_user.substr(1 + redacted_text.size()).starts_with('@')) {
      return RedactedSpan{user_end + 1, user_end + 1 + redacted_text.size()};
    }
    std::size_t authority_end = authority;
    while (authority_end < text_.size()) {
      const char c = text_[authority_end];
      const Piece piece = piece_at(text_, authority_end);
      if (piece.kind == Kind::Space || piece.kind == Kind::Quote || c == '/' || c == '?' || c == '#' ||
          c == '<' || c == '>' || c == '\\' || c == '[')
        break;
      authority_end += piece.length;
    }
    const std::string_view authority_text = text_.substr(authority, authority_end - authority);
    const std::size_t at_sign = authority_text.rfind('@');
    if (at_sign == std::string_view::npos) return std::nullopt;
    const std::size_t colon = authority_text.substr(0, at_sign).find(':');
    if (colon == std::string_view::npos || colon + 1 == at_sign || user_end != authority + colon)
      return std::nullopt;
    return RedactedSpan{authority + colon + 1, authority + at_sign};
  }

  // The word at `at`: kept, hidden, or a key whose value is hidden.
  // Returns where the scan goes on.
  std::size_t word(std::size_t at) {
    const std::size_t end = word_end(at);
    const std::string_view word = text_.substr(at, end - at);
    if (looks_like_jwt(word)) return hide(at, end);
    if (const auto password = url_password(at, end)) return hide(password->start, password->end);
    const std::size_t tail =
        hide_embedded_jwts(word, [&](std::size_t from, std::size_t to) { hide(at + from, at + to); });
    const auto key = key_named(lower_case(word.substr(tail)));
    if (!key) return end;
    const Run run = scan_run(end);
    if (!claims(*key, end, run)) return end;
    return hide_value(*key, run);
  }

  // A key and the delimiters after it, whose value comes next.
  struct Claimed {
    Key key;
    Run run;
  };

  // The value after `run` hidden. A scheme or a key in value position leads
  // on to the value after it, as that key's own rule says. Returns where the
  // scan goes on.
  std::size_t hide_value(Key key, Run run) {
    for (;;) {
      const std::size_t value = run.end;
      const auto open = nested_opening(run);
      const Nested nested = open ? nested_end(*open) : Nested{};
      if (value == text_.size() && !nested.holds_values) {
        carry_.hide = key.rest_of_line && run.assigns ? RedactCarry::Hide::RestOfLine
                      : key.header                    ? RedactCarry::Hide::HeaderValue
                                                      : RedactCarry::Hide::Value;
        return value;
      }
      std::size_t from = value;
      std::size_t end = 0;
      if (nested.holds_values) {
        // An object or array, whole; its brackets stay.
        from = *open + 1;
        end = hide(from, nested.end);
      } else if (hidden_already(value)) {
        return value + hidden_tail.size();
      } else if (run.quoted) {
        end = quoted_end(run);
        hide_quoted(key, value, end);
      } else if (key.rest_of_line && run.assigns) {
        end = hide(value, line_end(value));
      } else {
        // Up to the next white space, list separator, quote or bracket
        // (v1:S5 and base64 padding stay one value); a word right before
        // ":" or "=" may be a key of its own (X-Auth-Token: v, refresh_token=v).
        end = unquoted_end(value, run.encoded);
        const std::size_t stop = word_end(value);
        if (stop == end || kind_at(stop) == Kind::Assign) {
          const std::string lower = lower_case(text_.substr(value, stop - value));
          const Run after = scan_run(stop);
          if (stop == end && is_scheme(lower)) {
            key.header = false;  // "Authorization: Bearer <value>": the scheme stays
            run = after;
            continue;
          }
          if (const auto inner = key_named(lower); inner && claims(*inner, stop, after)) {
            if (!inner->vocabulary) hide(value, stop);
            key = *inner;
            run = after;
            continue;
          }
          if (stop == end && key.header && starts_credentials(after)) {
            if (!is_one_of(lower, header_schemes)) hide(value, stop);
            key = Key{};
            run = after;
            continue;
          }
        }
        hide(value, end);
      }
      // A key that ends what was hidden claims what follows it
      // (password "a refresh_token":"v").
      const auto next = key_ending(from, end);
      if (!next) return end;
      key = next->key;
      run = next->run;
    }
  }

  // The "{" or "[" that opens the value after `run`, unless a list
  // separator or a closing bracket comes first or it is the "[" of a hidden
  // value.
  std::optional<std::size_t> nested_opening(const Run& run) const {
    for (std::size_t at = run.start; at < run.end;) {
      const Piece piece = piece_at(text_, at);
      if (piece.kind == Kind::List || piece.kind == Kind::Close) return std::nullopt;
      if (text_[at] == '{' || text_[at] == '[') {
        if (at + 1 == run.end && hidden_already(run.end)) return std::nullopt;
        return at;
      }
      at += piece.length;
    }
    return std::nullopt;
  }

  // The bracket that closes the one at `open`, whatever its kind; brackets
  // inside quoted strings are their content. An unclosed one ends with its
  // line; escaped line breaks (\n, as a log writes a message's) are inside it.
  Nested nested_end(std::size_t open) const {
    std::size_t depth = 1;
    bool values = false;
    for (std::size_t at = open + 1; at < text_.size();) {
      const char c = text_[at];
      if (c == '\n') return {at, values};
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return {at, values};
      const Piece piece = piece_at(text_, at);
      if (piece.kind != Kind::Quote) {
        values = values || piece.kind == Kind::Word;
        at += piece.length;
        continue;
      }
      Run string{.start = at, .end = at + piece.length};
      mark_quote(string, at, piece.length);
      const std::size_t close = quoted_end(string);
      for (std::size_t inside = string.end; !values && inside < close;) {
        const Piece content = piece_at(text_, inside);
        values = content.kind == Kind::Word;
        inside += content.length;
      }
      if (const std::size_t after = string_after(string, close); after != 0) {
        at = after;
      } else if (close == text_.size() || text_[close] == '\n') {
        return {close, values};
      } else {
        at = close;  // an escaped line break ends the string, not the value
      }
    }
    return {text_.size(), values};
  }

  // Where the quoted string of `run`, whose content ends at `close`, ends
  // with its closing quote; 0 when it is unclosed.
  std::size_t string_after(const Run& run, std::size_t close) const {
    if (close == text_.size() || text_[close] == '\n') return 0;
    const std::size_t opening = run.end - run.quote_at;
    if (text_[run.quote_at] == '%' || text_.substr(run.quote_at).starts_with("\\u")) {
      return kind_at(close) == Kind::Quote && close + opening <= text_.size() ? close + opening : 0;
    }
    std::size_t at = close;
    while (at < text_.size() && text_[at] == '\\') ++at;
    return at < text_.size() && (text_[at] == '"' || text_[at] == '\'') ? at + 1 : 0;
  }

  // The key that is the last word of [from, to), with only delimiters after
  // it, when it claims what follows `to`.
  std::optional<Claimed> key_ending(std::size_t from, std::size_t to) const {
    std::size_t last_start = to;
    std::size_t last_end = to;
    bool tail_assigns = false;
    for (std::size_t at = from; at < to;) {
      const Piece piece = piece_at(text_, at);
      if (piece.kind == Kind::Word) {
        last_start = at;
        last_end = word_end(at);
        tail_assigns = false;
        at = last_end;
      } else {
        tail_assigns = tail_assigns || piece.kind == Kind::Assign;
        at += piece.length;
      }
    }
    if (last_start == to) return std::nullopt;
    const auto key = key_named(lower_case(text_.substr(last_start, last_end - last_start)));
    Run after = scan_run(to);
    after.assigns = after.assigns || tail_assigns;
    if (!key || !claims(*key, last_end, after)) return std::nullopt;
    return Claimed{*key, after};
  }

  // White space on the same line, then a value (or one hidden already):
  // what a header's scheme word is followed by.
  bool starts_credentials(const Run& run) const {
    if (run.end == text_.size()) return false;
    bool spaced = false;
    for (std::size_t at = run.start; at < run.end; at += piece_at(text_, at).length) {
      if (at + 1 == run.end && hidden_already(run.end)) break;
      if (kind_at(at) != Kind::Space || text_[at] == '\n' || text_[at] == '\\') return false;
      spaced = true;
    }
    return spaced;
  }

  // "[redacted]" from a known secret or an earlier pass, its "[" just before `at`.
  bool hidden_already(std::size_t at) const {
    return at > 0 && text_[at - 1] == '[' && text_.substr(at).starts_with(hidden_tail);
  }

  // The content [start, close) of a quoted value hidden. A key name alone
  // stays (code= "refresh_token":"v"); in a header a scheme word in use at
  // its start stays ("Authorization": "Bearer v").
  void hide_quoted(const Key& key, std::size_t start, std::size_t close) {
    const std::size_t first_end = word_end(start);
    if (first_end == close) {
      const std::string lower = lower_case(text_.substr(start, close - start));
      const auto inner = key_named(lower);
      if (inner && inner->vocabulary && key_ending(start, close)) return;
    }
    std::size_t hidden_from = start;
    if (key.header && first_end < close) {
      const Run gap = scan_run(first_end);
      const std::string lower = lower_case(text_.substr(start, first_end - start));
      if (gap.end < close && starts_credentials(gap) && is_one_of(lower, header_schemes)) {
        hidden_from = hidden_already(gap.end) ? gap.end - 1 : gap.end;
      }
    }
    hide(hidden_from, close);
  }

  std::size_t hide(std::size_t from, std::size_t to) {
    if (to > from) add_span(spans_, from, to);
    return to;
  }

  // Up to the next white space, & , ; quote, bracket or hidden value;
  // percent-encoded separators end it only in an encoded text. The scan is
  // kept: a chain of keys (code=code=...) asks again from further on.
  std::size_t unquoted_end(std::size_t at, bool encoded) {
    Scanned& last = encoded ? encoded_end_ : plain_end_;
    if (last.from <= at && at <= last.end) return last.end;
    std::size_t end = at;
    while (end < text_.size()) {
      const Piece piece = piece_at(text_, end);
      const bool ends = piece.kind == Kind::Space || piece.kind == Kind::List || piece.kind == Kind::Close ||
                        piece.kind == Kind::Quote;
      if ((ends && (encoded || text_[end] != '%')) || hidden_already(end + 1)) break;
      end += piece.length;
    }
    last = {at, end};
    return end;
  }

  // Up to a line feed, written or escaped.
  std::size_t line_end(std::size_t at) const {
    for (; at < text_.size(); ++at) {
      if (text_[at] == '\n') break;
      if (text_[at] == '\\' && at + 1 < text_.size() && (text_[at + 1] == 'n' || text_[at + 1] == 'r')) break;
    }
    return at;
  }

  // The end of a quoted string's content: the closing quote, which an even
  // number of backslashes may precede (they belong to the content); inside
  // an escaped string (\"...\") the quote escaped the same way; for %22 and
  // \u0022 the same form again. An unclosed string ends with its line.
  std::size_t quoted_end(const Run& run) const {
    const std::size_t start = run.end;
    const std::string_view opening = text_.substr(run.quote_at, start - run.quote_at);
    if (opening.starts_with('%') || opening.starts_with("\\u")) {
      for (std::size_t at = start; at < text_.size() && text_[at] != '\n';) {
        const Piece piece = piece_at(text_, at);
        if (piece.kind == Kind::Quote && platform::iequals_ascii(text_.substr(at, piece.length), opening))
          return at;
        at += piece.length;
      }
      return line_end(start);
    }
    const char quote = text_[start - 1];
    for (std::size_t at = start; at < text_.size(); ++at) {
      if (text_[at] == '\n') return at;
      if (text_[at] != quote) continue;
      std::size_t escapes = 0;
      while (at - escapes > start && text_[at - escapes - 1] == '\\') ++escapes;
      if (run.escapes % 2 == 0 && escapes % 2 == 0) return at;
      if (run.escapes % 2 == 1 && escapes == run.escapes) return at - escapes;
      if (run.escapes % 2 == 1 && escapes % 2 == 0) return at;  // the enclosing string ended
    }
    return text_.size();
  }

  // A scan of unquoted_end(): from where it started to the end it found.
  struct Scanned {
    std::size_t from = 1;
    std::size_t end = 0;
  };

  std::string_view text_;
  RedactCarry& carry_;
  Spans spans_;
  Scanned plain_end_;
  Scanned encoded_end_;
};

// A word the word rules hide, as the rest of the scan reads it: the word
// "redacted" of an earlier "[redacted]" with its brackets, so it stays as it
// was; a word after a backslash with the backslash when the two are one
// escape (\tS, \u0022v), so a second pass reads what is left alike.
RedactedSpan as_read(std::string_view text, RedactedSpan span) {
  constexpr std::string_view hidden_word = redacted_text.substr(1, redacted_text.size() - 2);
  if (span.start > 0 && span.end < text.size() &&
      text.substr(span.start, span.end - span.start) == hidden_word && text[span.start - 1] == '[' &&
      text[span.end] == ']') {
    return {span.start - 1, span.end + 1};
  }
  if (span.start > 0 && text[span.start - 1] == '\\' && backslash_piece(text, span.start - 1).length > 1) {
    return {span.start - 1, span.end};
  }
  return span;
}

// The words of the word rules and the scan's values, both in the order of
// their starts, joined.
Spans joined(std::string_view text, const Spans& words, const Spans& values) {
  Spans spans;
  spans.reserve(words.size() + values.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < words.size() || j < values.size()) {
    const bool word = j == values.size() || (i < words.size() && words[i].start <= values[j].start);
    const RedactedSpan span = word ? as_read(text, words[i++]) : values[j++];
    add_span(spans, span.start, span.end);
  }
  return spans;
}

// The text with `spans` replaced, and where each part of it comes from.
struct Shown {
  struct Part {
    std::size_t shown_end = 0;  // where it ends in the shown text
    std::size_t start = 0;      // the bytes of the text it comes from
    std::size_t end = 0;
    bool hidden = false;  // "[redacted]" in place of them
  };
  std::string text;
  std::vector<Part> parts;
};

Shown shown(std::string_view text, const Spans& spans) {
  Shown result;
  result.text.reserve(text.size());
  std::size_t copied = 0;
  const auto copy_to = [&](std::size_t to) {
    if (to == copied) return;
    result.text.append(text, copied, to - copied);
    result.parts.push_back({result.text.size(), copied, to, false});
  };
  for (const RedactedSpan& span : spans) {
    copy_to(span.start);
    result.text += redacted_text;
    result.parts.push_back({result.text.size(), span.start, span.end, true});
    copied = span.end;
  }
  copy_to(text.size());
  return result;
}

// A piece hidden inside a word leaves the rest of it as words of their own
// (the head of eyJa.b%22a.b[redacted] looks like a token): what the word
// rules hide among them is hidden too, as a second pass would. `pending` is
// the word rules' flag at the start, and at the end of the text as shown.
Spans with_words_left(std::string_view text, Spans spans, bool& pending) {
  const auto inside_a_word = [&](const RedactedSpan& span) {
    const auto ascii_delimiter = [&](std::size_t at) {
      return static_cast<unsigned char>(text[at]) < 0x80 && word_character_at(text, at).delimiter;
    };
    return (span.start > 0 && !ascii_delimiter(span.start - 1)) ||
           (span.end < text.size() && !word_character_at(text, span.end).delimiter);
  };
  if (std::ranges::none_of(spans, inside_a_word)) {
    pending = false;  // every piece stands between delimiters: the words are as they were
    return spans;
  }
  const Shown once = shown(text, spans);
  Spans again;
  hide_by_word_rules(once.text, pending, again);
  Spans more;
  std::size_t part = 0;
  for (const RedactedSpan& span : again) {
    while (once.parts[part].shown_end <= span.start) ++part;
    const Shown::Part& first = once.parts[part];
    std::size_t last = part;
    while (once.parts[last].shown_end < span.end) ++last;
    const Shown::Part& final = once.parts[last];
    const std::size_t first_shown =
        first.shown_end - (first.hidden ? redacted_text.size() : first.end - first.start);
    const std::size_t final_shown =
        final.shown_end - (final.hidden ? redacted_text.size() : final.end - final.start);
    more.push_back({first.hidden ? first.start : first.start + (span.start - first_shown),
                    final.hidden ? final.end : final.start + (span.end - final_shown)});
  }
  return more.empty() ? spans : joined(text, more, spans);
}

}  // namespace

std::vector<RedactedSpan> redacted_spans(std::string_view text, RedactCarry& carry) {
  bool pending = std::exchange(carry.next_word, false);
  bool pending_again = pending;
  Spans words;
  hide_by_word_rules(text, pending, words);
  Spans spans = with_words_left(text, joined(text, words, Redactor(text, carry).run()), pending_again);
  carry.next_word = pending || pending_again;
  return spans;
}

std::string redact_tokens(std::string_view text, RedactCarry& carry) {
  return shown(text, redacted_spans(text, carry)).text;
}

std::string redact_tokens(std::string_view text) {
  RedactCarry carry;
  return redact_tokens(text, carry);
}

std::string blank_known_secrets(std::string_view text, std::span<const std::string> secrets) {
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
  return current;
}

std::string redact_known_secrets(std::string_view text, std::span<const std::string> secrets) {
  const std::string current = blank_known_secrets(text, secrets);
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
