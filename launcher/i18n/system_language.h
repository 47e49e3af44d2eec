// The operating system's preferred UI language, as one of ours.
//
// The operating system gives the player's preferred languages as locale tags,
// best first; the first tag whose language is English, Spanish or French
// decides, and English serves when none does.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/i18n/localization.h"

namespace tavrin::launcher::i18n {

// The first tag that core::language_for_locale maps, else English.
UiLanguage language_for_tags(std::span<const std::string> tags);

// The player's preferred UI languages, best first. On Linux: the entries of
// LANGUAGE (separated by ":"), then the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty (the locale that messages follow).
std::vector<std::string> preferred_ui_languages();

// language_for_tags(preferred_ui_languages()).
UiLanguage detect_system_language();

}  // namespace tavrin::launcher::i18n
