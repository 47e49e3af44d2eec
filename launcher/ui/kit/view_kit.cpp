/*
 * Translates between QML's types and the plain rules in view_rules.h. Each layout call unpacks Qt
 * points, sizes and rectangles into doubles, lets a rule decide, and packs the answer into a Qt
 * value or a map that QML can read. The two address helpers use no rule and only turn a path into
 * a URL string.
 */
#include "launcher/ui/kit/view_kit.h"

#include <QFontMetricsF>
#include <QUrl>

#include "launcher/ui/kit/design_canvas.h"
#include "launcher/ui/kit/view_rules.h"

namespace tavrin::launcher::ui {

QStringList ViewKit::styledCells(const QString& text) {
  QStringList cells;
  // Both conversions go through UTF-8, the encoding the rule splits, so a character outside the
  // 16-bit range comes back as one cell holding a surrogate pair.
  for (const auto& cell : styled_text_cells(text.toStdString())) cells.append(QString::fromStdString(cell));
  return cells;
}

QVariantMap ViewKit::edgeTiling(double length, double thickness, double tileLength, double tileThickness) {
  EdgeTiling tiling = edge_tiling(length, thickness, tileLength, tileThickness);
  // QML reads these entries by name, so renaming a key breaks its callers without a compile error.
  return {{"tile", tiling.tile_length}, {"offset", tiling.offset}, {"count", tiling.count}};
}

QString ViewKit::picture(const QString& path) {
  // Without this check an empty path would give the bare folder address, which is not empty and
  // names no picture.
  if (path.isEmpty()) return {};
  return QStringLiteral("qrc:/images/") + path;
}

namespace {

Box box_of(QRectF rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

}  // namespace

QPointF ViewKit::popupPosition(QPointF at, QSizeF size, QRectF area) {
  const PopupPlace place = place_popup(at.x(), at.y(), size.width(), size.height(), box_of(area));
  return {place.x, place.y};
}

QRectF ViewKit::menuArea(QSizeF window) {
  const Box area = framed_canvas_area(window.width(), window.height());
  return {area.left, area.top, area.width, area.height};
}

double ViewKit::menuWidth(double natural, double minimum, double maximum, double areaWidth) {
  return menu_width(natural, minimum, maximum, areaWidth);
}

QPointF ViewKit::submenuPosition(QRectF row, QSizeF size, QRectF area) {
  const PopupPlace place = place_submenu(box_of(row), size.width(), size.height(), box_of(area));
  return {place.x, place.y};
}

QVariantList ViewKit::pillRow(const QStringList& texts, const QFont& font, double padding, double gap,
                              double lineWidth, double lineHeight) {
  const QFontMetricsF metrics(font);
  std::vector<double> widths;
  // Padding counts on both sides: a text 30 wide with padding 5 makes a pill 40 wide.
  for (const QString& text : texts) widths.push_back(metrics.horizontalAdvance(text) + 2 * padding);
  const std::vector<ItemPlace> places = centred_wrap(widths, gap, lineWidth, lineHeight);
  QVariantList pills;
  // Places come back in the order of the widths, one for each, so the same index serves both.
  for (std::size_t i = 0; i < places.size(); ++i)
    pills.append(QVariantMap{{"x", places[i].x}, {"y", places[i].y}, {"width", widths[i]}});
  return pills;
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
