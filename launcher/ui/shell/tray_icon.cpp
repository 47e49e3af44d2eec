/*
 * Turns the embedded game icon into a square RGBA picture of the requested size, or an error text
 * when it cannot be decoded.
 */
#include "launcher/ui/shell/tray_icon.h"

#include <QPainter>

#include "launcher/ui/kit/embedded_assets.h"

namespace tavrin::launcher::ui {

std::expected<QImage, std::string> tray_icon_image(int size) {
  QImage source(embedded_asset_path("icons/game.png"));
  if (source.isNull()) return std::unexpected(std::string("the game icon does not decode"));
  source = source.convertToFormat(QImage::Format_RGBA8888);
  if (source.size() != QSize(size, size)) {
    // A 96 x 92 icon at size 64 becomes 64 x 61, drawn at (0, 1).
    source = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  QImage canvas(size, size, QImage::Format_RGBA8888);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  // Halves rounded down.
  painter.drawImage((size - source.width()) / 2, (size - source.height()) / 2, source);
  painter.end();
  return canvas;
}

}  // namespace tavrin::launcher::ui
