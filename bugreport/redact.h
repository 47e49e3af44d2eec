// Removal of secrets from texts the launcher did not write itself, before
// anything is logged, stored or sent.
//
// redact_known_secrets() blanks out every occurrence of the secrets the
// caller knows (the signed-in account's tokens) and then runs redact_tokens()
// over each line, which hides what looks like a credential even when nobody
// told us about it. Every removed piece becomes "[redacted]".
//
// redact_tokens() reads a text as words between delimiters (Unicode white
// space and " ' < > ( ) , ; & ? { } [ ] \ = : #). Escaped line breaks and
// tabs (\n \r \t written as two characters, as the log file writes them)
// count as white space, the escaped quotes \" \u0022 \u0027 as quotes, and
// the percent-encoded %3D %26 %3F %3A %22 %20 as the characters they encode.
// It hides:
// - the value after a key: a credential key (password, passphrase,
//   access_token, refresh_token, id_token, client_secret, code_verifier,
//   authorization, proxy-authorization, bearer, api_key, apikey, x-api-key)
//   whatever delimiters come between (password, v  ["password","v"]
//   client_secret;v); a command-line flag named for one (--password v,
//   --refresh-token=v, --token v); any key whose name, without case, "-" and
//   "_", ends in token, secret, password, passwd, pwd, passphrase, apikey,
//   accesskey, secretkey, privatekey, credential or credentials, when ":" or
//   "=" comes between (X-Auth-Token: v, "accessToken":"v"); code, state and
//   token only as key=value. The value is hidden whole: a quoted string up
//   to its closing quote of the same kind (also inside an escaped string,
//   \"v\"), otherwise up to the next white space, & , ; quote or bracket
//   (v1:S5 and base64 padding stay one value);
// - a key in value position (grant_type=refresh_token&refresh_token=v,
//   pwd: X-Auth-Token: v, a quoted value ending in a key) applies its own
//   rule to what follows it, to any depth; a key name itself stays readable,
//   any other key-like word is hidden;
// - after Basic or Bearer in value position, the value after the scheme,
//   which stays; after Authorization or Proxy-Authorization, the value after
//   any scheme word: a scheme in use stays (DPoP, Negotiate), another word
//   is hidden with the credentials;
// - after "password", "passphrase", "secret", "client_secret", "Cookie" or
//   "Set-Cookie" followed by ":" or "=", the whole rest of the line (a pass
//   phrase, several cookies), or the quoted string when the value is one;
// - the password of an address (https://user:[redacted]@host/path);
// - anything shaped like a JSON Web Token, also glued to other characters
//   (/cb/eyJ...).
// A key at the end of a line hides the first value of the next line of the
// same text; a RedactCarry takes that over to the next text of one source
// (a game's output, handed over line by line). Prose stays as it is: "the
// token: Connection refused" (token is a key only with "="), "The session
// token expired"; and so do an exit code and an ordinary word (lower-case
// letters, at most 16) after a bare code= ("game exit: code=unknown",
// "code=5"), which no authorization code is; in a query (?code=...&) code=
// always hides its value.
//
// The functions are pure, never fail, take time linear in their text and
// accept any bytes (what is not UTF-8 is kept and belongs to words). A
// second pass over what redact_tokens() gave changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

}  // namespace tavrin::bugreport
