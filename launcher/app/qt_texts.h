// Qt's own texts in the launcher's interface language: the labels and
// buttons of the dialogs Qt draws itself, such as the screenshot picker's
// file dialog. Qt keeps one catalogue per language in its translations
// folder (on Debian the package qt6-translations-l10n); installed on the
// application, it makes every Qt dialog opened afterwards speak that
// language. Without the catalogue, and for English, Qt's dialogs keep Qt's
// English texts; the launcher's own texts never depend on it.
#pragma once

#include <QByteArray>
#include <QTranslator>
#include <filesystem>
#include <memory>

#include "launcher/i18n/localization.h"

namespace tavrin::launcher::app {

// The file of Qt's catalogue for `language`; empty for English.
std::filesystem::path qt_catalogue_file(i18n::UiLanguage language);

class QtTexts {
 public:
  QtTexts() = default;
  ~QtTexts();
  QtTexts(const QtTexts&) = delete;
  QtTexts& operator=(const QtTexts&) = delete;

  // Reads the catalogue of `language` from disk: off the GUI thread. Empty
  // for English, and when Qt's translations are not there (logged).
  static QByteArray read_catalogue(i18n::UiLanguage language);

  // Whether Qt's texts are those of `language` (English at first).
  bool speaks(i18n::UiLanguage language) const { return language_ == language; }
  // Makes Qt's texts those of `language`, from `catalogue` as read above (an
  // empty one leaves them English). GUI thread.
  void install(i18n::UiLanguage language, QByteArray catalogue);

 private:
  i18n::UiLanguage language_ = i18n::UiLanguage::En;
  QByteArray catalogue_;  // the translator reads from it: kept while installed
  std::unique_ptr<QTranslator> translator_;
};

}  // namespace tavrin::launcher::app
