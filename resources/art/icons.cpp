// The 128 x 128 icons: gold glyphs over a soft dark shadow (legible at 26 px
// on the dark header and footer), the account bust, the avatar ring and the
// status gems.
#include <QConicalGradient>
#include <QPainterPathStroker>
#include <QPen>
#include <QRadialGradient>
#include <QTransform>
#include <cmath>
#include <numbers>

#include "resources/art/canvas.h"
#include "resources/art/pictures.h"

namespace tavrin::art {
namespace {

// Builds each glyph as a vector path on a 128 x 128 grid, then gilds it in one shared pass.
// glyph_path picks the shape, often from thin lines laid by polyline and thickened by stroked, and
// paint_gold_glyph adds the shadow, the gradient and the dark rim. The bust, the ring and the gem
// bypass glyph_path and paint themselves from back to front, so the order of their draw calls
// matters. Each public function starts a layer of its own and returns it, and nothing is kept here
// between calls.
constexpr QSize icon_size{128, 128};

// Turns a thin line into the filled outline of a stroke that wide, half on each side of the line.
// simplified() removes the crossing edges, so the rim drawn later does not run through the inside
// of the glyph.
QPainterPath stroked(const QPainterPath& path, double width, Qt::PenCapStyle cap = Qt::RoundCap) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(cap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path).simplified();
}

// The path stays open: callers close it themselves or repeat the first point at the end. Without
// the initial moveTo the line would start at (0, 0).
QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& p : points) {
    if (first)
      path.moveTo(p);
    else
      path.lineTo(p);
    first = false;
  }
  return path;
}

QPainterPath gear() {
  const QPointF centre(64, 64);
  QPainterPath wheel;
  const int teeth = 8;
  for (int i = 0; i < teeth; ++i) {
    const double a = i * 360.0 / teeth;
    // One tooth, as radius and angle: up from the root at 40 to the tip at 52 and down again.
    // Teeth are 45 degrees apart and 30 wide at the root, so a 15 degree valley is left between
    // them. Subtracting 90 puts angle 0 at the top; the first corner, 40 at -15 degrees, lands
    // near (53.6, 25.4).
    const std::array<std::pair<double, double>, 4> corners = {
        {{40, a - 15}, {52, a - 8}, {52, a + 8}, {40, a + 15}}};
    for (std::size_t k = 0; k < corners.size(); ++k) {
      const double rad = (corners[k].second - 90) * std::numbers::pi / 180;
      const QPointF p = centre + QPointF(std::cos(rad), std::sin(rad)) * corners[k].first;
      if (i == 0 && k == 0)
        wheel.moveTo(p);
      else
        wheel.lineTo(p);
    }
  }
  wheel.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(centre, 16, 16);
  return wheel.simplified().subtracted(hole);
}

QPainterPath wrench() {
  QPainterPath handle = stroked(polyline({{32, 96}, {72, 56}}), 18);
  QPainterPath head;
  head.addEllipse(QPointF(82, 46), 26, 26);
  // The jaw: a slot cut along the handle's axis from the head's centre outwards.
  QPainterPath jaw;
  jaw.addRect(QRectF(-9, -40, 18, 40));
  QTransform place;
  // The rotation applies to the slot first, the move second. The slot's far end (0, -40) turns to
  // about (28, -28) and lands near (112, 16), up and right in line with the handle and well past
  // the head's edge, so the jaw opens outwards.
  place.translate(84, 44);
  place.rotate(45);
  head = head.subtracted(place.map(jaw));
  QPainterPath hole;
  hole.addEllipse(QPointF(34, 94), 4.5, 4.5);
  return handle.united(head).subtracted(hole);
}

QPainterPath page() {
  QPainterPath sheet = stroked(polyline({{30, 18}, {78, 18}, {98, 38}, {98, 110}, {30, 110}, {30, 18}}), 10);
  sheet.addPath(stroked(polyline({{78, 18}, {78, 38}, {98, 38}}), 7));
  for (const auto& [y, end] : {std::pair{56.0, 84.0}, {74.0, 84.0}, {92.0, 70.0}})
    sheet.addPath(stroked(polyline({{46, y}, {end, y}}), 8));
  return sheet.simplified();
}

QPainterPath beetle() {
  QPainterPath bug;
  bug.addEllipse(QPointF(64, 76), 25, 30);
  bug.addEllipse(QPointF(64, 40), 13, 12);
  QPainterPath legs;
  // Mirrors each limb about x = 64: an offset of 42 gives x = 22 on the left and 106 on the right.
  // The lines are gathered first and thickened together below.
  for (const double side : {-1.0, 1.0}) {
    legs.addPath(polyline({{64 + side * 18, 60}, {64 + side * 34, 52}, {64 + side * 42, 40}}));
    legs.addPath(polyline({{64 + side * 22, 78}, {64 + side * 44, 78}}));
    legs.addPath(polyline({{64 + side * 18, 96}, {64 + side * 34, 104}, {64 + side * 40, 116}}));
    legs.addPath(polyline({{64 + side * 6, 30}, {64 + side * 14, 16}, {64 + side * 22, 12}}));
  }
  bug.addPath(stroked(legs, 7));
  return bug.simplified();
}

QPainterPath glyph_path(Glyph glyph) {
  switch (glyph) {
    case Glyph::Settings:
      return gear();
    case Glyph::Minimize: {
      QPainterPath bar;
      // A radius of half the height makes both ends full half circles.
      bar.addRoundedRect(QRectF(24, 82, 80, 16), 8, 8);
      return bar;
    }
    case Glyph::Maximize: {
      QPainterPath window = stroked(polyline({{28, 32}, {100, 32}, {100, 98}, {28, 98}, {28, 32}}), 11);
      QPainterPath title;
      title.addRect(QRectF(28, 30, 72, 18));
      return window.united(title);
    }
    case Glyph::Close: {
      QPainterPath cross = polyline({{34, 34}, {94, 94}});
      cross.addPath(polyline({{94, 34}, {34, 94}}));
      return stroked(cross, 16);
    }
    case Glyph::Check:
      return stroked(polyline({{26, 66}, {52, 92}, {102, 36}}), 16);
    case Glyph::Download: {
      QPainterPath arrow = polyline({{64, 16}, {64, 76}});
      arrow.addPath(polyline({{38, 52}, {64, 78}, {90, 52}}));
      arrow.addPath(polyline({{22, 84}, {22, 106}, {106, 106}, {106, 84}}));
      return stroked(arrow, 12);
    }
    case Glyph::Pause: {
      QPainterPath bars;
      bars.addRoundedRect(QRectF(32, 24, 24, 80), 6, 6);
      bars.addRoundedRect(QRectF(72, 24, 24, 80), 6, 6);
      return bars;
    }
    case Glyph::Play: {
      QPainterPath triangle = polyline({{40, 26}, {40, 102}, {104, 64}});
      triangle.closeSubpath();
      // The stroke rounds the corners and grows the triangle by 5 on every side.
      return triangle.united(stroked(triangle, 10));
    }
    case Glyph::Repair:
      return wrench();
    case Glyph::Notes:
      return page();
    case Glyph::ReportBug:
      return beetle();
    case Glyph::SignOut: {
      QPainterPath door = polyline({{66, 22}, {30, 22}, {30, 106}, {66, 106}});
      door.addPath(polyline({{52, 64}, {108, 64}}));
      door.addPath(polyline({{88, 44}, {108, 64}, {88, 84}}));
      return stroked(door, 12);
    }
    case Glyph::ChevronDown:
      return stroked(polyline({{28, 46}, {64, 84}, {100, 46}}), 18);
    case Glyph::Copy: {
      // A sheet outlined behind a solid one, a gap between them.
      QPainterPath back;
      back.addRoundedRect(QRectF(20, 16, 60, 70), 9, 9);
      QPainterPath front;
      front.addRoundedRect(QRectF(48, 42, 60, 70), 9, 9);
      QPainterPath gap;
      // The front sheet grown by 10 on each side. It must be cut from the back sheet before the
      // front is united, or it would erase the front too.
      gap.addRoundedRect(QRectF(38, 32, 80, 90), 15, 15);
      return stroked(back, 11).subtracted(gap).united(front);
    }
    case Glyph::Folder: {
      QPainterPath folder = polyline({{18, 30}, {52, 30}, {62, 42}, {110, 42}, {110, 102}, {18, 102}});
      // The stroke of 8 widens the body to x = 14 to 114, and the fold line spans that same width,
      // so the cut runs right through and parts the flap from the body.
      folder.closeSubpath();
      // Round corners, and the fold of the flap across the body.
      return folder.united(stroked(folder, 8)).subtracted(stroked(polyline({{14, 56}, {114, 56}}), 7));
    }
    case Glyph::Plus: {
      QPainterPath cross = polyline({{64, 24}, {64, 104}});
      cross.addPath(polyline({{24, 64}, {104, 64}}));
      return stroked(cross, 18);
    }
  }
  // Reached only by a value outside the enumerators; the empty path has nothing to fill or
  // outline.
  return {};
}

void paint_gold_glyph(QImage& image, const QPainterPath& shape) {
  const QRectF bounds = shape.boundingRect();
  // The gradient runs down the glyph's own bounds, so a low bar such as Minimize, y 82 to 98, gets
  // the whole range of gold just as a tall glyph does. The rim goes on afterwards, as the fill
  // would cover its inner half.
  fill_with_shadow(image, shape, gold_gradient(bounds.topLeft(), bounds.bottomLeft(), 1.0), 3, 6, 0.85);
  QPainter painter(&image);
  prepare(painter);
  painter.setPen(QPen(QColor(0x4A, 0x36, 0x14, 200), 1.6));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
}

// light tints the facets that face the light and starts the table's shine, base fills the heart of
// the stone, and dark serves the rim, the facet edges and the shaded side.
struct GemColours {
  QColor light;
  QColor base;
  QColor dark;
};

GemColours gem_colours(Status status) {
  switch (status) {
    case Status::Online:
      return {QColor(0x9C, 0xF0, 0xA8), QColor(0x3C, 0xB0, 0x58), QColor(0x16, 0x52, 0x26)};
    case Status::Offline:
      return {QColor(0xB4, 0xBE, 0xCC), QColor(0x6C, 0x76, 0x84), QColor(0x2E, 0x34, 0x3E)};
    case Status::Maintenance:
      return {QColor(0xFF, 0xDC, 0x86), QColor(0xE8, 0x9C, 0x2C), QColor(0x74, 0x44, 0x0C)};
    case Status::Error:
      return {QColor(0xFF, 0x9A, 0x88), QColor(0xD4, 0x3A, 0x30), QColor(0x62, 0x12, 0x0E)};
  }
  return {};
}

}  // namespace

QImage draw_glyph_icon(Glyph glyph) {
  QImage image = new_layer(icon_size);
  paint_gold_glyph(image, glyph_path(glyph));
  return image;
}

QImage draw_account_icon() {
  QImage image = new_layer(icon_size);
  QPainterPath head;
  head.addEllipse(QPointF(64, 44), 23, 24);
  QPainterPath shoulders;
  shoulders.moveTo(18, 114);
  shoulders.cubicTo(18, 86, 38, 74, 64, 74);
  shoulders.cubicTo(90, 74, 110, 86, 110, 114);
  shoulders.closeSubpath();
  // A gap between head and shoulders keeps the bust readable when small.
  QPainterPath neck_gap;
  // Seven wider than the head all round. It is cut from the shoulders alone, before the head is
  // added, since it covers the head completely.
  neck_gap.addEllipse(QPointF(64, 44), 30, 31);
  const QPainterPath bust = head.united(shoulders.subtracted(neck_gap));
  fill_with_shadow(image, bust, gold_gradient(QPointF(0, 20), QPointF(0, 114), 1.05), 3, 6, 0.85);
  QPainter painter(&image);
  prepare(painter);
  painter.setPen(QPen(QColor(0x4A, 0x36, 0x14, 200), 1.6));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(bust);
  return image;
}

QImage draw_avatar_ring() {
  const QSize size(211, 205);
  QImage image = new_layer(size);
  QPainter painter(&image);
  prepare(painter);
  // Drawn on a 205 x 205 square stretched to the picture's width, so the
  // ring is round in the square box the account panel gives it.
  painter.scale(size.width() / 205.0, 1.0);
  const QPointF centre(102.5, 102.5);
  QRadialGradient disc(centre, 82);
  disc.setColorAt(0.0, QColor(0x20, 0x24, 0x2E));
  disc.setColorAt(0.8, QColor(0x12, 0x14, 0x1A));
  disc.setColorAt(1.0, QColor(0x05, 0x06, 0x08));
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  // Radius 81 reaches one unit under the band, whose inner edge is at 80, so no transparent seam
  // shows between them.
  painter.drawEllipse(centre, 81, 81);
  QConicalGradient metal(centre, 60);
  // The first and last stops share a colour, so no hard line appears where the sweep closes on
  // itself.
  metal.setColorAt(0.0, palette::gold_pale);
  metal.setColorAt(0.2, palette::gold);
  metal.setColorAt(0.35, palette::bronze);
  metal.setColorAt(0.55, palette::gold);
  metal.setColorAt(0.7, palette::gold_pale);
  metal.setColorAt(0.85, palette::gold_dark);
  metal.setColorAt(1.0, palette::gold_pale);
  // Two circles in one path: under the default odd-even fill the inner one becomes a hole, leaving
  // a band from 80 to 98. The groove and studs sit at 89, its middle.
  QPainterPath ring;
  ring.addEllipse(centre, 98, 98);
  ring.addEllipse(centre, 80, 80);
  painter.setBrush(metal);
  painter.setPen(QPen(palette::outline, 3));
  painter.drawPath(ring);
  // A fine engraved groove and studs around the band.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0x4A, 0x36, 0x14, 180), 1.5));
  painter.drawEllipse(centre, 89, 89);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 24; ++i) {
    // Steps are 15 degrees, so every sixth falls on a quarter turn. Those four places are left
    // free for the lozenges below, which leaves 20 studs.
    if (i % 6 == 0) continue;
    const double a = i * 2 * std::numbers::pi / 24;
    const QPointF at = centre + QPointF(std::cos(a), std::sin(a)) * 89;
    painter.setBrush(QColor(0x3A, 0x2A, 0x10));
    painter.drawEllipse(at, 3, 3);
    painter.setBrush(QColor(0xFF, 0xF0, 0xC0, 200));
    painter.drawEllipse(at - QPointF(0.8, 0.8), 1.2, 1.2);
  }
  for (int i = 0; i < 4; ++i) {
    const double a = i * std::numbers::pi / 2;
    paint_lozenge(painter, centre + QPointF(std::cos(a), std::sin(a)) * 89, 10, 10, 1.1);
  }
  return image;
}

QImage draw_status_gem(Status status) {
  const GemColours colours = gem_colours(status);
  QImage image = new_layer(icon_size);
  QPainter painter(&image);
  prepare(painter);
  const QPointF centre(64, 64);
  // Gold bezel.
  painter.setPen(QPen(palette::outline, 3));
  painter.setBrush(gold_gradient(QPointF(0, 8), QPointF(0, 120), 1.0));
  painter.drawEllipse(centre, 56, 56);
  // The stone: a crown of facets around an octagonal table.
  const double girdle = 45;
  const double table = 24;
  // The centre is shifted up and left, so the lower right rim, about 60.6 away against a radius of
  // 60, is the part that reaches the full dark colour.
  QRadialGradient stone(centre + QPointF(-10, -12), 60);
  stone.setColorAt(0.0, colours.base);
  stone.setColorAt(1.0, colours.dark);
  painter.setPen(QPen(colours.dark, 2));
  painter.setBrush(stone);
  painter.drawEllipse(centre, girdle, girdle);
  // Degrees run clockwise from the top, because y grows downwards.
  auto point = [&](double radius, double degrees) {
    const double rad = (degrees - 90) * std::numbers::pi / 180;
    return centre + QPointF(std::cos(rad), std::sin(rad)) * radius;
  };
  painter.setPen(QPen(with_alpha(colours.dark, 0.6), 1.2));
  for (int i = 0; i < 8; ++i) {
    // Each facet is a triangle with its base on the table and its tip near the girdle. The first
    // has its tip at 22.5 degrees and its base corners at 0 and 45, where its neighbours' bases
    // begin.
    const double a = i * 45.0 + 22.5;
    QPainterPath facet;
    facet.moveTo(point(table, a - 22.5));
    facet.lineTo(point(girdle - 1, a));
    facet.lineTo(point(table, a + 22.5));
    facet.closeSubpath();
    // Facets facing the light (upper left) are brighter.
    const double facing = std::cos((a + 45) * std::numbers::pi / 180);
    // facing peaks at 315 degrees, the upper left. The facet at 292.5 gets 0.92 and so light at
    // about 0.57 opacity; the opposite one at 112.5 gets -0.92 and dark at about 0.66. The minus
    // sign keeps the dark opacity positive.
    painter.setBrush(facing > 0 ? with_alpha(colours.light, 0.15 + 0.45 * facing)
                                : with_alpha(colours.dark, 0.2 - 0.5 * facing));
    painter.drawPath(facet);
  }
  QPainterPath top = star(centre, 8, table, table, 22.5);
  QLinearGradient shine(centre - QPointF(table, table), centre + QPointF(table, table));
  shine.setColorAt(0.0, colours.light);
  shine.setColorAt(1.0, colours.base);
  painter.setBrush(shine);
  painter.drawPath(top);
  // A highlight and a sparkle.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 170));
  // The move comes before the turn, so the ellipse tilts about its own centre. Without the restore
  // the sparkle below would be shifted and tilted as well.
  painter.save();
  painter.translate(centre + QPointF(-17, -20));
  painter.rotate(-35);
  painter.drawEllipse(QPointF(0, 0), 13, 6);
  painter.restore();
  painter.setBrush(QColor(255, 255, 255, 230));
  painter.drawPath(star(centre + QPointF(16, 14), 4, 8, 2, 0));
  return image;
}

}  // namespace tavrin::art
