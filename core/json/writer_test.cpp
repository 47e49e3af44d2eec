/*
 * Pins down the writer's exact output by passing values through to_json() and comparing whole
 * strings: escaping and the repair of invalid UTF-8, numbers at their limits, and both layouts.
 * The expected texts are byte for byte, so a change in spacing, hex case or number format fails
 * here.
 */
#include "core/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/record.h"

namespace tavrin::core::json {
namespace {

TEST(JsonWriter, EscapesAsStandardWritersDo) {
  const struct {
    std::string_view text;
    std::string_view json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"\"quoted\" back\\slash", R"("\"quoted\" back\\slash")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f a/b", "\"\x7f a/b\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      // Not UTF-8: each bad sequence becomes U+FFFD, so the output stays JSON.
      {"a\xFF"
       "b\xED\xA0\x80",
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    // The text is copied with its length, so the case that starts with a NUL byte keeps all three
    // bytes.
    EXPECT_EQ(to_json(std::string(c.text)), c.json) << c.text;
  }
}

TEST(JsonWriter, WritesNumbersExactly) {
  // This value does not fit a signed 64-bit integer, so it shows that unsigned numbers are not
  // narrowed on the way.
  EXPECT_EQ(to_json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(to_json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(to_json(1.0), "1.0");
  EXPECT_EQ(to_json(0.1), "0.1");
  // The exponent has at least two digits, as std::to_chars writes it.
  EXPECT_EQ(to_json(-2.5e-7), "-2.5e-07");
  EXPECT_EQ(to_json(std::nan("")), "null");
  EXPECT_EQ(from_json<double>(to_json(0.1)).value(), 0.1);
}

TEST(JsonWriter, PrettyLayoutIndentsNestedValues) {
  const Value value(Members{
      {"a", Value(Elements{Value::integer(1), Value(Members{}), Value(Elements{})})},
      {"b", Value(Members{{"c", Value(nullptr)}})},
      {"d", Value("x")},
  });
  EXPECT_EQ(to_json(value, Layout::Pretty),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"b\": {\n"
            "    \"c\": null\n"
            "  },\n"
            "  \"d\": \"x\"\n"
            "}\n");
  EXPECT_EQ(to_json(value), R"({"a":[1,{},[]],"b":{"c":null},"d":"x"})");
  // An empty root object stays on one line but still gets the final line feed.
  EXPECT_EQ(to_json(Value(Members{}), Layout::Pretty), "{}\n");
}

}  // namespace
}  // namespace tavrin::core::json
