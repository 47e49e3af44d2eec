/*
 * Checks the choice of UI language, first on literal tag lists, then through the process's real
 * environment, which EnvGuard changes and restores.
 */
#include "launcher/i18n/system_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace tavrin::launcher::i18n {
namespace {

TEST(SystemLanguage, StoredPreferencesMapByPosition) {
  EXPECT_EQ(ui_language_for(core::Language::En), UiLanguage::En);
  EXPECT_EQ(ui_language_for(core::Language::Es), UiLanguage::Es);
  EXPECT_EQ(ui_language_for(core::Language::Fr), UiLanguage::Fr);
}

TEST(SystemLanguage, TheFirstTagThatMapsDecides) {
  EXPECT_EQ(language_for_tags(std::vector<std::string>{"de-DE", "fr-CA", "es-ES"}), UiLanguage::Fr);
  EXPECT_EQ(language_for_tags(std::vector<std::string>{"pt-BR"}), UiLanguage::En);
  EXPECT_EQ(language_for_tags(std::vector<std::string>{}), UiLanguage::En);
}

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // Copied before the change, since setenv may invalidate the pointer from getenv; nullopt keeps
    // "unset" distinct from "set but empty".
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    // Newest first, so a name set twice ends at its original value: LANGUAGE goes back to
    // "de_DE::fr_CA", then to what it held before the test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SystemLanguage, LinuxListsLanguageThenTheLocaleMessagesFollow) {
  EnvGuard env;
  env.set("LANGUAGE", "de_DE::fr_CA");
  // Set but empty, so the search moves on to LC_MESSAGES, which in turn keeps LANG out of the
  // list.
  env.set("LC_ALL", "");
  env.set("LC_MESSAGES", "es_ES.UTF-8");
  env.set("LANG", "en_US.UTF-8");
  EXPECT_EQ(preferred_ui_languages(), (std::vector<std::string>{"de_DE", "fr_CA", "es_ES.UTF-8"}));
  EXPECT_EQ(detect_system_language(), UiLanguage::Fr);

  // LC_ALL is still empty from above, so LANG supplies the only tag.
  env.set("LANGUAGE", nullptr);
  env.set("LC_MESSAGES", nullptr);
  env.set("LANG", "C.UTF-8");
  EXPECT_EQ(detect_system_language(), UiLanguage::En);
}

}  // namespace
}  // namespace tavrin::launcher::i18n
