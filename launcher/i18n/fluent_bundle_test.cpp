/*
 * Loads one small English catalogue into a bundle and checks what its messages format to and which
 * errors they report. The fixture parses and binds the shared source anew for each test. Its
 * helper looks up a message by id, formats its value and turns the errors into their debug
 * strings, so a test can compare text and errors as plain strings.
 */
#include "launcher/i18n/fluent_bundle.h"

#include <gtest/gtest.h>

namespace tavrin::launcher::i18n {
namespace {

// This text must parse without a syntax error, as the fixture checks. The unknown references, the
// loop and the call are well-formed and fail only when a message is formatted.
constexpr std::string_view source =
    "brand = Tavrin\n"
    "welcome = Welcome to { brand }, { $name }\n"
    "title-only =\n"
    "    .title = Only a title\n"
    "uses-title = { title-only.title }\n"
    "uses-value = { title-only }\n"
    "missing-attr = { brand.nope }\n"
    "missing-message = { nowhere }\n"
    "missing-term = { -nowhere }\n"
    "call = { NUMBER($n) }\n"
    "loop-a = { loop-b }\n"
    "loop-b = { loop-a }\n"
    "-game = { $case ->\n"
    "    [of] of Tavrin\n"
    "   *[plain] Tavrin\n"
    "}\n"
    "    .short = T\n"
    "term-plain = Play { -game }\n"
    "term-args = The world { -game(case: \"of\") }\n"
    "term-attr = { -game.short ->\n"
    "    [T] Short\n"
    "   *[other] Long\n"
    "}\n"
    "lol0 = ha\n"
    "lol1 = { lol0 }{ lol0 }{ lol0 }{ lol0 }{ lol0 }{ lol0 }{ lol0 }{ lol0 }{ lol0 }{ lol0 }\n"
    "lol2 = { lol1 }{ lol1 }{ lol1 }{ lol1 }{ lol1 }{ lol1 }{ lol1 }{ lol1 }{ lol1 }{ lol1 }\n"
    "lol3 = { lol2 }{ lol2 }{ lol2 }{ lol2 }{ lol2 }{ lol2 }{ lol2 }{ lol2 }{ lol2 }{ lol2 }\n";

class FluentBundleTest : public ::testing::Test {
 protected:
  FluentBundleTest() : bundle_("en") {
    auto parsed = parse_fluent_resource(source);
    // The streamed operand is evaluated only when the check fails, so errors[0] is not read from
    // an empty list.
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors[0].text();
    EXPECT_TRUE(bundle_.add_resource(std::move(parsed.resource)).empty());
  }

  // The formatted value and the debug forms of the errors it reported.
  std::pair<std::string, std::vector<std::string>> format(std::string_view id, const FluentArgs& args = {}) {
    std::vector<FluentError> errors;
    const FluentMessage* message = bundle_.message(id);
    // The id must name a message with a value of its own, since both are dereferenced below.
    EXPECT_TRUE(message && message->value) << id;
    std::string text = bundle_.format_pattern(*message->value, args, errors);
    std::vector<std::string> debug;
    for (const auto& error : errors) debug.push_back(error.debug());
    return {text, debug};
  }

  FluentBundle bundle_;
};

using Errors = std::vector<std::string>;

TEST_F(FluentBundleTest, ResolvesReferencesAndReportsWhatItCannot) {
  struct Row {
    const char* id;
    FluentArgs args;
    const char* text;
    Errors errors;
  };
  // Each row fixes the text and the errors together. The loop row expects a single Cyclic error
  // although two messages take part in the loop.
  const Row rows[] = {
      {"welcome", {{"name", std::string("Ann")}}, "Welcome to Tavrin, Ann", {}},
      {"welcome", {}, "Welcome to Tavrin, {$name}", {"UnknownVariable(\"name\")"}},
      {"uses-title", {}, "Only a title", {}},
      {"uses-value", {}, "{title-only}", {"NoValue(\"title-only\")"}},
      {"missing-attr", {}, "{brand.nope}", {"UnknownAttribute { id: \"brand\", attribute: \"nope\" }"}},
      {"missing-message", {}, "{nowhere}", {"UnknownMessage(\"nowhere\")"}},
      {"missing-term", {}, "{-nowhere}", {"UnknownTerm(\"nowhere\")"}},
      {"call", {{"n", FluentNumber{2}}}, "{NUMBER()}", {"UnknownFunction(\"NUMBER\")"}},
      {"loop-a", {}, "{???}", {"Cyclic"}},
      // A term sees only its own arguments; one not passed picks the default.
      {"term-plain", {{"case", std::string("of")}}, "Play Tavrin", {}},
      {"term-args", {}, "The world of Tavrin", {}},
      {"term-attr", {}, "Short", {}},
  };
  for (const auto& row : rows) {
    const auto [text, errors] = format(row.id, row.args);
    EXPECT_EQ(text, row.text) << row.id;
    EXPECT_EQ(errors, row.errors) << row.id;
  }
}

TEST_F(FluentBundleTest, AReferenceBombStopsAtThePlaceableLimit) {
  // Each level repeats the one below ten times: lol1 is 20 bytes, lol2 is 200, and lol3 would be
  // 2000 if it were fully expanded.
  const auto [text, errors] = format("lol3");
  EXPECT_LE(text.size(), 200u);
  EXPECT_EQ(errors, Errors{"TooManyPlaceables"});
}

TEST_F(FluentBundleTest, AnIdBoundTwiceKeepsItsFirstValue) {
  auto parsed = parse_fluent_resource("brand = Other\n-game = Other\nfresh = New\n");
  // Two of the three entries collide. The third is still bound, so a collision does not turn away
  // the rest of the resource.
  const auto errors = bundle_.add_resource(std::move(parsed.resource));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].debug(), "Overriding { kind: \"message\", id: \"brand\" }");
  EXPECT_EQ(errors[1].debug(), "Overriding { kind: \"term\", id: \"game\" }");
  EXPECT_EQ(format("welcome", {{"name", std::string("x")}}).first, "Welcome to Tavrin, x");
  EXPECT_EQ(format("fresh").first, "New");
}

}  // namespace
}  // namespace tavrin::launcher::i18n
