#include "launcher/i18n/badges.h"

#include <gtest/gtest.h>

#include "launcher/i18n/localization.h"

namespace tavrin::launcher::i18n {
namespace {

TEST(Badges, ClaimsGiveTheirBadge) {
  struct Row {
    const char* claim;
    Badge expected;
  };
  const Row rows[] = {
      {"vip_max", {"VIP Max", 0xE6BF47, BadgeStyle::Filled}},
      {"vip_lite", {"VIP Lite", 0xE0A58A, BadgeStyle::Tinted}},
      {"closed_beta_access", {"Closed beta", 0, BadgeStyle::Plain}},
      {"gold_member", {"Gold Member", 0, BadgeStyle::Plain}},
      {"__alpha__tester_", {"Alpha Tester", 0, BadgeStyle::Plain}},
      {"x", {"X", 0, BadgeStyle::Plain}},
      {"ALPHA_tester", {"ALPHA Tester", 0, BadgeStyle::Plain}},
      {"", {"", 0, BadgeStyle::Plain}},
      {"___", {"", 0, BadgeStyle::Plain}},
      // Table claims match exactly, case included.
      {"Staff", {"Staff", 0, BadgeStyle::Plain}},
      // The full upper-case mapping, which can be longer than the letter.
      {"\u00DFtrasse_\u00E9lan", {"SStrasse \u00C9lan", 0, BadgeStyle::Plain}},
      {"1st_place", {"1st Place", 0, BadgeStyle::Plain}},
      // A claim that is not UTF-8 is kept as it came.
      {"\xFF\xFE_ok", {"\xFF\xFE Ok", 0, BadgeStyle::Plain}},
  };
  for (const auto& row : rows) EXPECT_EQ(badge_for_claim(row.claim), row.expected) << row.claim;
}

TEST(Badges, TextFollowsTheCurrentLanguage) {
  const UiLanguage before = current_ui_language();
  set_current_ui_language(UiLanguage::Es);
  EXPECT_EQ(badge_for_claim("staff").text, "Equipo");
  set_current_ui_language(UiLanguage::Fr);
  EXPECT_EQ(badge_for_claim("staff").text, "\u00C9quipe");
  set_current_ui_language(before);
}

}  // namespace
}  // namespace tavrin::launcher::i18n
