// The patch-notes window's model: the notes (or the failure text) fixed
// when the window opens, split into text and picture blocks.
//
// Guarantees: the text loads nothing by itself. Raw HTML in the notes is
// shown as text, pictures are shown by their alternative text and never
// fetched, and a link opens in the browser only when it is an https address
// without user name, password or fragment (is_allowed_https_url); any other
// link (http, file, javascript, a relative one) does nothing.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <string>
#include <string_view>

#include "launcher/ui/home_ports.h"

namespace tavrin::launcher::ui {

inline constexpr int notes_window_width = 680;
inline constexpr int notes_window_height = 560;
inline constexpr int notes_window_min_width = 420;
inline constexpr int notes_window_min_height = 320;

// A text block of Markdown as rich text with every picture removed and raw
// HTML kept as literal text.
QString notes_rich_text(std::string_view markdown);

class NotesWindowModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The patch notes open their own window")
  Q_PROPERTY(QVariantList blocks READ blocks CONSTANT)
  Q_PROPERTY(QString title READ title NOTIFY textsChanged)
  Q_PROPERTY(QString closeLabel READ close_label NOTIFY textsChanged)

 public:
  NotesWindowModel(const std::string& markdown, DesktopServices& desktop, QObject* parent = nullptr);

  // Each block: {"kind": "text", "html": ...} or {"kind": "image", "alt": ..., "link": ...}.
  QVariantList blocks() const { return blocks_; }
  QString title() const;
  QString close_label() const;

  void retranslate() { Q_EMIT textsChanged(); }

  // Opens the address in the browser when it passes the https rule; true then.
  Q_INVOKABLE bool openLink(const QString& url);
  Q_INVOKABLE void close() { Q_EMIT closeRequested(); }

 signals:
  void textsChanged();
  void closeRequested();

 private:
  DesktopServices& desktop_;
  QVariantList blocks_;
};

}  // namespace tavrin::launcher::ui
