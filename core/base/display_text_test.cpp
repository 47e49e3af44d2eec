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

// A release's notes keep their lines and their own right-to-left words, but
// none of the characters that would turn or isolate what follows them.
TEST(MultiLineText, LinesAndRightToLeftWordsStayEachDirectionControlGoes) {
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"# 1.2\n\n- fixed\r\n- \tmore", "# 1.2\n\n- fixed\r\n- \tmore"},
      {"a\rb\vc\fd\u0085e\u2028f\u2029g", "a\rb\vc\fd\u0085e\u2028f\u2029g"},
      {"LRE \u202Ax", "LRE x"},
      {"RLE \u202Bx", "RLE x"},
      {"PDF \u202Cx", "PDF x"},
      {"LRO \u202Dx", "LRO x"},
      {"RLO \u202Egnp.exe", "RLO gnp.exe"},
      {"LRI \u2066x", "LRI x"},
      {"RLI \u2067x", "RLI x"},
      {"FSI \u2068x", "FSI x"},
      {"PDI \u2069x", "PDI x"},
      {"Fixed \u202E1.2\u202C\nnext \u2067line\u2069", "Fixed 1.2\nnext line"},
      // Hebrew and Arabic words, and the marks that only set a direction.
      {"\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627\n\u200F!\u200E",
       "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627\n\u200F!\u200E"},
      {std::string_view("nul\0esc\x1B\u0080", 10), "nul\uFFFDesc\uFFFD\uFFFD"},
      {"bad \xC3\n", "bad \uFFFD\n"},
  };
  for (const auto& c : cases) {
    const std::string shown = multi_line_text(c.text);
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_EQ(multi_line_text(shown), shown) << "idempotent: " << c.text;
  }
}

}  // namespace
}  // namespace tavrin::core
