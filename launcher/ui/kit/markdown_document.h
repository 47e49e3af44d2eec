// The patch notes as the notes view draws them: one entry per block of
// split_markdown (markdown_blocks.h), ready to bind.
//
// A text block carries HTML made from its Markdown with every image removed,
// so the text view never loads anything by itself. An image block carries
// its source as an address the view can load (pictures by web address go
// through the image service, embedded pictures by their resource path; any
// other source is empty and shows the fallback), the fallback text, and its
// link only when that is an allowed https address.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantList>

#include "launcher/ui/kit/markdown_blocks.h"

namespace tavrin::launcher::ui {

// One block as QML reads it: kind ("text" or "image"), html, source, link,
// fallback.
QVariantMap markdown_block_entry(const MarkdownBlock& block);

// Markdown to HTML, images removed, raw HTML kept as literal text, links in
// the launcher's gold.
QString markdown_html_without_images(const QString& markdown);

class MarkdownDocument : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE set_text NOTIFY changed)
  Q_PROPERTY(QVariantList blocks READ blocks NOTIFY changed)

 public:
  using QObject::QObject;
  QString text() const { return text_; }
  void set_text(const QString& text);
  QVariantList blocks() const { return blocks_; }

 signals:
  void changed();

 private:
  QString text_;
  QVariantList blocks_;
};

}  // namespace tavrin::launcher::ui
