/*
 * Turns patch notes into the list of blocks the window shows, once, in the constructor. The
 * Markdown is split into text and picture blocks; text goes through a QTextDocument that colours
 * links and drops leftover pictures, while a picture block carries just its alternative text and
 * link. Title and close label are translated at each read, so a language change needs no new
 * model.
 */
#include "launcher/ui/notes_window_model.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QVariantMap>
#include <vector>

#include "core/net/http_fetch.h"
#include "launcher/i18n/localization.h"
#include "launcher/ui/markdown_blocks.h"

namespace tavrin::launcher::ui {

QString notes_rich_text(std::string_view markdown) {
  QTextDocument document;
  QFont font("Liberation Serif");
  font.setPixelSize(16);
  document.setDefaultFont(font);
  // The length is passed along because a string_view need not end in a null character.
  document.setMarkdown(
      QString::fromUtf8(markdown.data(), static_cast<qsizetype>(markdown.size())),
      QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
  // Reference-style and nested pictures survive the block split; the view
  // would fetch them, so they go.
  std::vector<std::pair<int, int>> pictures;
  std::vector<std::pair<int, int>> links;
  // This pass only records positions; editing here would change the fragments being walked. A
  // picture inside a link lands in both lists.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      if (fragment.charFormat().isImageFormat())
        pictures.emplace_back(fragment.position(), fragment.length());
      if (fragment.charFormat().isAnchor()) links.emplace_back(fragment.position(), fragment.length());
    }
  }
  QTextCharFormat link_colour;
  link_colour.setForeground(QColor(0xE6, 0xBF, 0x47));
  // Colouring changes no text length, so the recorded positions still hold. It has to come before
  // the removal below, which shifts them.
  for (const auto& [position, length] : links) {
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.setPosition(position + length, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(link_colour);
  }
  // Back to front, so that a removal moves no position still to be used: with pictures at 5 and 9,
  // removing 5 first would shift the other to 8.
  for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
    QTextCursor cursor(&document);
    cursor.setPosition(it->first);
    cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  return document.toHtml();
}

NotesWindowModel::NotesWindowModel(const std::string& markdown, DesktopServices& desktop, QObject* parent)
    : QObject(parent), desktop_(desktop) {
  for (const auto& block : split_markdown(markdown)) {
    QVariantMap entry;
    if (const auto* text = std::get_if<MarkdownText>(&block)) {
      entry["kind"] = QStringLiteral("text");
      entry["html"] = notes_rich_text(text->text);
    } else {
      const auto& image = std::get<MarkdownImage>(block);
      entry["kind"] = QStringLiteral("image");
      entry["alt"] = QString::fromStdString(image.alt);
      // A picture without a link gets an empty string, so the key is present either way.
      entry["link"] = image.link ? QString::fromStdString(*image.link) : QString();
    }
    blocks_.push_back(entry);
  }
}

QString NotesWindowModel::title() const {
  return QString::fromStdString(i18n::translate("notes-window-title"));
}
QString NotesWindowModel::close_label() const {
  return QString::fromStdString(i18n::translate("common-close"));
}

bool NotesWindowModel::openLink(const QString& url) {
  const std::string text = url.toStdString();
  // The check comes before the desktop sees the address. True means the address was handed over,
  // not that a browser opened.
  if (!core::is_allowed_https_url(text)) return false;
  desktop_.open_url(text);
  return true;
}

}  // namespace tavrin::launcher::ui
