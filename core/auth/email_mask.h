// E-mail addresses are never shown or written out in full: these two
// functions mask them in account names, profile e-mails, game output lines
// and bug report texts.
//
// The mask is three U+2022 bullets. Characters are Unicode scalar values, so
// kept prefixes never cut a character in half. Both functions accept any
// bytes: a byte that is not part of well-formed UTF-8 counts as one character
// that is neither a letter nor a digit, and is copied through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::core::auth {

inline constexpr std::string_view email_mask = "\u2022\u2022\u2022";

// One address: up to two leading characters of the local part, the mask, "@",
// the domain's first character, the mask, and the part after the domain's
// last dot ("alice@example.com" -> "al•••@e•••.com"). Splits at the last "@";
// a text without "@" comes back unchanged. Where the domain, or its part
// before the last dot, is empty, nothing stands in for its first character.
std::string mask_email(std::string_view address);

// Every address in a free text replaced by its mask_email form; everything
// else copied unchanged. An address is a run of letters, digits and "._%+-",
// an "@", and a run of letters, digits and ".-" without its trailing dots.
std::string mask_emails_in_text(std::string_view text);

}  // namespace tavrin::core::auth
