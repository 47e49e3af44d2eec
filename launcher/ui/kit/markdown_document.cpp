/*
 * Turns Markdown blocks into the maps that QML binds to. MarkdownDocument::set_text splits the
 * text and passes each block to markdown_block_entry, which makes HTML for text and a source, link
 * and fallback for an image. The HTML comes from a temporary QTextDocument that is parsed, edited
 * in place and exported.
 */
#include "launcher/ui/kit/markdown_document.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <vector>

#include "core/net/http_fetch.h"
#include "core/net/url.h"
#include "launcher/i18n/localization.h"
#include "launcher/ui/kit/embedded_assets.h"
#include "launcher/ui/kit/web_image_provider.h"

namespace tavrin::launcher::ui {

QString markdown_html_without_images(const QString& markdown) {
  QTextDocument document;
  QFont font(QStringLiteral("Liberation Serif"));
  font.setPixelSize(16);
  document.setDefaultFont(font);
  // Raw HTML stays literal text: a notes file cannot make the view load anything.
  document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                 QTextDocument::MarkdownNoHTML));
  // Collect first, change last to first, so positions stay valid.
  std::vector<std::pair<int, int>> images;
  // A picture inside a link has both formats, so one fragment can be in both lists.
  std::vector<std::pair<int, int>> links;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      if (fragment.charFormat().isImageFormat()) images.emplace_back(fragment.position(), fragment.length());
      if (fragment.charFormat().isAnchor()) links.emplace_back(fragment.position(), fragment.length());
    }
  }
  QTextCharFormat link_colour;
  link_colour.setForeground(QColor(0xE6, 0xBF, 0x47));
  // Links are coloured before images are removed: merging a format moves no text, whereas a
  // removal would shift the positions stored here. The merge changes only the foreground, so the
  // link keeps its address.
  for (const auto& [position, length] : links) {
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.setPosition(position + length, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(link_colour);
  }
  // With images at 5 and 9, removing the one at 9 first leaves position 5 valid; the other order
  // would shift the second.
  for (auto it = images.rbegin(); it != images.rend(); ++it) {
    QTextCursor cursor(&document);
    cursor.setPosition(it->first);
    cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  return document.toHtml();
}

namespace {

// A web address is tried first, then an embedded picture: "icons/close.png" becomes
// "qrc:/images/icons/close.png". An empty result means there is nothing to load.
QString image_source(const std::string& source) {
  if (QString web = web_image_source(source); !web.isEmpty()) return web;
  if (load_embedded_asset(source)) return QStringLiteral("qrc") + embedded_asset_path(source);
  return {};
}

}  // namespace

QVariantMap markdown_block_entry(const MarkdownBlock& block) {
  if (const auto* text = std::get_if<MarkdownText>(&block)) {
    return {{"kind", "text"}, {"html", markdown_html_without_images(QString::fromStdString(text->text))}};
  }
  const auto& image = std::get<MarkdownImage>(block);
  const std::string fallback =
      image.alt.empty() ? i18n::translate("image-unavailable")
                        : i18n::resolve_localized_text(
                              i18n::LocalizedText("image-unavailable-alt").with_str_arg("alt", image.alt));
  QString link;
  // A link that is not allowed stays an empty string, so the entry has the same keys with or
  // without a link.
  if (image.link && core::is_allowed_https_url(*image.link)) link = QString::fromStdString(*image.link);
  return {{"kind", "image"},
          {"source", image_source(image.source)},
          {"link", link},
          {"fallback", QString::fromStdString(fallback)}};
}

void MarkdownDocument::set_text(const QString& text) {
  // Setting the same text again neither rebuilds the blocks nor emits changed().
  if (text == text_) return;
  text_ = text;
  blocks_.clear();
  for (const MarkdownBlock& block : split_markdown(text.toStdString()))
    blocks_.push_back(markdown_block_entry(block));
  // Both properties share this signal, so it is emitted only after text_ and blocks_ match again.
  Q_EMIT changed();
}

}  // namespace tavrin::launcher::ui
