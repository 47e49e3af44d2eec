// Frames and controls: the nine-slice panel frame, the window border's tiles
// and corners, the world cards, the primary button and the progress bar.
#include <QPen>
#include <QRadialGradient>
#include <QTransform>
#include <cmath>

#include "resources/art/canvas.h"
#include "resources/art/pictures.h"

namespace tavrin::art {
namespace {

// The panel frame's nine-slice cuts: 42 px columns and 38 px rows at its
// edges. Everything that is not a straight line stays inside the corners so
// that stretching the edges and the centre keeps it whole.
constexpr double frame_cut_x = 42;
constexpr double frame_cut_y = 38;

void stroke_rect(QPainter& painter, const QRectF& rect, const QBrush& brush, double width) {
  painter.setPen(QPen(brush, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect);
}

// One stretch of the window border's band in edge coordinates: u runs along
// the edge (0..length), v across it from the outside (0) to the inside
// (thickness). Straight rails run the whole length so tiles join seamlessly.
void paint_band(QPainter& painter, double length, double thickness, bool motif) {
  const double t = thickness;
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette::outline);
  painter.drawRect(QRectF(0, 0, length, t));
  QLinearGradient body(0, 0.18 * t, 0, 0.82 * t);
  body.setColorAt(0.0, QColor(0x1A, 0x1C, 0x24));
  body.setColorAt(1.0, QColor(0x0E, 0x10, 0x15));
  painter.setBrush(body);
  painter.drawRect(QRectF(0, 0.18 * t, length, 0.64 * t));
  painter.setBrush(gold_gradient(QPointF(0, 0.06 * t), QPointF(0, 0.19 * t), 1.0));
  painter.drawRect(QRectF(0, 0.06 * t, length, 0.12 * t));
  painter.setBrush(gold_gradient(QPointF(0, 0.81 * t), QPointF(0, 0.94 * t), 0.8));
  painter.drawRect(QRectF(0, 0.82 * t, length, 0.12 * t));
  painter.setBrush(palette::bronze);
  painter.drawRect(QRectF(0, 0.48 * t, length, 0.04 * t));
  if (!motif) return;
  const double mid = length / 2;
  paint_lozenge(painter, QPointF(mid, t / 2), 0.105 * length, 0.27 * t, 1.0);
  for (const double side : {-1.0, 1.0}) {
    painter.setPen(QPen(palette::outline, 1));
    painter.setBrush(gold_gradient(QPointF(0, 0.4 * t), QPointF(0, 0.6 * t), 0.9));
    painter.drawEllipse(QPointF(mid + side * 0.26 * length, t / 2), 0.075 * t, 0.075 * t);
    paint_lozenge(painter, QPointF(mid + side * 0.4 * length, t / 2), 0.035 * length, 0.14 * t, 0.75);
  }
}

// The transform from edge coordinates (u along, v across from the outside)
// to the pixels of one edge picture.
QTransform edge_transform(Edge edge, double thickness) {
  switch (edge) {
    case Edge::Top:
      return {};
    case Edge::Bottom:
      return QTransform(1, 0, 0, -1, 0, thickness);
    case Edge::Left:
      return QTransform(0, 1, 1, 0, 0, 0);
    case Edge::Right:
      return QTransform(0, 1, -1, 0, thickness, 0);
  }
  return {};
}

}  // namespace

QImage draw_panel_frame() {
  const QSize size(384, 256);
  QImage image = new_layer(size);
  QPainter painter(&image);
  prepare(painter);
  const QRectF whole(0, 0, size.width(), size.height());
  // The panel's body: dark, slightly translucent so the scene shows through.
  QLinearGradient body(0, 0, 0, size.height());
  body.setColorAt(0.0, QColor(0x18, 0x1A, 0x22, 236));
  body.setColorAt(1.0, QColor(0x0C, 0x0E, 0x13, 242));
  painter.fillRect(whole.adjusted(3, 3, -3, -3), body);
  // A soft shadow inside the border, kept in the border slices.
  const double inner = 15;
  const double depth = 20;
  auto shade = [&](QRectF rect, QPointF from, QPointF to) {
    QLinearGradient gradient(from, to);
    gradient.setColorAt(0.0, QColor(0, 0, 0, 110));
    gradient.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.fillRect(rect, gradient);
  };
  const double w = size.width();
  const double h = size.height();
  shade(QRectF(inner, inner, w - 2 * inner, depth), {0, inner}, {0, inner + depth});
  shade(QRectF(inner, h - inner - depth, w - 2 * inner, depth), {0, h - inner}, {0, h - inner - depth});
  shade(QRectF(inner, inner + depth, depth, h - 2 * (inner + depth)), {inner, 0}, {inner + depth, 0});
  shade(QRectF(w - inner - depth, inner + depth, depth, h - 2 * (inner + depth)), {w - inner, 0},
        {w - inner - depth, 0});
  // Outline, gold rail, fine inner line.
  stroke_rect(painter, whole.adjusted(1.5, 1.5, -1.5, -1.5), palette::outline, 3);
  stroke_rect(painter, whole.adjusted(6.5, 6.5, -6.5, -6.5),
              gold_gradient(QPointF(0, 0), QPointF(0, h), 0.95), 5);
  stroke_rect(painter, whole.adjusted(12, 12, -12, -12), palette::outline, 2);
  stroke_rect(painter, whole.adjusted(14.5, 14.5, -14.5, -14.5), QColor(0x84, 0x66, 0x31), 2);
  // Corner bosses and lozenges, each inside its 42 x 38 corner slice.
  for (const QPointF corner : {QPointF(0, 0), QPointF(w, 0), QPointF(0, h), QPointF(w, h)}) {
    const double sx = corner.x() == 0 ? 1 : -1;
    const double sy = corner.y() == 0 ? 1 : -1;
    const QPointF boss = corner + QPointF(sx * 8.5, sy * 8.5);
    painter.setPen(QPen(palette::outline, 1.5));
    painter.setBrush(gold_gradient(boss - QPointF(0, 10), boss + QPointF(0, 10), 1.1));
    painter.drawPath(star(boss, 4, 10, 10, 0));
    painter.setBrush(QColor(0x7A, 0x1C, 0x1A));
    painter.drawEllipse(boss, 3.2, 3.2);
    paint_lozenge(painter, corner + QPointF(sx * 27, sy * 25), 6.5, 6.5, 0.95);
    // Short gold spurs along both edges, ending inside the slice.
    painter.setPen(QPen(gold_gradient(QPointF(0, 0), QPointF(0, 40), 0.9), 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(corner + QPointF(sx * 19, sy * 19), corner + QPointF(sx * (frame_cut_x - 4), sy * 19));
    painter.drawLine(corner + QPointF(sx * 19, sy * 19), corner + QPointF(sx * 19, sy * (frame_cut_y - 4)));
  }
  return image;
}

QImage draw_server_card(CardState state) {
  const QSize size(256, 192);
  QImage image = new_layer(size);
  const double brightness = state == CardState::Normal ? 0.55 : state == CardState::Hover ? 0.85 : 1.1;
  const QRectF card(3, 3, 250, 186);
  // The art slot that the view fills: everything here frames it.
  const QRectF slot(22, 20, 212, 152);
  if (state != CardState::Normal) {
    QImage glow = new_layer(size);
    QPainter g(&glow);
    prepare(g);
    g.setPen(QPen(
        state == CardState::Selected ? QColor(0xFF, 0xD4, 0x60, 230) : QColor(0xE6, 0xBF, 0x47, 140), 8));
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(card.adjusted(4, 4, -4, -4), 6, 6);
    g.end();
    blur(glow, 6);
    QPainter painter(&image);
    painter.drawImage(0, 0, glow);
  }
  QPainter painter(&image);
  prepare(painter);
  QLinearGradient body(0, 0, 0, size.height());
  body.setColorAt(0.0, state == CardState::Selected ? QColor(0x2A, 0x24, 0x1A) : QColor(0x1E, 0x21, 0x2A));
  body.setColorAt(1.0, QColor(0x0E, 0x10, 0x15));
  painter.setPen(QPen(palette::outline, 2.5));
  painter.setBrush(body);
  painter.drawRoundedRect(card, 9, 9);
  const QLinearGradient metal = gold_gradient(QPointF(0, 0), QPointF(0, size.height()), brightness);
  painter.setPen(QPen(QBrush(metal), 4));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(card.adjusted(4, 4, -4, -4), 6, 6);
  stroke_rect(painter, slot.adjusted(-4.5, -4.5, 4.5, 4.5), metal, 3);
  stroke_rect(painter, slot.adjusted(-1.5, -1.5, 1.5, 1.5), palette::outline, 3);
  for (const QPointF corner : {slot.topLeft(), slot.topRight(), slot.bottomLeft(), slot.bottomRight()}) {
    const QPointF at = corner + QPointF(corner.x() < 128 ? -4.5 : 4.5, corner.y() < 96 ? -4.5 : 4.5);
    paint_lozenge(painter, at, 7, 7, brightness);
  }
  if (state == CardState::Selected) {
    // A gem at the foot of the card, below the art slot, marks the chosen world.
    const QPointF gem(128, slot.bottom() + 9);
    painter.setPen(QPen(palette::outline, 1.5));
    painter.setBrush(metal);
    painter.drawPath(star(gem, 4, 8.5, 8.5, 0));
    QRadialGradient red(gem - QPointF(1.5, 1.5), 6);
    red.setColorAt(0.0, QColor(0xFF, 0xA0, 0x80));
    red.setColorAt(1.0, QColor(0x9A, 0x22, 0x1C));
    painter.setBrush(red);
    painter.drawEllipse(gem, 4, 4);
  }
  return image;
}

QImage draw_primary_button(ButtonState state) {
  const QSize size(320, 120);
  QImage image = new_layer(size);
  const QRectF face_rect(7, 9, 306, 102);
  const double cut = 16;
  const QPainterPath face = chamfered_rect(face_rect, cut);
  if (state == ButtonState::Hover) {
    QImage glow = new_layer(size);
    QPainter g(&glow);
    prepare(g);
    g.setPen(QPen(QColor(0xFF, 0xD2, 0x60, 200), 8));
    g.setBrush(Qt::NoBrush);
    g.drawPath(face);
    g.end();
    blur(glow, 6);
    QPainter painter(&image);
    painter.drawImage(0, 0, glow);
  }
  QPainter painter(&image);
  prepare(painter);
  QLinearGradient fill(0, face_rect.top(), 0, face_rect.bottom());
  QColor edge;
  QColor engraving;
  switch (state) {
    case ButtonState::Normal:
      fill.setColorAt(0.0, QColor(0xF6, 0xDE, 0x92));
      fill.setColorAt(0.45, QColor(0xE6, 0xBF, 0x47));
      fill.setColorAt(0.8, QColor(0xBE, 0x96, 0x40));
      fill.setColorAt(1.0, QColor(0x8E, 0x6C, 0x30));
      edge = palette::umber;
      engraving = QColor(0x80, 0x60, 0x24, 200);
      break;
    case ButtonState::Hover:
      fill.setColorAt(0.0, QColor(0xFF, 0xF0, 0xB8));
      fill.setColorAt(0.45, QColor(0xF6, 0xD2, 0x5E));
      fill.setColorAt(0.8, QColor(0xD2, 0xA8, 0x4A));
      fill.setColorAt(1.0, QColor(0xA0, 0x7C, 0x36));
      edge = QColor(0x3A, 0x2A, 0x10);
      engraving = QColor(0x8A, 0x68, 0x28, 200);
      break;
    case ButtonState::Pressed:
      fill.setColorAt(0.0, QColor(0xA8, 0x84, 0x38));
      fill.setColorAt(0.3, QColor(0xCC, 0xA4, 0x42));
      fill.setColorAt(1.0, QColor(0xDE, 0xB8, 0x4C));
      edge = palette::umber;
      engraving = QColor(0x6E, 0x52, 0x1E, 200);
      break;
    case ButtonState::Disabled:
      fill.setColorAt(0.0, QColor(0x5A, 0x55, 0x4C));
      fill.setColorAt(0.5, QColor(0x46, 0x42, 0x3B));
      fill.setColorAt(1.0, QColor(0x34, 0x31, 0x2C));
      edge = QColor(0x1A, 0x18, 0x15);
      engraving = QColor(0x2A, 0x27, 0x22, 220);
      break;
  }
  painter.setPen(QPen(edge, 3.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setBrush(fill);
  painter.drawPath(face);
  // An engraved inner line: dark groove with a light lip under it.
  const QPainterPath groove = chamfered_rect(face_rect.adjusted(8, 8, -8, -8), cut - 5);
  painter.setBrush(Qt::NoBrush);
  const bool lit = state != ButtonState::Disabled;
  painter.setPen(QPen(lit ? QColor(0xFF, 0xF4, 0xD0, 110) : QColor(0x6A, 0x64, 0x5A, 120), 1.5));
  painter.drawPath(groove.translated(0, 1.5));
  painter.setPen(QPen(engraving, 2));
  painter.drawPath(groove);
  // Gloss on the upper half, or a shadow at the top when pressed.
  painter.save();
  painter.setClipPath(face);
  QLinearGradient gloss(0, face_rect.top(), 0, face_rect.center().y());
  if (state == ButtonState::Pressed) {
    gloss.setColorAt(0.0, QColor(0x2A, 0x1C, 0x08, 120));
    gloss.setColorAt(1.0, QColor(0x2A, 0x1C, 0x08, 0));
  } else {
    gloss.setColorAt(0.0, QColor(255, 255, 255, lit ? 90 : 30));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
  }
  painter.fillRect(QRectF(face_rect.left(), face_rect.top(), face_rect.width(), face_rect.height() / 2),
                   gloss);
  painter.restore();
  // Lozenges on the top and bottom edges: the label may take the whole width.
  const double shade = state == ButtonState::Disabled ? 0.3 : state == ButtonState::Pressed ? 0.75 : 1.0;
  for (const double y : {face_rect.top(), face_rect.bottom()})
    paint_lozenge(painter, QPointF(face_rect.center().x(), y), 13, 7, shade);
  return image;
}

QImage draw_progress_track() {
  const QSize size(514, 49);
  QImage image = new_layer(size);
  QPainter painter(&image);
  prepare(painter);
  const QRectF outer(1.5, 1.5, 511, 46);
  painter.setPen(QPen(palette::outline, 2));
  QLinearGradient rim(0, outer.top(), 0, outer.bottom());
  rim.setColorAt(0.0, QColor(0xC8, 0xA4, 0x58));
  rim.setColorAt(0.5, QColor(0x8A, 0x6C, 0x34));
  rim.setColorAt(1.0, QColor(0x4A, 0x38, 0x1C));
  painter.setBrush(rim);
  painter.drawRoundedRect(outer, 23, 23);
  const QRectF groove(7, 7, 500, 35);
  QLinearGradient dark(0, groove.top(), 0, groove.bottom());
  dark.setColorAt(0.0, QColor(0x04, 0x05, 0x08));
  dark.setColorAt(1.0, QColor(0x17, 0x19, 0x21));
  painter.setPen(QPen(QColor(0x2A, 0x20, 0x10), 1.5));
  painter.setBrush(dark);
  painter.drawRoundedRect(groove, 17.5, 17.5);
  // A faint light line along the groove's lower lip.
  painter.setPen(QPen(QColor(0xE6, 0xBF, 0x47, 50), 1.2));
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(QPointF(26, groove.bottom() - 1.5), QPointF(488, groove.bottom() - 1.5));
  return image;
}

QImage draw_progress_fill() {
  const QSize size(505, 37);
  QImage image = new_layer(size);
  QPainter painter(&image);
  prepare(painter);
  const QRectF bar(1, 1, 503, 35);
  QLinearGradient along(bar.left(), 0, bar.right(), 0);
  along.setColorAt(0.0, QColor(0x8A, 0x64, 0x22));
  along.setColorAt(0.45, QColor(0xD2, 0xA4, 0x3C));
  along.setColorAt(0.9, QColor(0xF0, 0xCA, 0x5C));
  along.setColorAt(1.0, QColor(0xFF, 0xF0, 0xB4));
  painter.setPen(QPen(QColor(0x4A, 0x36, 0x12, 220), 1.5));
  painter.setBrush(along);
  painter.drawRoundedRect(bar, 17.5, 17.5);
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  QLinearGradient gloss(0, bar.top(), 0, bar.bottom());
  gloss.setColorAt(0.0, QColor(255, 255, 240, 150));
  gloss.setColorAt(0.45, QColor(255, 255, 240, 20));
  gloss.setColorAt(0.7, QColor(0, 0, 0, 0));
  gloss.setColorAt(1.0, QColor(0x30, 0x20, 0x00, 90));
  painter.fillRect(bar, gloss);
  return image;
}

QImage draw_border_edge(Edge edge) {
  const bool across_x = edge == Edge::Top || edge == Edge::Bottom;
  const QSize size = edge == Edge::Top      ? QSize(268, 50)
                     : edge == Edge::Bottom ? QSize(269, 50)
                                            : QSize(46, 260);
  const double length = across_x ? size.width() : size.height();
  const double thickness = across_x ? size.height() : size.width();
  QImage image = new_layer(size);
  QPainter painter(&image);
  prepare(painter);
  painter.setTransform(edge_transform(edge, thickness));
  paint_band(painter, length, thickness, true);
  return image;
}

QImage draw_border_corner(Corner corner) {
  const QSize size(128, 128);
  QImage image = new_layer(size);
  QPainter painter(&image);
  prepare(painter);
  // Drawn as the top-left corner and mirrored for the others.
  QTransform mirror;
  if (corner == Corner::TopRight || corner == Corner::BottomRight)
    mirror = QTransform(-1, 0, 0, 1, size.width(), 0);
  if (corner == Corner::BottomLeft || corner == Corner::BottomRight)
    mirror = mirror * QTransform(1, 0, 0, -1, 0, size.height());
  // The corner covers 68 x 68 units from 1 unit inside the canvas; the edge
  // bands run 11 units thick from 2 units inside. In this picture's pixels
  // the bands therefore start at 1.88 px and are 20.7 px thick, so the
  // corner's bands line up with the tiled edges they overlap.
  const double scale = 128.0 / 68.0;
  const double band_start = 1.0 * scale;
  const double band_thickness = 11.0 * scale;
  // Past 50 units from the canvas edge the tiled edges lie under the corner,
  // so its bands fade out there and any difference in scaling cannot show.
  const double fade_from = (50.0 - 1.0) * scale;
  for (const bool along_x : {true, false}) {
    QImage band = new_layer(size);
    QPainter b(&band);
    prepare(b);
    b.setTransform(along_x ? QTransform().translate(0, band_start)
                           : QTransform(0, 1, 1, 0, 0, 0) * QTransform().translate(band_start, 0));
    paint_band(b, 128, band_thickness, false);
    b.resetTransform();
    b.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient fade(along_x ? QPointF(fade_from, 0) : QPointF(0, fade_from),
                         along_x ? QPointF(size.width(), 0) : QPointF(0, size.height()));
    fade.setColorAt(0.0, QColor(0, 0, 0, 255));
    fade.setColorAt(1.0, QColor(0, 0, 0, 0));
    b.fillRect(band.rect(), fade);
    b.end();
    painter.setTransform(mirror);
    painter.drawImage(0, 0, band);
  }
  painter.setTransform(mirror);

  const double mid = band_start + band_thickness / 2;
  // Filigree along the inner sides: two scrolls and a spear pointing inwards.
  QPainterPath scrolls;
  scrolls.moveTo(mid + 12, band_start + band_thickness + 3);
  scrolls.cubicTo(48, 26, 62, 30, 70, 40);
  scrolls.cubicTo(76, 50, 66, 56, 60, 50);
  scrolls.moveTo(band_start + band_thickness + 3, mid + 12);
  scrolls.cubicTo(26, 48, 30, 62, 40, 70);
  scrolls.cubicTo(50, 76, 56, 66, 50, 60);
  QPainterPath spear;
  spear.moveTo(mid + 10, mid + 10);
  spear.lineTo(46, 36);
  spear.lineTo(58, 58);
  spear.lineTo(36, 46);
  spear.closeSubpath();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(palette::outline, 6.5, Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(scrolls);
  painter.setPen(
      QPen(QBrush(gold_gradient(QPointF(20, 20), QPointF(70, 70), 1.0)), 3.5, Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(scrolls);
  painter.setPen(QPen(palette::outline, 1.5));
  painter.setBrush(gold_gradient(QPointF(20, 20), QPointF(58, 58), 0.95));
  painter.drawPath(spear);
  painter.setBrush(gold_gradient(QPointF(0, 54), QPointF(0, 66), 1.0));
  painter.drawEllipse(QPointF(60, 50), 3.5, 3.5);
  painter.drawEllipse(QPointF(50, 60), 3.5, 3.5);
  // The boss where the two bands cross, with a garnet.
  const QPointF boss(mid, mid);
  painter.setPen(QPen(palette::outline, 2));
  painter.setBrush(gold_gradient(boss - QPointF(0, 22), boss + QPointF(0, 22), 1.05));
  painter.drawPath(star(boss, 4, 22, 22, 0));
  painter.setBrush(QColor(0x1A, 0x14, 0x0C));
  painter.drawPath(star(boss, 4, 13, 13, 0));
  QRadialGradient garnet(boss - QPointF(2, 2), 9);
  garnet.setColorAt(0.0, QColor(0xFF, 0x9A, 0x7A));
  garnet.setColorAt(0.5, QColor(0xB4, 0x2A, 0x22));
  garnet.setColorAt(1.0, QColor(0x5A, 0x10, 0x10));
  painter.setPen(QPen(QColor(0x2A, 0x08, 0x08), 1));
  painter.setBrush(garnet);
  painter.drawEllipse(boss, 7.5, 7.5);
  return image;
}

}  // namespace tavrin::art
