/*
 * Turns an ordered list of locale tags into one UI language, passing over tags that
 * core::language_for_locale does not map.
 */
#include "launcher/i18n/system_language.h"

namespace tavrin::launcher::i18n {

UiLanguage language_for_tags(std::span<const std::string> tags) {
  for (const std::string& tag : tags) {
    if (auto language = core::language_for_locale(tag)) return ui_language_for(*language);
  }
  return UiLanguage::En;
}

UiLanguage detect_system_language() { return language_for_tags(preferred_ui_languages()); }

}  // namespace tavrin::launcher::i18n
