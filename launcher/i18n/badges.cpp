#include "launcher/i18n/badges.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "launcher/i18n/localization.h"
#include "platform/utf8.h"

namespace tavrin::launcher::i18n {
namespace {

// The piece with its first code point upper-cased. A piece that does not
// start with valid UTF-8 (claims come from a token) is kept as it is.
std::string capitalise(std::string_view piece) {
  const auto first = platform::decode_utf8(piece);
  if (!first) return std::string(piece);
  icu::UnicodeString head(static_cast<UChar32>(first->code_point));
  std::string out;
  head.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  out.append(piece.substr(first->length));
  return out;
}

}  // namespace

Badge badge_for_claim(std::string_view claim) {
  for (const BadgeRow& row : badge_table) {
    if (row.claim == claim) return Badge{translate(row.message), row.colour, row.style};
  }
  std::string text;
  std::size_t start = 0;
  while (start <= claim.size()) {
    const std::size_t end = std::min(claim.find('_', start), claim.size());
    if (end > start) {
      if (!text.empty()) text += ' ';
      text += capitalise(claim.substr(start, end - start));
    }
    start = end + 1;
  }
  return Badge{std::move(text), 0, BadgeStyle::Plain};
}

}  // namespace tavrin::launcher::i18n
