#include "launcher/i18n/system_language.h"

namespace tavrin::launcher::i18n {

std::optional<UiLanguage> ui_language_for_locale(std::string_view tag) {
  const std::string_view primary = tag.substr(0, tag.find_first_of("-_."));
  if (primary.size() != 2) return std::nullopt;
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const std::string code{lower(primary[0]), lower(primary[1])};
  for (UiLanguage language : ui_languages) {
    if (language_code(language) == code) return language;
  }
  return std::nullopt;
}

UiLanguage language_for_tags(std::span<const std::string> tags) {
  for (const std::string& tag : tags) {
    if (auto language = ui_language_for_locale(tag)) return *language;
  }
  return UiLanguage::En;
}

UiLanguage detect_system_language() { return language_for_tags(preferred_ui_languages()); }

}  // namespace tavrin::launcher::i18n
