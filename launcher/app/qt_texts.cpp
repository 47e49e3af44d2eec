/*
 * Gives Qt's own dialogs the interface language in two steps: read_catalogue does the disk work
 * and returns bytes, and install hands those bytes to a translator registered with the
 * application. An empty array stands for English as well as for a catalogue that could not be
 * read, so install treats both alike.
 */
#include "launcher/app/qt_texts.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>

#include "core/events/events.h"

namespace tavrin::launcher::app {

// A catalogue is some hundred KiB; anything far larger is not one.
constexpr qint64 max_catalogue_bytes = 8 * 1024 * 1024;

std::filesystem::path qt_catalogue_file(i18n::UiLanguage language) {
  if (language == i18n::UiLanguage::En) return {};
  // The base module holds the dialogs' texts; the qt_<code> file only
  // names its parts and cannot be read from memory.
  const QString file = QStringLiteral("qtbase_%1.qm").arg(QLatin1String(i18n::language_code(language)));
  return std::filesystem::path(QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()) /
         file.toStdString();
}

QByteArray QtTexts::read_catalogue(i18n::UiLanguage language) {
  const std::filesystem::path path = qt_catalogue_file(language);
  if (path.empty()) return {};
  QFile file(QString::fromStdString(path.string()));
  // A missing file has size 0 and passes the limit, but then fails to open. An empty file opens
  // and yields no bytes, so both reach the warning below.
  if (file.size() <= max_catalogue_bytes && file.open(QIODevice::ReadOnly)) {
    QByteArray catalogue = file.readAll();
    if (!catalogue.isEmpty()) return catalogue;
  }
  core::log_event(core::Level::Warn, "tavrin_start::ui", "Qt's dialogs stay in English: {} could not be read",
                  path.string());
  return {};
}

QtTexts::~QtTexts() {
  if (translator_ && QCoreApplication::instance() != nullptr)
    QCoreApplication::removeTranslator(translator_.get());
}

void QtTexts::install(i18n::UiLanguage language, QByteArray catalogue) {
  // The old translator still reads from catalogue_, so it is removed and destroyed before the
  // bytes are replaced.
  if (translator_) {
    QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
  }
  catalogue_ = std::move(catalogue);
  // Set before the catalogue is checked: speaks() answers true for this language even when Qt's
  // texts stay English.
  language_ = language;
  if (catalogue_.isEmpty()) return;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(reinterpret_cast<const uchar*>(catalogue_.constData()),
                        static_cast<int>(catalogue_.size()))) {
    core::log_event(core::Level::Warn, "tavrin_start::ui", "Qt's dialogs stay in English: {} is no catalogue",
                    qt_catalogue_file(language).string());
    catalogue_.clear();
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  translator_ = std::move(translator);
}

}  // namespace tavrin::launcher::app
