#include "bugreport/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::bugreport {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      // U+00A0, U+2003, U+3000, U+0085, U+2029 are white space.
      {"\u00A0\u2003x\u3000\u0085\u2029", "x"},
      // U+200B (zero width space) and U+FEFF are not.
      {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},
      // A broken sequence at either end is a character, not white space.
      {" \xE2\x80 ", "\xE2\x80"},
      {"\xFF x", "\xFF x"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(CountScalars, CountsCharactersNotBytes) {
  EXPECT_EQ(count_scalars(""), 0u);
  EXPECT_EQ(count_scalars("abc"), 3u);
  EXPECT_EQ(count_scalars("é😀中"), 3u);
  EXPECT_EQ(count_scalars("a\xFF\xFE"), 3u);  // each broken byte counts once
}

TEST(SplitLines, EndsLinesAtLineFeedsWithoutAnEmptyLastLine) {
  const struct {
    std::string text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      // Only a carriage return right before a line feed goes.
      {"a\rb\r", {"a\rb\r"}},
      {"a\r\r\n", {"a\r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace tavrin::bugreport
