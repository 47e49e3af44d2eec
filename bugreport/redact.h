// Removal of secrets from report texts, before anything is stored or sent.
//
// redact_known_secrets() blanks out every occurrence of the secrets the
// caller knows (the signed-in account's tokens) and then runs redact_tokens()
// over each line, which hides what looks like a credential even when nobody
// told us about it: the word after a credential key (password, access_token,
// authorization, proxy-authorization, bearer, api_key, x-api-key, ...), the
// value given with ":" or "=" to any key whose name, without case, "-" and
// "_", ends in token, secret, password, passwd or apikey (X-Auth-Token: v,
// "accessToken":"v", refreshToken=v), the value of code= and state= (in a
// query or a URL fragment), the
// whole rest of the line after "password:", "secret=", "Cookie:",
// "Set-Cookie:" or "Proxy-Authorization:" and the like, and anything shaped
// like a JSON Web Token, also glued to other characters (Bearer%20eyJ...).
// Every removed piece becomes "[redacted]".
//
// Both functions are pure, never fail and accept any bytes (what is not
// UTF-8 is kept and belongs to words).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::bugreport {

inline constexpr std::string_view redacted_text = "[redacted]";
// Known secrets shorter than this many characters are ignored: replacing
// them would blank out ordinary words.
inline constexpr std::size_t min_secret_chars = 8;

// Each secret of at least 8 characters, in the given order, is replaced
// wherever it occurs (byte for byte, exact case, left to right without
// overlap, also inside longer words and across lines); then the text is split
// into lines, each passes redact_tokens(), and the lines are joined with
// "\n". So carriage returns before line feeds are gone and a final line feed
// is not kept.
std::string redact_known_secrets(std::string_view text, std::span<const std::string> secrets);

// One line, read as words between delimiters (Unicode white space and
// " ' < > ( ) , ; & ? { } [ ] \ = : #). A line feed inside counts as white
// space, and ends what a line-value key hides.
std::string redact_tokens(std::string_view line);

}  // namespace tavrin::bugreport
