#include "core/selfupdate/text_case.h"

#include <gtest/gtest.h>

namespace tavrin::core::selfupdate {
namespace {

TEST(ToLowerCase, MapsEveryScriptAndKeepsWhatIsNotUtf8) {
  const struct {
    const char* text;
    const char* lower;
  } cases[] = {
      {"Self-Update.PENDING", "self-update.pending"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                // ÉTÉ
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ becomes i + combining dot
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},  // ΣΑΣ, without the final-sigma rule
      {"\xD0\x96", "\xD0\xB6"},                                  // Ж
      {"\xC4\x80\xC4\x81", "\xC4\x81\xC4\x81"},                  // Āā: a range that steps by 2
      {"\xE2\x84\xAA", "k"},                                     // Kelvin sign
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret, four bytes
      {"A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},  // broken sequences stay
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_case(c.text), c.lower) << c.text;
}

TEST(ReleasePathKey, JoinsTheNamesInLowerCase) {
  const struct {
    const char* path;
    const char* key;
  } cases[] = {
      {"Bin/App.EXE", "bin/app.exe"},
      {"A//b\\C", "a/b/c"},
      {"a/./b/c/", "a/b/c"},
      {"/\\./", ""},
      {"Data/\xC3\x89t\xC3\xA9.pak", "data/\xC3\xA9t\xC3\xA9.pak"},  // Été: not only ASCII letters
      {"..", ".."},                                                  // kept: the path rules refuse it
  };
  for (const auto& c : cases) EXPECT_EQ(release_path_key(c.path), c.key) << c.path;
}

}  // namespace
}  // namespace tavrin::core::selfupdate
