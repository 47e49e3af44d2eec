#include "core/base/display_text.h"

#include <gtest/gtest.h>

namespace tavrin::core {
namespace {

TEST(OneLineText, BreaksBecomeSpacesDirectionControlsGoOtherControlsShow) {
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"EU-1", "EU-1"},
      {"", ""},
      {"line one\r\nline two", "line one line two"},
      {"a\rb\nc\r\rd", "a b c  d"},
      {"tab\there\vand\fthere", "tab here and there"},
      {"next\u0085line\u2028sep\u2029para", "next line sep para"},
      // A right-to-left override would reverse what follows it.
      {"R-\u202E1234\u202C done", "R-1234 done"},
      {"\u202A\u202B\u202D\u2066\u2067\u2068\u2069x", "x"},
      {std::string_view("nul\0bell\a", 9), "nul\uFFFDbell\uFFFD"},
      {"esc\x1B[31mred\x7F", "esc\uFFFD[31mred\uFFFD"},
      {"c1\u0080\u009Fend", "c1\uFFFD\uFFFDend"},
      {"bad \xC3 utf8 \xF0\x9F", "bad \uFFFD utf8 \uFFFD"},
      // Other format characters and ordinary text pass.
      {"\u200E\u200F\u00E9\u4E16\U0001F600", "\u200E\u200F\u00E9\u4E16\U0001F600"},
  };
  for (const auto& c : cases) {
    const std::string shown = one_line_text(c.text);
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_EQ(one_line_text(shown), shown) << "idempotent: " << c.text;
  }
}

}  // namespace
}  // namespace tavrin::core
