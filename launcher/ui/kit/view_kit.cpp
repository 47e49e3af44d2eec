#include "launcher/ui/kit/view_kit.h"

#include <QUrl>

#include "launcher/ui/kit/view_rules.h"

namespace tavrin::launcher::ui {

QStringList ViewKit::styledCells(const QString& text) {
  QStringList cells;
  for (const auto& cell : styled_text_cells(text.toStdString())) cells.append(QString::fromStdString(cell));
  return cells;
}

QVariantMap ViewKit::edgeTiling(double length, double thickness, double tileLength, double tileThickness) {
  EdgeTiling tiling = edge_tiling(length, thickness, tileLength, tileThickness);
  return {{"tile", tiling.tile_length}, {"offset", tiling.offset}, {"count", tiling.count}};
}

QString ViewKit::picture(const QString& path) {
  if (path.isEmpty()) return {};
  return QStringLiteral("qrc:/images/") + path;
}

QPointF ViewKit::popupPosition(QPointF at, QSizeF size, QSizeF area) {
  const PopupPlace place =
      place_popup(at.x(), at.y(), size.width(), size.height(), area.width(), area.height());
  return {place.x, place.y};
}

double ViewKit::menuWidth(double natural, double minimum, double maximum, double areaWidth) {
  return menu_width(natural, minimum, maximum, areaWidth);
}

QPointF ViewKit::submenuPosition(QRectF row, QSizeF size, QSizeF area) {
  const PopupPlace place = place_submenu({row.x(), row.y(), row.width(), row.height()}, size.width(),
                                         size.height(), area.width(), area.height());
  return {place.x, place.y};
}

double ViewKit::scrollIntoView(double position, double viewHeight, double top, double bottom) {
  return scroll_into_view(position, viewHeight, top, bottom);
}

double ViewKit::sidewaysScroll(double position, QPointF wheel, double step, double contentWidth,
                               double viewWidth) {
  return sideways_scroll(position, wheel.x(), wheel.y(), step, contentWidth, viewWidth);
}

QString ViewKit::file(const QString& path) {
  if (path.isEmpty()) return {};
  return QUrl::fromLocalFile(path).toString();
}

}  // namespace tavrin::launcher::ui
