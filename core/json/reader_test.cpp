/*
 * Feeds short JSON texts through from_json and checks the exact value or the exact error text that
 * comes back, line and column included. The table tests go through outcome(), which folds success
 * and failure into one string, so accepted and refused inputs can share a table. Skipping and
 * rewinding are tested on a Reader driven by hand, where the order of calls matters:
 * begin_array(), next_element(), the read, then finish(). Messages are compared whole, so a change
 * to the reader's wording or to a reported position needs a matching change here.
 */
#include "core/json/reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json/record.h"

namespace tavrin::core::json {
namespace {

// The value's text when it reads, else the error's full text.
template <typename T>
std::string outcome(std::string_view text) {
  auto value = from_json<T>(text);
  if (!value) return value.error().text();
  if constexpr (std::is_same_v<T, Value>) {
    // A Value keeps each number as written, so writing it back shows what was read without any
    // rounding.
    return to_json(*value);
  } else {
    // Integers print exactly. Doubles are compared as numbers in a test of their own and do not
    // come through here.
    return std::to_string(*value);
  }
}

// With one byte per bracket, the bracket that opens level n stands at column n, so the limit tests
// can read the expected column off the depth.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Both views point at string literals, which live as long as the program, so the tables own no
// text.
struct Case {
  std::string_view input;
  std::string_view expected;
};

// Running out of text and a wrong byte are told apart: "tru" is reported at column 4, just past
// the end, but "trve" at column 1, where the literal starts. Number errors also point at the start
// of the number, so "[-]" gives column 2.
TEST(JsonReader, RefusesMalformedTextWithItsPosition) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"  \n ", "EOF while parsing a value at line 2 column 2"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 7"},
      {R"({"a")", "EOF while parsing an object at line 1 column 5"},
      {"[1,2", "EOF while parsing a list at line 1 column 5"},
      {R"("abc)", "EOF while parsing a string at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"trve", "invalid literal at line 1 column 1"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"01", "invalid number at line 1 column 1"},
      {"[-]", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 1"},
      {"1e+", "invalid number at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"a":1} x)", "trailing characters at line 1 column 9"},
      {"{}\n\n  ]", "trailing characters at line 3 column 3"},
      {"{\n  \"a\": [1,\n  2,,3]}", "expected value at line 3 column 5"},
      // Columns count bytes: the key holds a two-byte character.
      {"{\"\xC3\xA9\":1 2}", "expected `,` or `}` at line 1 column 9"},
  };
  for (const Case& c : cases) {
    // EXPECT lets the loop go on after a mismatch, and the streamed input tells which row failed,
    // since the rows share this one line.
    EXPECT_EQ(outcome<Value>(c.input), c.expected) << c.input;
  }
}

// A bad escape is reported at its backslash, not at the wrong digit inside it. A high surrogate
// cut off by the end of the text counts as EOF, not as a lone surrogate. In the last row the
// escape fills columns 2 to 7, so the bad byte is at column 8 of the input, although decoding has
// by then shortened the text before it.
TEST(JsonReader, RefusesBrokenStringsAtTheOffendingByte) {
  const Case cases[] = {
      {R"("a\qb")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 2"},
      {R"("\ud800")", "lone surrogate in hex escape at line 1 column 2"},
      {R"("\udc00")", "lone surrogate in hex escape at line 1 column 2"},
      {R"("x\ud800\u0041")", "lone surrogate in hex escape at line 1 column 3"},
      {R"("\ud800)", "EOF while parsing a string at line 1 column 8"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"ab\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 4"},        // overlong '/'
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},      // encoded surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},  // above U+10FFFF
      {"\"\xE2\x82\"", "invalid UTF-8 in string at line 1 column 2"},          // cut short
      {"\"\\u00e9\xE2\x82\"", "invalid UTF-8 in string at line 1 column 8"},   // after an escape
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome<Value>(c.input), c.expected) << c.input;
  }
}

TEST(JsonReader, DecodesEscapesAndKeepsUtf8) {
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("caf\u00e9")", "caf\xC3\xA9"},
      {R"("\u20AC")", "\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {R"("a\u0000b")", std::string_view("a\0b", 3)},
  };
  for (const Case& c : cases) {
    auto text = from_json<std::string>(c.input);
    // ASSERT, because the next line dereferences the result. The first failure therefore ends the
    // test and leaves the later rows unchecked.
    ASSERT_TRUE(text) << c.input << ": " << text.error().text();
    EXPECT_EQ(*text, c.expected) << c.input;
  }
}

// Lets a table row choose at run time which instantiation of outcome() reads it.
enum class IntegerType { U64, U32, I64 };

// The refused values sit one past each limit. 18446744073709551616 does not fit a 64-bit magnitude
// at all, while 9223372036854775808 does and must be refused by the i64 range instead. Its
// negative is still valid, as the signed range reaches one further below zero.
TEST(JsonReader, ReadsIntegersExactlyAndRefusesEverythingElse) {
  const struct {
    IntegerType type;
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {IntegerType::U64, "18446744073709551615", "18446744073709551615"},
      {IntegerType::U64, "0", "0"},
      {IntegerType::U64, "-0", "0"},
      {IntegerType::U64, "18446744073709551616",
       "invalid value: integer out of range, expected u64 at line 1 column 1"},
      {IntegerType::U64, "99999999999999999999999",
       "invalid value: integer out of range, expected u64 at line 1 column 1"},
      {IntegerType::U64, "-1", "invalid value: negative integer, expected u64 at line 1 column 1"},
      {IntegerType::U64, " 1.0", "invalid type: floating point, expected u64 at line 1 column 2"},
      {IntegerType::U64, "1e9", "invalid type: floating point, expected u64 at line 1 column 1"},
      {IntegerType::U64, "\"1\"", "invalid type: string, expected u64 at line 1 column 1"},
      {IntegerType::U64, "null", "invalid type: null, expected u64 at line 1 column 1"},
      {IntegerType::U64, "007", "invalid number at line 1 column 1"},
      {IntegerType::U32, "4294967295", "4294967295"},
      {IntegerType::U32, "4294967296",
       "invalid value: integer out of range, expected u32 at line 1 column 1"},
      {IntegerType::I64, "9223372036854775807", "9223372036854775807"},
      {IntegerType::I64, "-9223372036854775808", "-9223372036854775808"},
      {IntegerType::I64, "9223372036854775808",
       "invalid value: integer out of range, expected i64 at line 1 column 1"},
      {IntegerType::I64, "-9223372036854775809",
       "invalid value: integer out of range, expected i64 at line 1 column 1"},
      {IntegerType::I64, "-1", "-1"},
      {IntegerType::I64, "1.7e9", "invalid type: floating point, expected i64 at line 1 column 1"},
      {IntegerType::I64, "true", "invalid type: boolean, expected i64 at line 1 column 1"},
  };
  for (const auto& c : cases) {
    std::string result = c.type == IntegerType::U64   ? outcome<std::uint64_t>(c.input)
                         : c.type == IntegerType::U32 ? outcome<std::uint32_t>(c.input)
                                                      : outcome<std::int64_t>(c.input);
    EXPECT_EQ(result, c.expected) << c.input;
  }
}

TEST(JsonReader, ReadsDoublesFromAnyNumber) {
  // Exact comparison is sound here, since 1.5, -2500 and 7 have exact binary forms.
  EXPECT_EQ(from_json<double>("1.5").value(), 1.5);
  EXPECT_EQ(from_json<double>("-2.5e3").value(), -2500.0);
  EXPECT_EQ(from_json<double>("7").value(), 7.0);
  // The largest finite double is about 1.8e308, so 1e400 must be refused rather than become
  // infinity.
  EXPECT_EQ(from_json<double>("1e400").error().text(),
            "invalid value: number out of range, expected f64 at line 1 column 1");
  EXPECT_EQ(from_json<double>("\"1\"").error().text(),
            "invalid type: string, expected f64 at line 1 column 1");
}

TEST(JsonReader, NestingStopsAt128Levels) {
  EXPECT_EQ(outcome<Value>(nested_arrays(128)), nested_arrays(128));
  EXPECT_EQ(outcome<Value>(nested_arrays(129)), "recursion limit exceeded at line 1 column 129");

  std::string objects;
  for (int i = 0; i < 129; ++i) objects += R"({"a":)";
  objects += "1" + std::string(129, '}');
  // Each opening {"a": takes 5 bytes, so the brace of level 129 is at column 128 * 5 + 1 = 641.
  EXPECT_EQ(outcome<Value>(objects), "recursion limit exceeded at line 1 column 641");

  // Skipping a value checks the limit as reading does.
  const std::string deep = nested_arrays(129);
  // The reader only views its text, so the string needs a name that outlives it.
  Reader skipper(deep);
  EXPECT_EQ(skipper.skip_value().error().text(), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonValue, KeepsMemberOrderAndNumbersAsWritten) {
  const std::string_view text =
      R"({"z":1,"a":[true,null,"x",1.50,-0.0e-7,18446744073709551616123],"m":{},"e":[]})";
  auto value = from_json<Value>(text);
  ASSERT_TRUE(value) << value.error().text();
  // The input has no white space between tokens, so it can be compared with the written form byte
  // by byte.
  EXPECT_EQ(to_json(*value), text);
  ASSERT_NE(value->find("a"), nullptr);
  EXPECT_EQ(value->find("a")->array()->at(3).number()->literal, "1.50");
  EXPECT_EQ(value->find("missing"), nullptr);
}

TEST(JsonValue, RefusesRepeatedKeysAtTheSecondKey) {
  // The second "c" opens at column 19. The outer object has no repeat, so keys are compared within
  // one object only.
  EXPECT_EQ(outcome<Value>(R"({"a":1,"b":{"c":1,"c":2}})"), "duplicate field `c` at line 1 column 19");

  // Large objects are checked through a set; the answer is the same.
  std::string many = "{";
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Taken before the repeated key is appended: its opening quote will be the next byte, and
  // columns count from 1.
  const std::size_t repeat_column = many.size() + 1;
  many += R"("k3":0})";
  EXPECT_EQ(outcome<Value>(many), "duplicate field `k3` at line 1 column " + std::to_string(repeat_column));
}

TEST(JsonReader, RewindUndoesAReadThatFailedHalfway) {
  // 127 levels inside the outer array: exactly the limit.
  const std::string text = "[" + nested_arrays(127) + "]";
  Reader in(text);
  ASSERT_TRUE(in.begin_array());
  ASSERT_TRUE(in.next_element().value());
  // The mark holds depth 1, with the outer array open and its element not yet read.
  const Reader::Mark start = in.mark();
  std::vector<std::vector<std::string>> texts;
  EXPECT_FALSE(read(in, texts));  // fails two levels down
  in.rewind(start);
  // Read again from the mark, the value still fits the limit.
  Value value;
  // Depends on the depth being restored: 1 + 127 levels is exactly 128. Counting on from the
  // levels the failed read had opened would pass the limit.
  ASSERT_TRUE(read(in, value)) << text;
  // Getting false here also consumes the outer closing bracket, without which finish() would find
  // trailing characters.
  EXPECT_FALSE(in.next_element().value());
  EXPECT_TRUE(in.finish());
}

TEST(JsonReader, TrailingLineEndIsWhiteSpace) {
  EXPECT_TRUE(from_json<Value>("{\"a\":1}\r\n"));
  EXPECT_TRUE(from_json<Value>(" \t[1]\n"));
}

}  // namespace
}  // namespace tavrin::core::json
