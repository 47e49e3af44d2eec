#include "core/auth/email_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::core::auth {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(MaskEmail, MasksLocalPartAndDomain) {
  const Case cases[] = {
      {"no address here", "no address here"},
      {"alice@example.io", "al•••@e•••.io"},
      {"bob@mail.eu.example.com", "bo•••@m•••.com"},
      {"ab@example.com", "a•••@e•••.com"},
      {"a@example.com", "•••@e•••.com"},
      {"@example.com", "•••@e•••.com"},
      {"joe@localhost", "jo•••@l•••"},
      // Kept prefixes count characters, not bytes.
      {"ñandú@example.es", "ña•••@e•••.es"},
      {"élodie@éxample.fr", "él•••@é•••.fr"},
      // Split at the last "@".
      {"a@b@c.de", "a@•••@c•••.de"},
      // Nothing to keep where the domain, or its part before the last dot, is empty.
      {"alice@", "al•••@•••"},
      {"alice@.com", "al•••@•••.com"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_email(c.input), c.expected) << c.input;
}

TEST(MaskEmailsInText, MasksEveryAddressAndKeepsTheRest) {
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"alice@example.io", "al•••@e•••.io"},
      {"mail alice@example.io.", "mail al•••@e•••.io."},
      {"alice@example.io wrote", "al•••@e•••.io wrote"},
      {"from a.b@x.org to carol@y.net", "from a.•••@x•••.org to ca•••@y•••.net"},
      {"user: <dave+tag@corp-1.example.co.uk>", "user: <da•••@c•••.uk>"},
      // No local part before the "@": copied unchanged.
      {"meet @ noon", "meet @ noon"},
      {"@handle", "@handle"},
      // No domain after it, or only dots.
      {"alice@ home", "alice@ home"},
      {"alice@...", "alice@..."},
      // The first address's domain run ends at the second "@", which then
      // has nothing local before it.
      {"a@b@c", "•••@b•••@c"},
      {"ñandú@example.es", "ña•••@e•••.es"},
      // Letters and digits of any script, numerals included.
      {"Ⅻ٣x@例え.jp", "Ⅻ٣•••@例•••.jp"},
      // A byte that is not UTF-8 ends the local run and is copied through.
      {"x\xffjo@example.com", "x\xffj•••@e•••.com"},
      {"\xff@\xfe", "\xff@\xfe"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_emails_in_text(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace tavrin::core::auth
