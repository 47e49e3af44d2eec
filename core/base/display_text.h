// Words from outside (a service's answer, an account's claims, a feed)
// made fit to be drawn on one line of the screen, beside the plain-text
// rule of the views (markup is never read in them).
//
// A line break (CR LF, CR, LF, VT, FF, U+0085, U+2028, U+2029) or a tab
// becomes one space, so a name or an error never breaks a line, overflows
// a card or is clipped in the message bar. The bidirectional embedding,
// override and isolate characters (U+202A to U+202E, U+2066 to U+2069) are
// removed, so the words cannot reverse the launcher's own sentence around
// them. Every other C0 or C1 control character, and DEL, becomes U+FFFD,
// as does every piece that is not UTF-8. Anything else passes unchanged;
// the result is valid UTF-8 and the function is idempotent.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::core {

std::string one_line_text(std::string_view text);

// The same rule for words drawn over several lines (a release's notes in
// Markdown): the line breaks and tabs stay as they are, everything else is
// as in one_line_text(), so the notes keep their lines and their ordinary
// right-to-left text but cannot reverse what they show.
std::string multi_line_text(std::string_view text);

}  // namespace tavrin::core
