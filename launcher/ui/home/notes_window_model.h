// The patch-notes window's model: the notes (or the failure text) fixed
// when the window opens, as a Markdown document of text and picture blocks
// (markdown_document.h), and the opener of its links.
//
// Guarantees: the text loads nothing by itself (raw HTML in the notes shows
// as text); pictures load through the image service or from the embedded
// assets; a link opens in the browser only when it is an https address
// without user name, password or fragment (is_allowed_https_url), and any
// other link (http, file, javascript, a relative one) does nothing.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <string>

#include "launcher/ui/home/home_ports.h"
#include "launcher/ui/kit/links.h"
#include "launcher/ui/kit/markdown_document.h"

namespace tavrin::launcher::ui {

class NotesWindowModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The patch notes open their own window")
  Q_PROPERTY(tavrin::launcher::ui::MarkdownDocument* document READ document CONSTANT)
  Q_PROPERTY(tavrin::launcher::ui::LinkOpener* linkOpener READ link_opener CONSTANT)
  Q_PROPERTY(QString closeLabel READ close_label NOTIFY textsChanged)

 public:
  NotesWindowModel(const std::string& markdown, DesktopServices& desktop, QObject* parent = nullptr);

  MarkdownDocument* document() { return &document_; }
  LinkOpener* link_opener() { return &links_; }
  QString close_label() const;

  void retranslate() { Q_EMIT textsChanged(); }

  Q_INVOKABLE void close() { Q_EMIT closeRequested(); }

 signals:
  void textsChanged();
  void closeRequested();

 private:
  MarkdownDocument document_;
  LinkOpener links_;
};

}  // namespace tavrin::launcher::ui
