/*
 * Checks the embedded Fluent catalogue from two sides. Its structure is compared with the expected
 * row order, the source files on disk and, through summarise_catalogue(), the ids and variables of
 * each language against English. Its messages are then translated through a Catalogs object, with
 * sample arguments for the whole catalogue and with exact texts for a few messages whose line
 * breaks, spaces or numbers matter.
 */
#include "launcher/i18n/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/i18n/catalog_test_support.h"
#include "launcher/i18n/localization.h"
#include "testing/capture_sink.h"

namespace tavrin::launcher::i18n {
namespace {

// The text with every argument of the message set to a sample value.
FluentArgs sample_args(const ArgNames& names) {
  FluentArgs args;
  // The argument "reason" gets the value "<reason>", a marker that is easy to find in the
  // translated text.
  for (const auto& name : names) args.emplace_back(name, "<" + name + ">");
  return args;
}

TEST(Catalogue, HasFortyTwoRowsInLanguageThenFileOrder) {
  const auto files = embedded_catalog_files();
  // Fatal, because a longer list would index past the end of `codes` in the loop below.
  ASSERT_EQ(files.size(), 42u);
  const std::string_view codes[] = {"en", "es", "fr"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Each language fills 14 rows in a block. Row 15 gives 15 / 14 = 1 and 15 % 14 = 1, so it has
    // to be "es" and "common.ftl".
    EXPECT_EQ(files[i].code, codes[i / 14]) << i;
    EXPECT_EQ(files[i].name, catalog_file_names[i % 14]) << i;
  }
}

TEST(Catalogue, CarriesTheSourceFilesByteForByte) {
  const char* source_dir = std::getenv("TAVRIN_SOURCE_DIR");
  if (source_dir == nullptr) GTEST_SKIP() << "TAVRIN_SOURCE_DIR is not set";
  for (const CatalogFile& file : embedded_catalog_files()) {
    const auto path = std::filesystem::path(source_dir) / "resources" / "locales" / file.code / file.name;
    // Binary mode keeps line endings from being converted on reading, which would hide or invent a
    // difference.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), file.text) << path;
  }
}

TEST(Catalogue, LanguagesAgreeOnFilesIdsAndArguments) {
  const std::map<std::string, std::size_t> expected_counts = {
      {"account.ftl", 35}, {"common.ftl", 3},    {"errors.ftl", 67}, {"game.ftl", 76},    {"graphics.ftl", 8},
      {"header.ftl", 5},   {"hero.ftl", 3},      {"menu.ftl", 17},   {"news.ftl", 10},    {"report.ftl", 34},
      {"servers.ftl", 12}, {"settings.ftl", 33}, {"update.ftl", 23}, {"windows.ftl", 17},
  };
  const auto catalogue = summarise_catalogue();
  const auto& english = catalogue.at("en");
  std::size_t total = 0;
  std::set<std::string> all_ids;
  for (const auto& [name, count] : expected_counts) {
    EXPECT_EQ(english.at(name).ids.size(), count) << name;
    total += english.at(name).ids.size();
    all_ids.insert(english.at(name).ids.begin(), english.at(name).ids.end());
  }
  EXPECT_EQ(total, 343u);
  // The set merges the ids of all files, so it is as large as the sum above only if no id is
  // shared by two files or repeated in one.
  EXPECT_EQ(all_ids.size(), 343u) << "an id occurs twice";

  for (const char* code : {"es", "fr"}) {
    const auto& translation = catalogue.at(code);
    for (const auto& [name, summary] : english) {
      // The ids are vectors in file order, so a translation has to keep the English order of
      // messages as well as the ids themselves.
      EXPECT_EQ(translation.at(name).ids, summary.ids) << code << "/" << name;
      for (const auto& [id, arguments] : summary.arguments) {
        const auto it = translation.at(name).arguments.find(id);
        if (it == translation.at(name).arguments.end()) continue;  // reported above
        EXPECT_EQ(it->second, arguments) << code << "/" << id;
      }
    }
  }
}

TEST(Catalogue, EveryMessageResolvesInEveryLanguageWithItsArguments) {
  // The capture has to start before the catalogue is built, so that the check for an empty log at
  // the end covers building as well as translating.
  const tavrin::testing::ScopedCapture log(core::LevelFilter::Trace, "tavrin_start::i18n");
  const Catalogs catalogs = Catalogs::build(embedded_catalog_files());
  const auto english = summarise_catalogue().at("en");
  for (UiLanguage language : ui_languages) {
    for (const auto& [name, summary] : english) {
      for (const auto& [id, arguments] : summary.arguments) {
        const std::string text = catalogs.translate(language, id, sample_args(arguments));
        // A text equal to the message's id counts as not resolved.
        EXPECT_NE(text, id) << language_code(language) << "/" << id;
        for (const auto& argument : arguments) {
          // A translation that drops a variable, or uses it only to select a variant, fails here
          // because its marker is not in the text.
          EXPECT_NE(text.find("<" + argument + ">"), std::string::npos)
              << language_code(language) << "/" << id;
        }
      }
    }
  }
  EXPECT_TRUE(log.events().empty());
}

TEST(Catalogue, MultilineAndPlainMessagesComeOutAsWritten) {
  const Catalogs catalogs = Catalogs::build(embedded_catalog_files());
  EXPECT_EQ(catalogs.translate(UiLanguage::En, "hero-headline", {}), "Return to the world\nof Tavrin.");
  EXPECT_EQ(
      catalogs.translate(UiLanguage::En, "news-patch-notes-failed", {{"reason", std::string("Offline")}}),
      "# Patch notes\n\nOffline");
  for (UiLanguage language : ui_languages) {
    const std::string headline = catalogs.translate(language, "hero-headline", {});
    // The wording differs between languages, so only the layout is checked: one line break in the
    // headline, and a heading mark, a blank line and the reason in the notes.
    EXPECT_EQ(std::count(headline.begin(), headline.end(), '\n'), 1) << headline;
    const std::string notes =
        catalogs.translate(language, "news-patch-notes-failed", {{"reason", std::string("R")}});
    EXPECT_EQ(notes.substr(0, 2), "# ");
    EXPECT_EQ(notes.substr(notes.size() - 3), "\n\nR");
    // An argument's value is plain text: braces inside it are not read as Fluent syntax, and its
    // outer spaces stay.
    EXPECT_EQ(catalogs.translate(language, "common-plain", {{"text", std::string(" { odd } ")}}),
              " { odd } ");
  }
  EXPECT_EQ(catalogs.translate(UiLanguage::En, "account-running-marker", {{"running", FluentNumber{2}}}),
            "\u25CF 2 running");
  EXPECT_EQ(catalogs.translate(UiLanguage::En, "error-install-key-changed", {}),
            "Release key changed \u2014 reinstall from tavrin.game");
}

}  // namespace
}  // namespace tavrin::launcher::i18n
