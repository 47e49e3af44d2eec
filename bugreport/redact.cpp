#include "bugreport/redact.h"

#include <algorithm>
#include <array>

#include "bugreport/text.h"
#include "core/selfupdate/text_case.h"
#include "platform/utf8.h"

namespace tavrin::bugreport {
namespace {

// Hide the next value whatever delimiters come between.
constexpr std::array<std::string_view, 12> credential_keys = {
    "access_token",  "refresh_token",       "id_token", "client_secret", "code_verifier", "password",
    "authorization", "proxy-authorization", "bearer",   "api_key",       "apikey",        "x-api-key"};
// Hide the next value only in the form key=value.
constexpr std::array<std::string_view, 3> assignment_keys = {"code", "state", "token"};
// Followed by ":" or "=", hide everything up to the end of the line: their
// values hold blanks (a pass phrase), several cookies, or any scheme.
constexpr std::array<std::string_view, 6> line_value_keys = {"password", "secret",     "client_secret",
                                                             "cookie",   "set-cookie", "proxy-authorization"};
// A key named for a secret in any spelling (X-Auth-Token, accessToken,
// session_token, Api-Key, aws_secret_access_key): lower case without "-" and
// "_", it ends in one of these.
constexpr std::array<std::string_view, 11> secret_key_endings = {
    "token",     "secret",    "password",   "passwd",     "pwd",        "apikey",
    "accesskey", "secretkey", "privatekey", "credential", "credentials"};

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
  return std::ranges::any_of(secret_key_endings,
                             [&](std::string_view ending) { return squeezed.ends_with(ending); });
}

bool is_scheme(std::string_view lower) { return lower == "basic" || lower == "bearer"; }

// Any word that names a key, with or without the separator it needs.
bool is_key_name(std::string_view lower) {
  return is_one_of(lower, credential_keys) || is_one_of(lower, assignment_keys) ||
         is_one_of(lower, line_value_keys) || names_a_secret(lower);
}

// What a piece of text is to the scanner. Word characters are letters and
// digits of any script and, among others, . / - _ + @ %.
enum class Kind : std::uint8_t {
  Word,
  Space,   // white space, an escaped \n \r \t, %20
  Assign,  // = : %3D %3A
  Quote,   // " ' %22, or one escaped with a backslash
  List,    // & , ; %26: ends a value and a key's claim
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

// The percent-encoded separators count as what they encode.
Piece percent_piece(std::string_view text, std::size_t at) {
  if (text.size() - at < 3) return {};
  const int high = hex_digit(text[at + 1]);
  const int low = hex_digit(text[at + 2]);
  if (high < 0 || low < 0) return {};
  switch (high * 16 + low) {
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
      if (at + 1 < text.size()) {
        const char next = text[at + 1];
        // The log file writes a line break inside a message this way.
        if (next == 'n' || next == 'r' || next == 't') return {2, Kind::Space};
        if (next == '"' || next == '\'') return {2, Kind::Quote};
      }
      return {1, Kind::Other};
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
// ({"a":1} is eyJhIjoxfQ).
std::string hide_embedded_jwts(std::string_view word) {
  constexpr std::size_t shortest_header = 10;
  const auto part_end = [&](std::size_t from) {
    while (from < word.size() && is_base64url(word[from])) ++from;
    return from;
  };
  std::string out;
  std::size_t copied = 0;
  std::size_t at = word.find("eyJ");
  while (at != std::string_view::npos) {
    const std::size_t header_end = part_end(at);
    std::size_t end = 0;
    if (header_end - at >= shortest_header && header_end < word.size() && word[header_end] == '.') {
      const std::size_t payload_end = part_end(header_end + 1);
      if (payload_end > header_end + 1 && payload_end < word.size() && word[payload_end] == '.') {
        const std::size_t signature_end = part_end(payload_end + 1);
        if (signature_end == word.size() || word[signature_end] != '.') end = signature_end;
      }
    }
    if (end == 0) {
      // A later start inside the same header shares its end and fails alike.
      at = word.find("eyJ", header_end);
      continue;
    }
    out.append(word, copied, at - copied);
    out += redacted_text;
    copied = end;
    at = word.find("eyJ", end);
  }
  out.append(word, copied);
  return out;
}

// The delimiters between a key and its value.
struct Run {
  std::size_t start = 0;
  std::size_t end = 0;         // where the value starts, or the text's end
  bool assigns = false;        // holds = or :
  bool lists = false;          // holds & , or ;: the key names no value
  bool quoted = false;         // ends with a quote: the value is a quoted string
  std::size_t escapes = 0;     // backslashes right before that quote
  bool percent_quote = false;  // that quote is %22
};

class Redactor {
 public:
  Redactor(std::string_view text, RedactCarry& carry) : text_(text), carry_(carry) {
    out_.reserve(text.size());
  }

  std::string run() {
    std::size_t at = 0;
    if (carry_.hide != RedactCarry::Hide::Nothing) {
      const bool rest_of_line = carry_.hide == RedactCarry::Hide::RestOfLine;
      carry_.hide = RedactCarry::Hide::Nothing;
      const Run run = scan_run(0);
      if (!run.lists) at = hide_value(run, rest_of_line);
    }
    while (at < text_.size()) {
      const Piece piece = piece_at(text_, at);
      if (piece.kind != Kind::Word) {
        out_.append(text_, at, piece.length);
        at += piece.length;
        continue;
      }
      at = word(at);
    }
    return std::move(out_);
  }

 private:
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
    if (text_[at] == '=') return true;
    return text_[at] == '%' && piece_at(text_, at).kind == Kind::Assign && text_[at + 2] != 'A' &&
           text_[at + 2] != 'a';
  }

  // A plain number up to the value's end: an exit or status code
  // ("game exit: code=0xC0000409", "code=404"), never an authorization code.
  bool is_number_at(std::size_t at) const {
    if (text_[at - 1] != '=') at += 2;  // after "%3D"
    const std::size_t end = unquoted_end(at);
    std::string_view value = text_.substr(at, end - at);
    if (value.starts_with('-')) value.remove_prefix(1);
    const bool hex = value.size() > 2 && (value.starts_with("0x") || value.starts_with("0X"));
    if (hex) value.remove_prefix(2);
    const std::size_t longest = hex ? 16 : 10;
    return !value.empty() && value.size() <= longest && std::ranges::all_of(value, [&](char c) {
      return (c >= '0' && c <= '9') || (hex && hex_digit(c) >= 0);
    });
  }

  Run scan_run(std::size_t at) const {
    Run run{.start = at};
    Kind last = Kind::Word;
    std::size_t last_at = at;
    while (at < text_.size()) {
      const Piece piece = piece_at(text_, at);
      if (piece.kind == Kind::Word) break;
      run.assigns = run.assigns || piece.kind == Kind::Assign;
      run.lists = run.lists || piece.kind == Kind::List;
      last = piece.kind;
      last_at = at;
      at += piece.length;
    }
    run.end = at;
    if (last == Kind::Quote && at < text_.size()) {
      run.quoted = true;
      run.percent_quote = text_[last_at] == '%';
      std::size_t quote = run.percent_quote || text_[last_at] != '\\' ? last_at : last_at + 1;
      while (quote > run.start && text_[quote - 1] == '\\') {
        ++run.escapes;
        --quote;
      }
    }
    return run;
  }

  // The word at `at`: copied, hidden, or a key whose value is hidden.
  // Returns where the scan goes on.
  std::size_t word(std::size_t at) {
    const std::size_t end = word_end(at);
    const std::string_view word = text_.substr(at, end - at);
    if (looks_like_jwt(word)) {
      out_ += redacted_text;
      return end;
    }
    const std::string lower = core::selfupdate::to_lower_case(word);
    const bool credential = is_one_of(lower, credential_keys);
    const bool line_value = is_one_of(lower, line_value_keys);
    const bool assignment = is_one_of(lower, assignment_keys) && equals_sign_at(end) &&
                            !(lower == "code" && is_number_at(end + 1));
    const bool named = names_a_secret(lower);
    if (!credential && !line_value && !assignment && !named) {
      out_ += hide_embedded_jwts(word);
      return end;
    }
    const Run run = scan_run(end);
    const bool claims = !run.lists && (credential || assignment || (run.assigns && (line_value || named)));
    out_ += word;
    if (!claims) return end;
    return hide_value(run, line_value && run.assigns);
  }

  // The delimiters of `run`, then the value after them hidden; a scheme or
  // a key name in value position leads on to the value after it. Returns
  // where the scan goes on.
  std::size_t hide_value(Run run, bool rest_of_line) {
    for (;;) {
      out_.append(text_, run.start, run.end - run.start);
      const std::size_t value = run.end;
      if (value == text_.size()) {
        carry_.hide = rest_of_line ? RedactCarry::Hide::RestOfLine : RedactCarry::Hide::Value;
        return value;
      }
      // Hidden already (a known secret, or an earlier pass).
      constexpr std::string_view hidden_tail = redacted_text.substr(1);
      if (value > 0 && text_[value - 1] == '[' && text_.substr(value).starts_with(hidden_tail)) {
        out_ += hidden_tail;
        return value + hidden_tail.size();
      }
      if (run.quoted) return hide(value, quoted_end(run));
      if (rest_of_line) return hide(value, line_end(value));
      const std::size_t end = unquoted_end(value);
      if (word_end(value) != end) return hide(value, end);
      const std::string_view word = text_.substr(value, end - value);
      const std::string lower = core::selfupdate::to_lower_case(word);
      if (is_scheme(lower)) {
        out_ += word;  // "Authorization: Bearer <value>": the scheme stays
      } else if (is_key_name(lower)) {
        out_ += redacted_text;
      } else {
        return hide(value, end);
      }
      run = scan_run(end);
      if (run.lists) return end;
    }
  }

  std::size_t hide(std::size_t from, std::size_t to) {
    if (to > from) out_ += redacted_text;
    return to;
  }

  // Up to the next white space, & , ; quote or bracket.
  std::size_t unquoted_end(std::size_t at) const {
    while (at < text_.size()) {
      const Piece piece = piece_at(text_, at);
      if (piece.kind == Kind::Space || piece.kind == Kind::List || piece.kind == Kind::Close ||
          piece.kind == Kind::Quote)
        break;
      at += piece.length;
    }
    return at;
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
  // an escaped string (\"...\") the quote escaped the same way. An unclosed
  // string ends with its line.
  std::size_t quoted_end(const Run& run) const {
    const std::size_t start = run.end;
    if (run.percent_quote) {
      for (std::size_t at = start; at < text_.size() && text_[at] != '\n'; ++at) {
        if (text_[at] == '%' && piece_at(text_, at).kind == Kind::Quote) return at;
      }
      return line_end(start);
    }
    const char quote = text_[run.end - 1];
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

  std::string_view text_;
  RedactCarry& carry_;
  std::string out_;
};

}  // namespace

std::string redact_tokens(std::string_view text, RedactCarry& carry) { return Redactor(text, carry).run(); }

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
