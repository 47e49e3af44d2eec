/*
 * Fills the document once, at construction, and passes links that the opener lets through on to
 * the desktop service.
 */
#include "launcher/ui/home/notes_window_model.h"

#include <QUrl>

#include "launcher/i18n/localization.h"

namespace tavrin::launcher::ui {

// desktop is captured by reference, so it must outlive the model.
NotesWindowModel::NotesWindowModel(const std::string& markdown, DesktopServices& desktop, QObject* parent)
    : QObject(parent), links_([&desktop](const QUrl& url) {
        desktop.open_url(url.toString().toStdString());
        return true;
      }) {
  document_.set_text(QString::fromStdString(markdown));
}

QString NotesWindowModel::close_label() const {
  return QString::fromStdString(i18n::translate("common-close"));
}

}  // namespace tavrin::launcher::ui
