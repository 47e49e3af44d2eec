// Account badges: one account flag (a claim such as "vip_max") turned into
// the pill shown under the account's name, its text in the current UI
// language. Which claims are shown and how the pills are drawn is the
// account panel's business.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::launcher::i18n {

enum class BadgeStyle : std::uint8_t {
  Tinted = 0,  // the colour over a faint wash of it
  Filled = 1,  // the colour as the pill's fill
  Plain = 2,   // the theme's neutral badge colours; the colour is not used
};

struct Badge {
  std::string text;
  std::uint32_t colour;  // 0xRRGGBB
  BadgeStyle style;
  friend bool operator==(const Badge&, const Badge&) = default;
};

struct BadgeRow {
  std::string_view claim;
  std::string_view message;
  std::uint32_t colour;
  BadgeStyle style;
};

// The known claims. Their order ranks the VIP claims (the rows not Plain):
// vip_max over vip_plus over vip_lite.
inline constexpr std::array<BadgeRow, 8> badge_table = {{
    {"vip_lite", "badge-vip-lite", 0xE0A58A, BadgeStyle::Tinted},
    {"vip_plus", "badge-vip-plus", 0xA9B9C9, BadgeStyle::Tinted},
    {"vip_max", "badge-vip-max", 0xE6BF47, BadgeStyle::Filled},
    {"staff", "badge-staff", 0, BadgeStyle::Plain},
    {"dev", "badge-dev", 0, BadgeStyle::Plain},
    {"closed_beta_access", "badge-closed-beta", 0, BadgeStyle::Plain},
    {"beta_program", "badge-beta-program", 0, BadgeStyle::Plain},
    {"early_believer", "badge-early-believer", 0, BadgeStyle::Plain},
}};

// A claim of the table (compared exactly, case included) gives its row with
// the message translated. Any other claim gives a Plain badge of its own
// words: split at "_", empty pieces dropped, each piece's first character
// upper-cased (the full Unicode mapping: "ß" becomes "SS"), the rest kept as
// it is, joined with one space.
Badge badge_for_claim(std::string_view claim);

}  // namespace tavrin::launcher::i18n
