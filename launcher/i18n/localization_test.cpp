/*
 * Checks the lookup with its fallbacks and logging, the argument values, and the embedded
 * catalogue. The LocalizationTest cases run on a small catalogue built anew for each test, with
 * the events of the build captured apart from those of the lookups, so a test can compare the full
 * list of messages a lookup logs. The EmbeddedCatalogue cases read the real texts and set the
 * process-wide current language.
 */
#include "launcher/i18n/localization.h"

#include <gtest/gtest.h>

#include "launcher/i18n/ui_language_testing.h"
#include "testing/capture_sink.h"

namespace tavrin::launcher::i18n {
namespace {

using Messages = std::vector<std::string>;

// Only this module's events: other code may log meanwhile.
class Log : public tavrin::testing::ScopedCapture {
 public:
  Log() : ScopedCapture(core::LevelFilter::Trace, "tavrin_start::i18n") {}
  Messages messages() const {
    Messages out;
    for (const auto& event : events()) out.push_back(event.message);
    return out;
  }
};

std::string text_field(const tavrin::testing::CapturedEvent& event, std::string_view name) {
  const auto value = event.field(name);
  // std::get throws when the field holds another type than text, so a test fails instead of
  // comparing something else.
  return value ? std::get<std::string>(*value) : "<absent>";
}

// A small catalogue with the cases the real one avoids: gaps, a broken file,
// a duplicate id, and translations that need other arguments.
const CatalogFile test_files[] = {
    {"en", "a.ftl",
     "hello = Hello { $name }\n"
     "only-en = English only\n"
     "needs = Needs { $x }\n"
     "outer = Outer: { $reason }\n"
     "inner = Inner English\n"
     "greeting = { brand } welcomes you\n"
     "brand = Tavrin\n"
     "number = { $n }\n"
     "title-only =\n"
     "    .title = Title\n"},
    {"es", "a.ftl",
     "hello = Hola { $name }\n"
     "needs = Necesita { $x }\n"
     "outer = Exterior: { $reason }\n"
     "title-only = Solo en español\n"},
    {"es", "b.ftl", "hello = Duplicado\nextra = Extra\n"},
    {"fr", "a.ftl", "hello = Bonjour { $other }\nneeds = Besoin de { $y }\n"},
    {"fr", "b.ftl", "parsed = Analysé\nbroken = { $x\n"},
};

class LocalizationTest : public ::testing::Test {
 protected:
  // build_log ends with the constructor, so the events of the build do not show up in a Log that a
  // test opens later.
  LocalizationTest() {
    Log build_log;
    catalogs_ = std::make_unique<Catalogs>(Catalogs::build(test_files));
    build_events_ = build_log.events();
  }

  // A pointer because the default constructor of Catalogs is private, so a plain member could not
  // be filled in the constructor body.
  std::unique_ptr<Catalogs> catalogs_;
  std::vector<tavrin::testing::CapturedEvent> build_events_;
};

TEST_F(LocalizationTest, BrokenFileIsLeftOutWholeAndDuplicatesKeepTheFirst) {
  // The order is that of the languages in build: Spanish logs its duplicate before French logs its
  // broken file.
  ASSERT_EQ(build_events_.size(), 2u);
  EXPECT_EQ(build_events_[0].message, "Duplicate Fluent entries");
  EXPECT_EQ(build_events_[0].level, core::Level::Error);
  EXPECT_EQ(text_field(build_events_[0], "language_code"), "es");
  EXPECT_EQ(text_field(build_events_[0], "area"), "b.ftl");
  EXPECT_NE(text_field(build_events_[0], "errors").find("\"hello\""), std::string::npos);
  EXPECT_EQ(build_events_[1].message, "Invalid Fluent catalog");
  EXPECT_EQ(text_field(build_events_[1], "language_code"), "fr");
  EXPECT_EQ(text_field(build_events_[1], "area"), "b.ftl");
  EXPECT_NE(text_field(build_events_[1], "errors").find("Parse { line: 3"), std::string::npos);

  Log log;
  EXPECT_EQ(catalogs_->translate(UiLanguage::Es, "hello", {{"name", std::string("Ana")}}), "Hola Ana");
  // The rest of a file with a duplicate stays; none of a broken file does.
  EXPECT_EQ(catalogs_->translate(UiLanguage::Es, "extra", {}), "Extra");
  EXPECT_EQ(catalogs_->translate(UiLanguage::Fr, "parsed", {}), "parsed");
  EXPECT_EQ(log.messages(), (Messages{"Missing English Fluent message"}));
}

TEST_F(LocalizationTest, FallsBackToEnglishThenToTheId) {
  struct Row {
    UiLanguage language;
    const char* id;
    FluentArgs args;
    const char* expected;
    Messages logged;
  };
  // Each failed attempt logs its own warning. For French hello without arguments, French lacks
  // $other and English lacks $name, which gives two failures before the id is returned; a message
  // merely absent in French passes to English silently.
  const Row rows[] = {
      {UiLanguage::Es, "only-en", {}, "English only", {}},
      // A message without a value counts as missing.
      {UiLanguage::En, "title-only", {}, "title-only", {"Missing English Fluent message"}},
      {UiLanguage::Es, "title-only", {}, "Solo en español", {}},
      {UiLanguage::Fr, "nowhere", {}, "nowhere", {"Missing English Fluent message"}},
      // French needs an argument the caller did not pass; English does not.
      {UiLanguage::Fr, "needs", {{"x", std::string("a key")}}, "Needs a key", {"Fluent resolution failed"}},
      {UiLanguage::Fr,
       "hello",
       {},
       "hello",
       {"Fluent resolution failed", "Fluent resolution failed", "Missing English Fluent message"}},
      {UiLanguage::En, "hello", {}, "hello", {"Fluent resolution failed", "Missing English Fluent message"}},
      {UiLanguage::En, "greeting", {}, "Tavrin welcomes you", {}},
  };
  for (const auto& row : rows) {
    Log log;
    EXPECT_EQ(catalogs_->translate(row.language, row.id, row.args), row.expected) << row.id;
    EXPECT_EQ(log.messages(), row.logged) << row.id;
  }

  // Repeats one row of the table to look at the event itself: its level, its key and the variable
  // that was missing.
  Log log;
  catalogs_->translate(UiLanguage::Fr, "needs", {{"x", std::string("k")}});
  const auto events = log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, core::Level::Warn);
  EXPECT_EQ(text_field(events[0], "key"), "needs");
  EXPECT_EQ(text_field(events[0], "errors"), "[UnknownVariable(\"y\")]");
}

TEST_F(LocalizationTest, NestedMessagesResolveFirstWithTheirOwnFallbacks) {
  Log log;
  const auto text = LocalizedText("outer").with_message_arg("reason", LocalizedText("inner"));
  // Spanish has no inner, so that part alone comes from English while the sentence around it stays
  // Spanish.
  EXPECT_EQ(catalogs_->resolve(UiLanguage::Es, text), "Exterior: Inner English");
  EXPECT_EQ(catalogs_->resolve(UiLanguage::En, text), "Outer: Inner English");
  EXPECT_EQ(catalogs_->resolve(UiLanguage::Es, LocalizedText()), "");
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(LocalizationTest, NumbersPrintInTheirShortestFormWithoutMarks) {
  struct Row {
    LocalizedText text;
    const char* expected;
  };
  // An argument the message does not use, such as percent, is ignored. The largest 64-bit count
  // prints one higher because it passes through a double, where the nearest value is 2^64.
  const Row rows[] = {
      {LocalizedText("number").with_percent_arg(5).with_u64_arg("n", 5), "5"},
      {LocalizedText("number").with_u32_arg("n", 3), "3"},
      {LocalizedText("number").with_u64_arg("n", 1048576), "1048576"},
      {LocalizedText("number").with_u64_arg("n", 18446744073709551615u), "18446744073709551616"},
      {LocalizedText("number").with_string_arg("n", "x").with_percent_arg(12.5), "x"},
  };
  for (const auto& row : rows) EXPECT_EQ(catalogs_->resolve(UiLanguage::En, row.text), row.expected);

  // 1e21 is written out in full, without an exponent.
  const std::pair<double, const char*> numbers[] = {
      {12.5, "12.5"}, {0.1, "0.1"}, {-2.25, "-2.25"}, {1e21, "1000000000000000000000"}, {3.0, "3"}};
  for (const auto& [value, expected] : numbers) {
    EXPECT_EQ(format_fluent_number({value}), expected);
  }
  // A given number of decimals pads with zeros: 1.5 with two becomes 1.50.
  EXPECT_EQ(format_fluent_number({1.5, 2}), "1.50");
}

TEST_F(LocalizationTest, TheLaterOfTwoArgumentsWithOneNameWins) {
  const auto text = LocalizedText("hello").with_str_arg("name", "first").with_str_arg("name", "second");
  // Both entries stay in the text; the choice of the later one is made when it is resolved.
  ASSERT_EQ(text.args().size(), 2u);
  EXPECT_EQ(catalogs_->resolve(UiLanguage::En, text), "Hello second");
}

TEST(LocalizedText, CopiesOwnTheirArgumentsDeeply) {
  const std::string version = "2026.10.27";
  LocalizedText original = LocalizedText("update-ready")
                               .with_display_arg("version", version)
                               .with_message_arg("reason", LocalizedText("inner").with_u32_arg("count", 2));
  MessageArgs copy = original.args();
  // Replaces the source before the checks, so a copy that shared its arguments would show it.
  original = LocalizedText();
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0].name, "version");
  EXPECT_EQ(*copy[0].value.as_text(), "2026.10.27");
  const LocalizedText* nested = copy[1].value.as_message();
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->id(), "inner");
  EXPECT_EQ(*nested->args().at(0).value.as_number(), 2.0);

  const auto base = LocalizedText("hello");
  // base is a const lvalue, so this takes the copying overload and base stays without arguments.
  const auto extended = base.with_str_arg("name", "x");
  EXPECT_TRUE(base.args().empty());
  EXPECT_EQ(extended, LocalizedText("hello").with_str_arg("name", "x"));
}

TEST(EmbeddedCatalogue, TranslateFollowsTheCurrentLanguage) {
  // Put back at the end, since other tests in the process share the language. The checks between
  // are EXPECTs, which let the test run on to the restoring line after a failure; a failed ASSERT
  // would leave the test's language set.
  const UiLanguage before = current_ui_language();
  set_current_ui_language(UiLanguage::Fr);
  EXPECT_EQ(translate("common-close"), "Fermer");
  EXPECT_EQ(resolve_localized_text(LocalizedText("game-updated").with_str_arg("version", "1.2")),
            "Jeu mis à jour en v1.2");
  set_current_ui_language(UiLanguage::En);
  EXPECT_EQ(translate("common-close"), "Close");
  // No invisible isolation marks around inserted values.
  EXPECT_EQ(resolve_localized_text(LocalizedText("menu-game-version").with_str_arg("version", "2026.10.27")),
            "Game v2026.10.27");
  set_current_ui_language(before);
}

// A service's id or error cannot break the sentence it is put in onto two
// lines, nor reverse the launcher's own words after it.
TEST(EmbeddedCatalogue, InsertedTextStaysOnOneLineInItsOrder) {
  const ScopedUiLanguage english(UiLanguage::En);
  // The right-to-left override U+202E in the id is dropped, the "\r\n" pair becomes one space, and
  // the final "\n" becomes the space at the end of the expected text.
  EXPECT_EQ(resolve_localized_text(LocalizedText("report-not-sent")
                                       .with_str_arg("id", "R-\u202E42")
                                       .with_str_arg("reason", "Try\r\nagain.\n")),
            "Bug report R-42 was not sent. Try again. ");
}

}  // namespace
}  // namespace tavrin::launcher::i18n
