/*
 * Checks the UTF-8 helpers for encoding, decoding, replacement, truncation and path conversion.
 * The tests do not depend on each other; they share only the U+FFFD constant and a wrapper that
 * encodes one code point. Several run a table of rows through one function and stream the input
 * into the failure message, so a failing row can be told from its neighbours. Malformed input is
 * spelled as byte escapes, which keeps the exact bytes visible and independent of the source
 * encoding.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "platform/non_unicode_path_test_support.h"

namespace tavrin::platform {
namespace {

constexpr std::string_view fffd = replacement_character_utf8;

// append_utf8 adds to what the string already holds, so starting from an empty one leaves just the
// bytes of this code point.
std::string encoded(char32_t code_point) {
  std::string out;
  append_utf8(out, code_point);
  return out;
}

// Walks the whole range up to U+10FFFF. The checks in the loop are ASSERTs, so a broken encoder
// stops at its first bad code point instead of reporting a million failures.
TEST(Utf8, EveryScalarValueRoundTripsAndSurrogatesBecomeTheReplacement) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const std::string bytes = encoded(cp);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      ASSERT_EQ(bytes, fffd) << static_cast<std::uint32_t>(cp);
      continue;
    }
    // The decoded length must equal the encoded size, which proves that the decoder consumed the
    // whole sequence and not just a valid start of it.
    const auto back = decode_utf8(bytes);
    ASSERT_TRUE(back) << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(back->code_point, cp);
    ASSERT_EQ(back->length, bytes.size());
  }
  // The first value past the Unicode range, then one far beyond it.
  EXPECT_EQ(encoded(0x110000), fffd);
  EXPECT_EQ(encoded(0xFFFFFF), fffd);
}

// The length is how many bytes could still have begun a valid sequence. E2 82 may start a
// three-byte character, so it reports 2; after E0 only A0 to BF may follow, so E0 80 80 fails at
// its second byte and reports 1.
TEST(Utf8, IllFormedSequencesReportTheirMaximalSubpart) {
  struct Row {
    std::string_view bytes;
    std::size_t length;
  };
  // Some literals are split before a letter because a hex escape takes every hex digit after it:
  // "\x82A" would be one escape, not a byte and an "A".
  const Row rows[] = {
      {"\x80", 1},      // a lone continuation byte
      {"\xC0\xAF", 1},  // overlong lead bytes are never valid
      {"\xC1\xBF", 1},
      {"\xF5\x80\x80\x80", 1},  // beyond U+10FFFF by its lead
      {"\xFF", 1},
      {"\xE0\x80\x80", 1},      // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", 1},  // overlong four-byte form
      {"\xED\xA0\x80", 1},      // a surrogate
      {"\xF4\x90\x80\x80", 1},  // above U+10FFFF
      {"\xC3", 1},              // cut off by the end
      {"\xE2\x82", 2},
      {"\xF0\x9F\x98", 3},
      {"\xE2\x82"
       "A",
       2},  // broken by an ASCII byte
      {"\xF0\x9F\x98\xC3\xA9", 3},
  };
  for (const Row& row : rows) {
    const auto c = decode_utf8(row.bytes);
    ASSERT_FALSE(c) << row.bytes;
    EXPECT_EQ(c.error().length, row.length) << row.bytes;
    EXPECT_FALSE(is_valid_utf8(row.bytes)) << row.bytes;
  }
}

// The "a" is at offset 0, the two-byte character at 1 and the four-byte one at 3. Offset 2 falls
// inside the two-byte character, on a lone continuation byte, so it is an error of length 1.
TEST(Utf8, DecodesAtAnOffset) {
  const std::string_view text = "a\xC3\xA9\xF0\x9F\x98\x80";
  EXPECT_EQ(decode_utf8(text, 1)->code_point, U'\u00E9');
  EXPECT_EQ(decode_utf8(text, 3)->code_point, U'\U0001F600');
  EXPECT_EQ(decode_utf8(text, 3)->length, 4u);
  EXPECT_EQ(decode_utf8(text, 2).error().length, 1u);
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_TRUE(is_valid_utf8(""));
}

// F0 9F 98 is one cut-off subpart, hence one replacement by default but three with EachByte. In ED
// A0 80 each byte is a subpart of its own, so both modes give three.
TEST(Utf8, ReplacementPutsOneReplacementPerSubpartOrPerByte) {
  struct Row {
    std::string_view text;
    std::string subparts;
    std::string bytes;
  };
  const std::string r(fffd);
  const Row rows[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + r + "b", "a" + r + "b"},
      {"\xE2\x82"
       "A",
       r + "A", r + r + "A"},
      {"\xF0\x9F\x98", r, r + r + r},
      {"\xED\xA0\x80", r + r + r, r + r + r},
      // Unicode's own example of maximal subparts.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + r + r + r + "b" + r + "c" + r + r + "d",
       "a" + r + r + r + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(replace_invalid_utf8(row.text), row.subparts) << row.text;
    EXPECT_EQ(replace_invalid_utf8(row.text, Utf8Replacement::EachByte), row.bytes) << row.text;
  }
}

// Bad bytes are counted but not replaced, and a cut may fall between them: E2 82 "A" cut to 1
// keeps E2 alone.
TEST(Utf8, TruncatesByCharactersCountingEachBadByteAsOne) {
  struct Row {
    std::string_view text;
    std::size_t max;
    std::string_view expected;
  };
  const Row rows[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
      {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},
      {"\xFF\xFE"
       "a",
       2, "\xFF\xFE"},
      {"\xE2\x82"
       "A",
       1, "\xE2"},
      {"abc", 0, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(truncate_utf8_chars(row.text, row.max), row.expected) << row.text;
}

TEST(Utf8, PathsBecomeUtf8TextWithTheUnrepresentableReplaced) {
  EXPECT_EQ(path_to_utf8(std::filesystem::path(u8"caf\u00E9 \U0001F600.txt")),
            "caf\xC3\xA9 \xF0\x9F\x98\x80.txt");
  // The folder is converted by itself first, so the checks below can measure what the non-Unicode
  // name adds to it.
  const std::string folder = path_to_utf8(std::filesystem::path(u8"d\u00E9j\u00E0"));
  const std::string bad = path_to_utf8(non_unicode_path(std::filesystem::path(u8"d\u00E9j\u00E0")));
  ASSERT_TRUE(bad.starts_with(folder)) << bad;
  EXPECT_TRUE(bad.ends_with(replacement_character_utf8)) << bad;
  EXPECT_EQ(bad.size(), folder.size() + 1 + replacement_character_utf8.size()) << "one separator, one U+FFFD";
  EXPECT_TRUE(is_valid_utf8(bad));
}

// Text to path and back: UTF-8 names arrive whole on both systems, never
// through a code page; what is not UTF-8 cannot come back as itself.
TEST(Utf8, TextBecomesThePathItNames) {
  const struct {
    std::string text;
    std::string back;
  } cases[] = {
      {"C:\\Users\\J\xC3\xB6rg M\xC3\xBCller\\update-plan.json",
       "C:\\Users\\J\xC3\xB6rg M\xC3\xBCller\\update-plan.json"},
      {"/home/j\xC3\xB6rg/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80.txt",
       "/home/j\xC3\xB6rg/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80.txt"},
      {"plain", "plain"},
      {"", ""},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_to_utf8(path_from_utf8(c.text)), c.back) << c.text;
  }
  // A round trip alone would pass if both conversions erred in the same way, so the path is also
  // compared with one built from a u8 literal.
  EXPECT_EQ(path_from_utf8("caf\xC3\xA9 \xF0\x9F\x98\x80"), std::filesystem::path(u8"caf\u00E9 \U0001F600"));
  // The forward slash in the text acts as a separator, not as part of the name.
  EXPECT_EQ(path_from_utf8("d\xC3\xA9j\xC3\xA0/x").filename(), std::filesystem::path("x"));
  // A NUL stays, for the system calls to refuse.
  EXPECT_EQ(path_from_utf8(std::string("a\0b", 3)).native().size(), 3u);
}

}  // namespace
}  // namespace tavrin::platform
