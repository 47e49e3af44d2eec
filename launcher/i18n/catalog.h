// The Fluent catalogue that the launcher carries inside itself: 14 files for
// each of English, Spanish and French, compiled in byte for byte at build
// time from resources/locales/<code>/<file>. Nothing is read from disk.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace tavrin::launcher::i18n {

struct CatalogFile {
  std::string_view code;  // "en", "es" or "fr"
  std::string_view name;  // e.g. "account.ftl"
  std::string_view text;  // the Fluent source, UTF-8
};

// The file names of each language, in row order within the language.
inline constexpr std::array<std::string_view, 14> catalog_file_names = {
    "account.ftl", "common.ftl", "errors.ftl", "game.ftl",    "graphics.ftl", "header.ftl", "hero.ftl",
    "menu.ftl",    "news.ftl",   "report.ftl", "servers.ftl", "settings.ftl", "update.ftl", "windows.ftl",
};

// 42 rows: the English files, then the Spanish, then the French, each
// language in the order of catalog_file_names.
std::span<const CatalogFile> embedded_catalog_files();

}  // namespace tavrin::launcher::i18n
