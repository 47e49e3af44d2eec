// Removal of secrets from texts the launcher did not write itself, before
// anything is logged, stored or sent. Every removed piece becomes "[redacted]".
//
// redact_tokens() reads a text as words between delimiters: Unicode white
// space and " ' < > ( ) , ; & ? { } [ ] \ = :. Whatever else it does, it
// hides each word that these word rules hide:
// - the next word after a credential key (access_token, refresh_token,
//   id_token, client_secret, code_verifier, password, authorization, bearer),
//   whatever delimiters stand between; Basic and Bearer pass through while a
//   value is awaited (Authorization: Bearer v);
// - the next word after code, state or token with "=" right after them;
// - a word beginning with eyJ and holding exactly two dots.
// On top of them it finds keys and values the way logs, queries, JSON and
// command lines write them:
// - more keys: passphrase, api_key, apikey, x-api-key, proxy-authorization; a
//   flag named for a credential (--password v, --refresh-token=v, --token v);
//   with ":" or "=", any key whose name, without case, "-" and "_", ends in
//   token, secret, password, passwd, pwd, passphrase, apikey, accesskey,
//   secretkey, privatekey, credential or credentials (X-Auth-Token: v,
//   "accessToken":"v"), unless the name holds "/" (an address: POST
//   .../oauth2/token: 400) or the value is prose (session_token: not found);
// - a value whole: an object or array to its matching bracket on its line,
//   its brackets kept ({"access_token":{[redacted]}}); a quoted string to its
//   closing quote (also \"v\", %22v%22, \u0022v\u0022); otherwise up to the
//   next white space, & , ; quote or bracket (v1:S5 stays one value), or an
//   escaped line break (\n \r \t); percent-encoded separators end it when
//   one stands between key and value (%3Faccess_token%3Dv%26x);
// - a key in value position applies its own rule to what follows it
//   (pwd: X-Auth-Token: v); after Proxy-Authorization a scheme word in use
//   stays (Negotiate v) and another is hidden with the credentials;
// - after password, passphrase, secret, client_secret, Cookie or Set-Cookie
//   with ":" or "=", the rest of the line or the quoted string;
// - keys in a URL fragment (#access_token=v), an address's password
//   (https://user:[redacted]@host) and a token glued into a word
//   (/cb/[redacted]);
// - a key at the end of a text hides the first value of the next text of the
//   same source, through a RedactCarry.
// It takes time linear in the text and accepts any bytes (what is not UTF-8
// belongs to words). A second pass over its result changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::bugreport {

inline constexpr std::string_view redacted_text = "[redacted]";
// Known secrets shorter than this many characters are ignored: replacing
// them would blank out ordinary words.
inline constexpr std::size_t min_secret_chars = 8;

// What the end of one text leaves for the next text of the same source: a
// key whose value has not come yet.
struct RedactCarry {
  enum class Hide : std::uint8_t { Nothing, Value, HeaderValue, RestOfLine };
  Hide hide = Hide::Nothing;
  bool next_word = false;  // the word rules' value is still awaited
};

// A piece [start, end) of a text, in bytes, that redact_tokens() replaces.
struct RedactedSpan {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const RedactedSpan&, const RedactedSpan&) = default;
};

// Each secret of at least 8 characters, in the given order, is replaced
// wherever it occurs (byte for byte, exact case, left to right without
// overlap, also inside longer words and across lines). It comes before any
// other cleaning of the same text: redact_tokens() may hide only the head of
// a secret that holds a delimiter, and its tail would then match nothing.
std::string blank_known_secrets(std::string_view text, std::span<const std::string> secrets);

// blank_known_secrets(); then the text is split into lines, each passes
// redact_tokens() on its own (a log line is one event: a key at its end does
// not reach into the next one), and the lines are joined with "\n". So
// carriage returns before line feeds are gone and a final line feed is not
// kept.
std::string redact_known_secrets(std::string_view text, std::span<const std::string> secrets);

// One text; a key at its end hides nothing further.
std::string redact_tokens(std::string_view text);
// One text of a source whose texts follow each other: `carry` hides the
// first value of this text when the previous one ended with a key, and is
// left set when this one does.
std::string redact_tokens(std::string_view text, RedactCarry& carry);
// What redact_tokens() replaces in `text`, in order, neither overlapping nor
// touching.
std::vector<RedactedSpan> redacted_spans(std::string_view text, RedactCarry& carry);

}  // namespace tavrin::bugreport
