/*
 * Checks the Fluent parser from source text to resource, mostly with tables of short catalogues.
 * Where the tree matters, the tests read the ids, terms and errors of the parse result; where the
 * text of a pattern matters, they go one step further through value_of, which formats it with a
 * bundle. Since value_of drops parse and format errors, the tests that use it check the error list
 * on a parse of their own.
 */
#include "launcher/i18n/fluent_syntax.h"

#include <gtest/gtest.h>

#include "launcher/i18n/fluent_bundle.h"

namespace tavrin::launcher::i18n {
namespace {

// The value of message `id` of `source`, formatted by an English bundle
// that holds it; "<none>" when there is no such value.
std::string value_of(std::string_view source, std::string_view id, const FluentArgs& args = {}) {
  FluentBundle bundle("en");
  bundle.add_resource(parse_fluent_resource(source).resource);
  const FluentMessage* message = bundle.message(id);
  if (message == nullptr || !message->value) return "<none>";
  std::vector<FluentError> errors;
  return bundle.format_pattern(*message->value, args, errors);
}

std::vector<std::string> ids_of(const FluentResource& resource) {
  std::vector<std::string> ids;
  for (const auto& message : resource.messages) ids.push_back(message.id);
  return ids;
}

TEST(FluentSyntax, MultilinePatternsLoseCommonIndentAndKeepBlankLines) {
  struct Row {
    const char* source;
    const char* expected;
  };
  // What a line keeps is its indentation beyond the smallest one: with 8 blanks before b and 4
  // before c, 4 go from both and b keeps 4.
  const Row rows[] = {
      {"m = one line\n", "one line"},
      {"m =\n    Return to the world\n    of Tavrin.\n", "Return to the world\nof Tavrin."},
      // Blank lines inside the pattern stay; blanks on them do not.
      {"m =\n    # Patch notes\n\n    body\n", "# Patch notes\n\nbody"},
      {"m =\n    a\n   \n\n    b\n", "a\n\n\nb"},
      // Only the indentation common to all lines goes.
      {"m =\n    a\n      b\n", "a\n  b"},
      // An inline start does not count for the common indentation.
      {"m = a\n        b\n    c\n", "a\n    b\nc"},
      // Trailing blanks and blank lines at the end are dropped.
      {"m = text   \n\n\n", "text"},
      {"m = a\n    b   \n\nnext = x\n", "a\nb"},
      // Windows line ends read like "\n".
      {"m =\r\n    a\r\n    b\r\n", "a\nb"},
      // Characters that only matter at a line start are text elsewhere.
      {"m = 1 * 2 [x] .y\n", "1 * 2 [x] .y"},
  };
  for (const auto& row : rows) {
    const auto parsed = parse_fluent_resource(row.source);
    EXPECT_TRUE(parsed.errors.empty()) << row.source;
    EXPECT_EQ(value_of(row.source, "m"), row.expected) << row.source;
  }
}

TEST(FluentSyntax, CommentsBindNothing) {
  const auto parsed = parse_fluent_resource(
      "### Resource comment\n"
      "## Group comment\n"
      "##\n"
      "# A comment above a message\n"
      "a = A\n"
      "#\n"
      "b = B\n");
  EXPECT_TRUE(parsed.errors.empty());
  EXPECT_EQ(ids_of(parsed.resource), (std::vector<std::string>{"a", "b"}));
}

TEST(FluentSyntax, JunkIsSkippedWithItsErrorAndTheRestStands) {
  struct Row {
    const char* source;
    std::vector<std::string> ids;
    std::size_t error_line;
  };
  const Row rows[] = {
      {"a = A\nbroken\nb = B\n", {"a", "b"}, 2},           {"a = A\n1st = x\nb = B\n", {"a", "b"}, 2},
      {"a = A\nb = { $x\nc = C\n", {"a", "c"}, 3},  // found where the "}" is missing
      {"a = A\nb = text } more\nc = C\n", {"a", "c"}, 2},  {"#no blank after hash\na = A\n", {"a"}, 1},
      {"a = A\nempty =\nb = B\n", {"a", "b"}, 2},          {"a = \"{ \"unterminated }\nb = B\n", {"b"}, 1},
      {"a = { $x ->\n   [one] One\n}\nb = B\n", {"b"}, 3},  // no default variant
  };
  for (const auto& row : rows) {
    const auto parsed = parse_fluent_resource(row.source);
    EXPECT_EQ(ids_of(parsed.resource), row.ids) << row.source;
    ASSERT_EQ(parsed.errors.size(), 1u) << row.source;
    const auto* error = parsed.errors[0].get<FluentError::Parse>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->line, row.error_line) << row.source;
  }
}

TEST(FluentSyntax, ReportsLineAndColumnOfTheFailure) {
  const auto parsed = parse_fluent_resource("ok = fine\nbad = { 1 + }\n");
  ASSERT_EQ(parsed.errors.size(), 1u);
  // In "bad = { 1 + }" the number ends at column 9, and the + at column 11 stands where the
  // placeable should close.
  EXPECT_EQ(parsed.errors[0].text(), "syntax error at line 2 column 11: expected \"}\"");
}

TEST(FluentSyntax, SelectExpressionParsesWithoutHarmingTheFile) {
  const char* source =
      "before = Before\n"
      "files = { $count ->\n"
      "    [0] No files\n"
      "    [one] One file\n"
      "   *[other] { $count } files\n"
      "       on two lines\n"
      "}\n"
      "after = After\n";
  const auto parsed = parse_fluent_resource(source);
  ASSERT_TRUE(parsed.errors.empty());
  EXPECT_EQ(ids_of(parsed.resource), (std::vector<std::string>{"before", "files", "after"}));
  EXPECT_EQ(value_of(source, "after"), "After");

  struct Row {
    FluentArgs args;
    const char* expected;
  };
  // 0 picks the exact key [0]; 1 has no number key and picks [one] as its English plural category;
  // 7 falls to the default. A text argument is compared with the key's name instead, so "one"
  // matches and "many" takes the default.
  const Row rows[] = {
      {{{"count", FluentNumber{0}}}, "No files"},
      {{{"count", FluentNumber{1}}}, "One file"},
      {{{"count", FluentNumber{7}}}, "7 files\non two lines"},
      {{{"count", std::string("one")}}, "One file"},
      {{{"count", std::string("many")}}, "many files\non two lines"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(value_of(source, "files", row.args), row.expected);
  }
}

TEST(FluentSyntax, ParsesTermsAttributesLiteralsAndCalls) {
  const char* source =
      "-brand = Tavrin\n"
      "    .gender = neuter\n"
      "login =\n"
      "    .placeholder = Your e-mail\n"
      "lit = { \"a\\\"b\\u00E9\\U01F600\" } { -3.50 } { -brand(case: \"x\", n: 2) }\n"
      "call = { NUMBER($n, style: \"percent\") }\n"
      "nested = { { $x } }\n";
  const auto parsed = parse_fluent_resource(source);
  // The message after << is evaluated only when the assertion fails, so errors[0] is not read from
  // an empty list.
  ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0].text();
  ASSERT_EQ(parsed.resource.terms.size(), 1u);
  EXPECT_EQ(parsed.resource.terms[0].id, "brand");
  EXPECT_EQ(parsed.resource.terms[0].attributes.at(0).id, "gender");
  EXPECT_EQ(ids_of(parsed.resource), (std::vector<std::string>{"login", "lit", "call", "nested"}));
  EXPECT_FALSE(parsed.resource.messages[0].value.has_value());
  // The escapes decode to a quote, an accented e and an emoji, -3.50 keeps its two written
  // decimals, and the arguments given to -brand change nothing because the term uses none. The
  // messages call and nested are checked for parsing alone.
  EXPECT_EQ(value_of(source, "lit"), "a\"b\u00E9\U0001F600 -3.50 Tavrin");
}

TEST(FluentSyntax, DeepNestingIsRefusedNotFollowed) {
  std::string calls;
  for (int i = 0; i < 2000; ++i) calls += "A(";
  // The first source has matched braces, so its depth is the sole reason to refuse it. The second
  // is not closed and would fail anyway; it shows that 2000 nested calls end in an error, not in
  // an exhausted stack.
  const std::string sources[] = {
      "deep = " + std::string(10000, '{') + "$x" + std::string(10000, '}') + "\nok = fine\n",
      "deep = {" + calls + "\nok = fine\n",
  };
  for (const auto& source : sources) {
    const auto parsed = parse_fluent_resource(source);
    EXPECT_EQ(ids_of(parsed.resource), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(parsed.errors.size(), 1u);
  }
}

TEST(FluentSyntax, EveryErrorPositionLiesInsideTheFile) {
  const struct {
    std::string source;
    std::vector<std::string> errors;
  } rows[] = {
      {"\xFF\xFF\nok = fine\n", {"syntax error at line 1 column 1: expected an entry start"}},
      {"a = {\nb = fine\nc = {\n\nd = }\n",
       {"syntax error at line 2 column 3: expected \"}\"", "syntax error at line 5 column 3: expected \"}\"",
        "syntax error at line 5 column 5: unbalanced \"}\" in text"}},
  };
  for (const auto& row : rows) {
    const auto parsed = parse_fluent_resource(row.source);
    std::vector<std::string> texts;
    for (const auto& error : parsed.errors) texts.push_back(error.text());
    EXPECT_EQ(texts, row.errors) << row.source;
  }
}

}  // namespace
}  // namespace tavrin::launcher::i18n
