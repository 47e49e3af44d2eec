// The robed monk of the home screen, the brand logo and the game's icon.
#include <QFont>
#include <QFontMetricsF>
#include <QPen>
#include <QRadialGradient>
#include <array>
#include <cmath>
#include <utility>

#include "resources/art/canvas.h"
#include "resources/art/pictures.h"

namespace tavrin::art {
namespace {

// Right and top edges of a layer's shape: the pixels whose neighbour towards
// the light (dx, dy) lies outside the shape.
QImage rim_mask(const QImage& layer, int dx, int dy, const QColor& colour) {
  QImage rim = new_layer(layer.size());
  for (int y = 0; y < layer.height(); ++y) {
    // Both images are accessed as rows of 32-bit QRgb values, so the layer passed in must be in
    // such a format. constScanLine reads the source without making Qt detach and copy it.
    const auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(rim.scanLine(y));
    // A positive dy points up, against the image's y axis, while a positive dx points right. With
    // (6, 4) the pixel at (100, 200) looks at (106, 196). A neighbour beyond the image border
    // counts as empty, so a shape touching the border is lit there too.
    const int sy = y - dy;
    for (int x = 0; x < layer.width(); ++x) {
      const int sx = x + dx;
      const int inside = qAlpha(row[x]);
      int neighbour = 0;
      if (sx >= 0 && sx < layer.width() && sy >= 0 && sy < layer.height())
        neighbour = qAlpha(reinterpret_cast<const QRgb*>(layer.constScanLine(sy))[sx]);
      // The rim is strong where this pixel is covered and its neighbour is not. With a colour
      // alpha of 190, full cover next to nothing gives 190, half cover (128) gives 95, and full
      // cover next to full cover gives 0. Soft edges therefore stay soft.
      const int alpha = inside * (255 - neighbour) / 255 * colour.alpha() / 255;
      out[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), alpha));
    }
  }
  return rim;
}

// The hood is cut from the same cloth as the mantle and drapes onto it in a
// curve across the chest.
QPainterPath monk_hood() {
  QPainterPath hood;
  hood.moveTo(306, 34);
  hood.cubicTo(345, 48, 370, 82, 376, 124);
  hood.cubicTo(382, 160, 392, 200, 404, 236);
  hood.cubicTo(380, 264, 340, 290, 300, 300);
  hood.cubicTo(260, 290, 220, 264, 196, 236);
  hood.cubicTo(208, 190, 214, 132, 234, 96);
  hood.cubicTo(250, 62, 278, 38, 306, 34);
  hood.closeSubpath();
  return hood;
}

// An open path that repeats the lower edge of monk_hood() point for point, from (404, 236) through
// (300, 300) to (196, 236). It carries the edge's shadow and highlight, so both functions have to
// change together or those strokes come away from the cloth.
QPainterPath monk_hood_drape() {
  QPainterPath drape;
  drape.moveTo(404, 236);
  drape.cubicTo(380, 264, 340, 290, 300, 300);
  drape.cubicTo(260, 290, 220, 264, 196, 236);
  return drape;
}

QPainterPath monk_face_opening() {
  QPainterPath face;
  face.moveTo(298, 98);
  face.cubicTo(318, 100, 334, 118, 334, 144);
  face.cubicTo(336, 170, 330, 196, 320, 212);
  face.cubicTo(310, 222, 286, 224, 274, 212);
  face.cubicTo(262, 196, 258, 166, 262, 140);
  face.cubicTo(266, 116, 280, 98, 298, 98);
  face.closeSubpath();
  return face;
}

QPainterPath monk_beard() {
  QPainterPath beard;
  beard.moveTo(272, 186);
  beard.cubicTo(268, 222, 282, 264, 300, 296);
  beard.cubicTo(314, 266, 326, 222, 324, 186);
  beard.cubicTo(312, 200, 286, 200, 272, 186);
  beard.closeSubpath();
  return beard;
}

QPainterPath monk_mantle() {
  QPainterPath mantle;
  mantle.moveTo(222, 204);
  mantle.cubicTo(198, 214, 182, 226, 172, 244);
  mantle.cubicTo(160, 272, 150, 302, 146, 334);
  mantle.cubicTo(190, 372, 250, 396, 300, 410);
  mantle.cubicTo(350, 396, 414, 372, 456, 334);
  mantle.cubicTo(452, 300, 442, 264, 428, 242);
  mantle.cubicTo(414, 222, 396, 212, 378, 204);
  mantle.closeSubpath();
  return mantle;
}

// The same two curves as the lower edge of monk_mantle(), left open so that the gold trim follows
// the bottom without running up the sides. Moving one without the other leaves the trim beside the
// cloth.
QPainterPath monk_mantle_hem() {
  QPainterPath hem;
  hem.moveTo(146, 334);
  hem.cubicTo(190, 372, 250, 396, 300, 410);
  hem.cubicTo(350, 396, 414, 372, 456, 334);
  return hem;
}

QPainterPath monk_robe() {
  QPainterPath robe;
  robe.moveTo(190, 300);
  robe.cubicTo(176, 450, 150, 620, 110, 800);
  robe.cubicTo(180, 820, 246, 806, 300, 816);
  robe.cubicTo(360, 826, 424, 810, 484, 800);
  robe.cubicTo(452, 620, 432, 450, 414, 300);
  robe.closeSubpath();
  return robe;
}

QPainterPath monk_left_sleeve() {
  QPainterPath sleeve;
  sleeve.moveTo(178, 290);
  sleeve.cubicTo(158, 340, 126, 384, 102, 444);
  sleeve.cubicTo(120, 466, 150, 474, 176, 470);
  sleeve.cubicTo(186, 430, 206, 380, 226, 330);
  sleeve.closeSubpath();
  return sleeve;
}

QPainterPath monk_right_sleeve() {
  QPainterPath sleeve;
  sleeve.moveTo(420, 296);
  sleeve.cubicTo(452, 350, 462, 420, 446, 488);
  sleeve.cubicTo(420, 506, 380, 512, 350, 500);
  sleeve.cubicTo(360, 440, 378, 380, 382, 320);
  sleeve.closeSubpath();
  return sleeve;
}

// Repeats the bottom curve of monk_right_sleeve(), from (446, 488) to (350, 500), so the trim can
// be stroked alone. monk_left_cuff() does the same for the left sleeve, and each pair must be kept
// in step.
QPainterPath monk_right_cuff() {
  QPainterPath cuff;
  cuff.moveTo(446, 488);
  cuff.cubicTo(420, 506, 380, 512, 350, 500);
  return cuff;
}

QPainterPath monk_left_cuff() {
  QPainterPath cuff;
  cuff.moveTo(102, 444);
  cuff.cubicTo(120, 466, 150, 474, 176, 470);
  return cuff;
}

// The right hand rests on the belt, coming out of its sleeve.
QPainterPath monk_resting_hand() {
  QPainterPath hand;
  hand.moveTo(362, 482);
  hand.cubicTo(350, 476, 326, 478, 316, 486);
  hand.cubicTo(308, 494, 314, 506, 328, 508);
  hand.cubicTo(342, 510, 358, 506, 366, 500);
  hand.closeSubpath();
  return hand;
}

// A twisted cord along path: a base stroke crossed by short slanted strands.
void paint_rope(QPainter& painter, const QPainterPath& path, double width, const QColor& base,
                const QColor& light) {
  // The painter's pen and brush are changed here and not put back, so a caller has to set its own
  // before drawing the next shape.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(base, width, Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(path);
  const double length = path.length();
  painter.setPen(QPen(light, width * 0.28, Qt::SolidLine, Qt::RoundCap));
  // Strands are spaced by the cord's width: at 12 px the first sits 6 px in, the next follow every
  // 8.4 px and they stop 3.6 px before the end. A path shorter than 0.8 of the width, or an empty
  // one, gets no strands.
  for (double at = width * 0.5; at < length - width * 0.3; at += width * 0.7) {
    // On a curve Qt's percentage does not grow evenly with distance, so the distance is converted
    // first. Using at / length directly would bunch the strands where the curve bends.
    const double t = path.percentAtLength(at);
    const QPointF p = path.pointAtPercent(t);
    const double angle = (path.angleAtPercent(t) + 55) * 3.14159265358979 / 180;
    // Qt measures path angles counter-clockwise while y grows downwards, hence the minus on the
    // sine. The strand stays within the base stroke: at width 12 it reaches 12 * 0.42 * sin 55,
    // about 4.1 px, to the side, and its round cap adds 1.7, which is under the 6 px half width.
    const QPointF d(std::cos(angle) * width * 0.42, -std::sin(angle) * width * 0.42);
    painter.drawLine(p - d, p + d);
  }
}

QPainterPath monk_hand() {
  QPainterPath hand;
  hand.moveTo(116, 452);
  hand.cubicTo(118, 440, 158, 440, 164, 452);
  hand.cubicTo(170, 466, 164, 486, 150, 492);
  hand.cubicTo(134, 496, 118, 488, 114, 474);
  hand.closeSubpath();
  return hand;
}

void paint_staff(QPainter& painter) {
  QLinearGradient wood(122, 0, 142, 0);
  wood.setColorAt(0.0, QColor(0x2E, 0x20, 0x14));
  wood.setColorAt(0.55, QColor(0x6A, 0x4A, 0x2C));
  wood.setColorAt(1.0, QColor(0x3A, 0x28, 0x18));
  QPainterPath shaft;
  // The shaft leans: its 11 px width starts at x 122 at the top and at 133 at the foot. The wood
  // gradient runs across x, so the light streak stays vertical while the shaft drifts through it.
  shaft.moveTo(122, 92);
  shaft.lineTo(133, 92);
  shaft.lineTo(144, 812);
  shaft.lineTo(133, 812);
  shaft.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(wood);
  painter.drawPath(shaft);
  // Gold bands and the prongs that hold the crystal.
  painter.setBrush(gold_gradient(QPointF(0, 84), QPointF(0, 100)));
  painter.drawRoundedRect(QRectF(118, 84, 20, 12), 3, 3);
  painter.drawRoundedRect(QRectF(121, 108, 15, 6), 2, 2);
  QPen prong(QBrush(gold_gradient(QPointF(0, 20), QPointF(0, 90))), 5, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(prong);
  painter.setBrush(Qt::NoBrush);
  QPainterPath prongs;
  // Two open curves from one foot at (128, 86), mirrored about x = 128, which is also the axis of
  // the crystal in paint_crystal(). Moving the staff's head means moving both.
  prongs.moveTo(128, 86);
  prongs.cubicTo(102, 78, 98, 46, 112, 24);
  prongs.moveTo(128, 86);
  prongs.cubicTo(154, 78, 158, 46, 144, 24);
  painter.drawPath(prongs);
}

// Works on the finished figure rather than with the staff, because the halo has to spread over
// empty pixels around the figure and should not be darkened by the shading passes. Its centre must
// match the prongs drawn by paint_staff().
void paint_crystal(QImage& image) {
  const QPointF centre(128, 50);
  QImage glow = new_layer(image.size());
  {
    // The block ends this painter before the glow layer is read as an image below.
    QPainter g(&glow);
    prepare(g);
    QRadialGradient halo(centre, 70);
    halo.setColorAt(0.0, QColor(0xFF, 0xD6, 0x86, 190));
    // The halo falls off quickly and then slowly: alpha drops from 190 to 70 within the first 28
    // px and takes the remaining 42 px to reach zero.
    halo.setColorAt(0.4, QColor(0xFF, 0xB8, 0x50, 70));
    halo.setColorAt(1.0, QColor(0xFF, 0xB8, 0x50, 0));
    g.setPen(Qt::NoPen);
    g.setBrush(halo);
    g.drawEllipse(centre, 70, 70);
  }
  QPainter painter(&image);
  prepare(painter);
  painter.drawImage(0, 0, glow);
  QPainterPath crystal;
  crystal.moveTo(128, 18);
  crystal.lineTo(142, 50);
  crystal.lineTo(128, 82);
  crystal.lineTo(114, 50);
  crystal.closeSubpath();
  QLinearGradient body(114, 18, 142, 82);
  body.setColorAt(0.0, QColor(0xFF, 0xF6, 0xD0));
  body.setColorAt(0.5, QColor(0xFF, 0xC8, 0x5A));
  body.setColorAt(1.0, QColor(0xC8, 0x78, 0x20));
  painter.setPen(QPen(QColor(0x7A, 0x4A, 0x14), 1.5));
  painter.setBrush(body);
  painter.drawPath(crystal);
  painter.setPen(QPen(QColor(255, 255, 240, 180), 1.5));
  painter.drawLine(QPointF(128, 22), QPointF(128, 78));
  painter.drawLine(QPointF(118, 50), QPointF(138, 50));
}

}  // namespace

// Paints back to front into one transparent layer, so each garment hides the unfinished ends of
// what lies beneath it: the mantle covers the tops of the robe and sleeves, and the hood covers
// the neck of the mantle. The layer's alpha then serves as the silhouette for shading and rim
// light. The crystal and the ground shadow come after that, since either would alter the
// silhouette.
QImage draw_monk() {
  const QSize size(561, 840);
  QImage figure = new_layer(size);
  {
    QPainter painter(&figure);
    prepare(painter);
    painter.setPen(Qt::NoPen);

    // The robe, with folds falling from the belt.
    const QPainterPath robe = monk_robe();
    QLinearGradient cloth(110, 0, 484, 0);
    cloth.setColorAt(0.0, QColor(0x30, 0x21, 0x15));
    cloth.setColorAt(0.55, QColor(0x62, 0x45, 0x2A));
    cloth.setColorAt(1.0, QColor(0x44, 0x2F, 0x1D));
    painter.setBrush(cloth);
    painter.drawPath(robe);
    {
      // Folds get a layer of their own so that the blur softens them and leaves the robe's outline
      // sharp. The later fold and shadow layers work the same way.
      QImage folds = new_layer(size);
      QPainter f(&folds);
      prepare(f);
      f.setBrush(Qt::NoBrush);
      for (const double x : {214.0, 252.0, 294.0, 338.0, 384.0, 424.0}) {
        QPainterPath fold;
        fold.moveTo(x, 480);
        // Folds fan out from x = 300 in proportion to their distance from it. The one starting at
        // 214 has a spread of -43 and ends at 171, the one at 424 ends at 486, and the one at 294
        // falls nearly straight to 291.
        const double spread = (x - 300) * 0.5;
        fold.cubicTo(x + spread * 0.2 - 8, 580, x + spread * 0.6 + 10, 690, x + spread, 810);
        f.setPen(QPen(QColor(0x16, 0x0E, 0x08, 150), 11, Qt::SolidLine, Qt::RoundCap));
        f.drawPath(fold);
        f.setPen(QPen(QColor(0x8A, 0x66, 0x42, 90), 5, Qt::SolidLine, Qt::RoundCap));
        f.drawPath(fold.translated(11, 0));
      }
      // The painter has to let go of the layer before blur() works on its pixels.
      f.end();
      blur(folds, 5);
      painter.save();
      // Blurring carries the strokes past the robe's edge, and the clip cuts that off. The save
      // and restore around it keep the clip from affecting the belt and arms painted later.
      painter.setClipPath(robe);
      painter.drawImage(0, 0, folds);
      painter.restore();
    }

    // A darker band with a gold line along the hem.
    {
      QPainterPath hem;
      // Follows the bottom edge of monk_robe() but starts and ends 10 px further out, so the
      // stroke's ends fall outside the clip and the band reaches both sides of the robe.
      hem.moveTo(100, 800);
      hem.cubicTo(180, 820, 246, 806, 300, 816);
      hem.cubicTo(360, 826, 424, 810, 494, 800);
      painter.save();
      painter.setClipPath(robe);
      painter.setBrush(Qt::NoBrush);
      // The pen is centred on the robe's edge and the clip removes its lower half, leaving a band
      // about 15 px high. The gold line, raised by 16 px, then lies along the top of that band.
      painter.setPen(QPen(QColor(0x22, 0x17, 0x0E, 200), 30));
      painter.drawPath(hem);
      painter.setPen(QPen(QBrush(gold_gradient(QPointF(0, 770), QPointF(0, 830), 0.75)), 4));
      painter.drawPath(hem.translated(0, -16));
      painter.restore();
      painter.setPen(Qt::NoPen);
    }

    // The rope belt, its knot and the hanging cords.
    const QColor rope_base(0x6E, 0x56, 0x2A);
    const QColor rope_light(0xC0, 0xA0, 0x5A);
    QPainterPath rope;
    rope.moveTo(194, 470);
    rope.cubicTo(260, 488, 340, 488, 416, 468);
    paint_rope(painter, rope, 12, rope_base, rope_light);
    QPainterPath cord_left;
    cord_left.moveTo(262, 484);
    cord_left.cubicTo(256, 540, 250, 590, 246, 640);
    QPainterPath cord_right;
    cord_right.moveTo(268, 484);
    cord_right.cubicTo(272, 530, 276, 580, 274, 622);
    paint_rope(painter, cord_left, 7, rope_base, rope_light);
    paint_rope(painter, cord_right, 7, rope_base, rope_light);
    painter.setPen(QPen(QColor(0x4A, 0x38, 0x18), 1.2));
    painter.setBrush(QColor(0x9A, 0x7A, 0x3C));
    // Painted after the belt and cords because it hides the two cord tops at x 262 and 268.
    painter.drawEllipse(QPointF(265, 484), 11, 9);
    // These tips repeat the end points of cord_left and cord_right. If a cord is moved or
    // lengthened, its tip here must follow or the tassel hangs loose.
    for (const QPointF tip : {QPointF(246, 640), QPointF(274, 622)}) {
      QPainterPath tassel;
      tassel.moveTo(tip + QPointF(-4, -2));
      tassel.lineTo(tip + QPointF(4, -2));
      tassel.lineTo(tip + QPointF(8, 24));
      tassel.lineTo(tip + QPointF(-8, 24));
      tassel.closeSubpath();
      painter.setBrush(QColor(0x8A, 0x6C, 0x34));
      painter.drawPath(tassel);
      painter.setBrush(rope_light);
      painter.drawRect(QRectF(tip.x() - 5, tip.y() - 3, 10, 4));
    }
    painter.setPen(Qt::NoPen);

    // The right arm rests across the waist, its hand hidden in the sleeve.
    QLinearGradient skin(0, 440, 0, 510);
    skin.setColorAt(0.0, QColor(0xB0, 0x86, 0x62));
    skin.setColorAt(1.0, QColor(0x6A, 0x48, 0x32));
    painter.setPen(QPen(QColor(0x3E, 0x28, 0x1A), 1.5));
    painter.setBrush(skin);
    // The hand comes before the sleeve, whose left edge then covers the wrist from about x = 350
    // onwards.
    painter.drawPath(monk_resting_hand());
    painter.setPen(QPen(QColor(0x4A, 0x30, 0x20, 200), 1.4));
    for (const double y : {490.0, 497.0}) painter.drawLine(QPointF(318, y), QPointF(340, y + 1));
    painter.setPen(Qt::NoPen);
    QLinearGradient sleeve_shade(346, 300, 462, 520);
    sleeve_shade.setColorAt(0.0, QColor(0x4E, 0x36, 0x22));
    sleeve_shade.setColorAt(1.0, QColor(0x66, 0x48, 0x2C));
    painter.setBrush(sleeve_shade);
    painter.drawPath(monk_right_sleeve());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x1E, 0x14, 0x0C, 170), 5, Qt::SolidLine, Qt::RoundCap));
    for (const auto& [from, to] :
         {std::pair{QPointF(424, 330), QPointF(436, 470)}, std::pair{QPointF(396, 360), QPointF(392, 490)}})
      painter.drawLine(from, to);
    painter.setPen(
        QPen(QBrush(gold_gradient(QPointF(0, 480), QPointF(0, 512), 0.7)), 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(monk_right_cuff());
    painter.setPen(Qt::NoPen);

    // The left arm holds the staff.
    const QPainterPath left_sleeve = monk_left_sleeve();
    QLinearGradient left_shade(102, 290, 226, 470);
    left_shade.setColorAt(0.0, QColor(0x3A, 0x28, 0x18));
    left_shade.setColorAt(1.0, QColor(0x2A, 0x1C, 0x10));
    painter.setBrush(left_shade);
    painter.drawPath(left_sleeve);
    painter.setBrush(QColor(0x1E, 0x14, 0x0C));
    painter.drawEllipse(QPointF(142, 464), 28, 7);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(
        QPen(QBrush(gold_gradient(QPointF(0, 444), QPointF(0, 476), 0.6)), 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(monk_left_cuff());
    painter.setPen(Qt::NoPen);
    // The staff goes between the sleeve and the fist. At y = 464 the shaft runs from about x 128
    // to 139, inside the fist's span of roughly 115 to 165, so painting the hand afterwards makes
    // it close around the wood.
    paint_staff(painter);
    painter.setPen(QPen(QColor(0x3E, 0x28, 0x1A), 1.5));
    // The gradient made for the resting hand serves here too: it spans y 440 to 510, which takes
    // in both hands. The staff has changed the brush since, so it must be set again.
    painter.setBrush(skin);
    painter.drawPath(monk_hand());
    painter.setPen(QPen(QColor(0x4A, 0x30, 0x20, 200), 1.6));
    for (const double y : {461.0, 470.0, 479.0}) painter.drawLine(QPointF(120, y), QPointF(160, y + 1));

    // The mantle over the shoulders with its gold hem and clasp.
    painter.setPen(Qt::NoPen);
    QLinearGradient mantle_shade(0, 204, 0, 410);
    mantle_shade.setColorAt(0.0, QColor(0x40, 0x36, 0x2C));
    mantle_shade.setColorAt(1.0, QColor(0x26, 0x1E, 0x17));
    painter.setBrush(mantle_shade);
    painter.drawPath(monk_mantle());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(
        QPen(QBrush(gold_gradient(QPointF(0, 320), QPointF(0, 420), 0.85)), 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(monk_mantle_hem());
    painter.setPen(QPen(QColor(0x1A, 0x14, 0x0E, 160), 2));
    // The gold trim is 6 px wide and so ends 3 px above the hem curve. This dark line, 6 px up,
    // leaves a narrow strip of cloth between them and reads as a seam.
    painter.drawPath(monk_mantle_hem().translated(0, -6));

    // Folds of the mantle falling from the shoulders.
    {
      QImage folds = new_layer(size);
      QPainter f(&folds);
      prepare(f);
      f.setBrush(Qt::NoBrush);
      f.setPen(QPen(QColor(0x0E, 0x0A, 0x07, 150), 8, Qt::SolidLine, Qt::RoundCap));
      for (const auto& [from, to] :
           {std::pair{QPointF(196, 260), QPointF(180, 350)}, std::pair{QPointF(240, 300), QPointF(236, 388)},
            std::pair{QPointF(360, 300), QPointF(366, 386)}, std::pair{QPointF(406, 262), QPointF(424, 350)}})
        f.drawLine(from, to);
      f.end();
      blur(folds, 6);
      painter.save();
      painter.setClipPath(monk_mantle());
      painter.drawImage(0, 0, folds);
      painter.restore();
    }

    // The hood, the face in its shadow, the beard.
    painter.setPen(Qt::NoPen);
    QLinearGradient hood_shade(196, 0, 404, 0);
    hood_shade.setColorAt(0.0, QColor(0x2A, 0x22, 0x1A));
    hood_shade.setColorAt(0.6, QColor(0x48, 0x3C, 0x30));
    hood_shade.setColorAt(1.0, QColor(0x36, 0x2C, 0x22));
    painter.setBrush(hood_shade);
    painter.drawPath(monk_hood());
    {
      // The drape's lower edge casts a soft shadow on the mantle.
      QImage drape = new_layer(size);
      QPainter d(&drape);
      prepare(d);
      d.setPen(QPen(QColor(0, 0, 0, 150), 10, Qt::SolidLine, Qt::RoundCap));
      // Lowered by 6 px, the 10 px stroke begins about 1 px under the hood's edge, so the shadow
      // falls downwards.
      d.drawPath(monk_hood_drape().translated(0, 6));
      d.end();
      blur(drape, 6);
      painter.save();
      // Taking the hood out of the mantle leaves just the cloth that can receive the shadow.
      // Without it the blurred stroke would also darken the hood that casts it, and without the
      // mantle it would spill over the sleeves.
      QPainterPath below = monk_mantle().subtracted(monk_hood());
      painter.setClipPath(below);
      painter.drawImage(0, 0, drape);
      painter.restore();
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(QColor(0x5E, 0x4E, 0x3C), 2));
      painter.drawPath(monk_hood_drape());
      painter.setPen(Qt::NoPen);
    }
    {
      // Soft folds of the hood around the face.
      QImage folds = new_layer(size);
      QPainter f(&folds);
      prepare(f);
      f.setBrush(Qt::NoBrush);
      f.setPen(QPen(QColor(0x0E, 0x0A, 0x07, 130), 7, Qt::SolidLine, Qt::RoundCap));
      QPainterPath creases;
      creases.moveTo(300, 46);
      creases.cubicTo(270, 70, 250, 110, 244, 170);
      creases.moveTo(330, 60);
      creases.cubicTo(352, 100, 356, 150, 360, 222);
      creases.moveTo(236, 210);
      creases.cubicTo(250, 240, 262, 262, 284, 284);
      f.drawPath(creases);
      f.end();
      blur(folds, 6);
      painter.save();
      painter.setClipPath(monk_hood());
      painter.drawImage(0, 0, folds);
      painter.restore();
    }
    const QPainterPath opening = monk_face_opening();
    // The hood's thick rim around the face catches the light.
    painter.setPen(QPen(QColor(0x62, 0x50, 0x3E), 7));
    painter.setBrush(QColor(0x0A, 0x07, 0x05));
    // The pen is centred on the opening, so half of the 7 px rim lies inside the path. The face
    // and shadow painted under the clip can cover that inner half, while the outer 3.5 px keep
    // their colour.
    painter.drawPath(opening);
    painter.setPen(Qt::NoPen);
    painter.save();
    painter.setClipPath(opening);
    // An old face, mostly in the hood's shadow, lit a little from below right.
    QRadialGradient face(QPointF(306, 196), 44);
    face.setColorAt(0.0, QColor(0x7A, 0x56, 0x3E));
    face.setColorAt(0.6, QColor(0x4A, 0x32, 0x24));
    face.setColorAt(1.0, QColor(0x1A, 0x12, 0x0C));
    painter.setBrush(face);
    painter.drawEllipse(QPointF(298, 178), 27, 40);
    painter.setBrush(QColor(0x12, 0x0C, 0x08, 200));
    painter.drawEllipse(QPointF(287, 166), 6, 2.6);
    painter.drawEllipse(QPointF(309, 166), 6, 2.6);
    painter.setBrush(QColor(0xC8, 0x9A, 0x70, 110));
    QPainterPath nose;
    nose.moveTo(300, 160);
    nose.cubicTo(304, 170, 306, 180, 307, 186);
    nose.lineTo(300, 188);
    nose.closeSubpath();
    painter.drawPath(nose);
    QLinearGradient hood_shadow(0, 98, 0, 190);
    hood_shadow.setColorAt(0.0, QColor(0x05, 0x03, 0x02, 250));
    hood_shadow.setColorAt(0.45, QColor(0x05, 0x03, 0x02, 150));
    hood_shadow.setColorAt(1.0, QColor(0x05, 0x03, 0x02, 0));
    // Laid over the eyes and nose so that they sink into the hood. Alpha is 250 at the top, 150
    // near y = 139, about 71 at the eyes (y = 166) and zero from 190 down. The rectangle is wider
    // than the opening and relies on the clip.
    painter.fillRect(QRectF(250, 96, 100, 100), hood_shadow);
    // The clip has to end before the beard, which hangs to y = 296, far below the face opening.
    painter.restore();
    const QPainterPath beard = monk_beard();
    QLinearGradient grey(0, 186, 0, 296);
    grey.setColorAt(0.0, QColor(0xC4, 0xBC, 0xAC));
    grey.setColorAt(1.0, QColor(0x7A, 0x72, 0x64));
    painter.setBrush(grey);
    painter.drawPath(beard);
    // Moustache.
    QPainterPath moustache;
    moustache.moveTo(298, 188);
    moustache.cubicTo(286, 186, 276, 194, 272, 206);
    moustache.cubicTo(282, 198, 292, 196, 298, 197);
    moustache.cubicTo(304, 196, 314, 198, 324, 206);
    moustache.cubicTo(320, 194, 310, 186, 298, 188);
    moustache.closeSubpath();
    painter.setBrush(QColor(0xD4, 0xCC, 0xBC));
    painter.drawPath(moustache);
    painter.setPen(QPen(QColor(0x5A, 0x52, 0x46, 150), 1.4));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 7; ++i) {
      const double x = 280 + i * 6;
      QPainterPath strand;
      strand.moveTo(x, 204);
      // The strands start evenly across the beard and gather towards its tip. Their tops run from
      // x 280 to 316, but the ends shrink to a tenth of that spread, from 297.2 to 300.8; the
      // middle one starts at 298 and ends at 299.
      strand.cubicTo(x + 1, 230, 296 + (x - 298) * 0.3, 260, 299 + (x - 298) * 0.1, 288);
      painter.drawPath(strand);
    }
    // Clasp of the mantle.
    painter.setPen(QPen(palette::umber, 1.5));
    painter.setBrush(gold_gradient(QPointF(0, 302), QPointF(0, 326)));
    painter.drawEllipse(QPointF(346, 314), 11, 11);
    painter.setBrush(QColor(0x8A, 0x1E, 0x1E));
    painter.drawEllipse(QPointF(346, 314), 4.5, 4.5);
  }

  // Shade the figure as lit from the upper right, then add the rim of light.
  {
    QPainter painter(&figure);
    prepare(painter);
    // SourceAtop keeps the alpha already in the figure, so the full-size fills below tint painted
    // pixels and leave the empty background transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QLinearGradient side(90, 0, 480, 0);
    side.setColorAt(0.0, QColor(0, 0, 0, 120));
    // Most of the side shading is gone by x = 304, just past the middle of the figure: alpha falls
    // from 120 to 10 there and fades out over the rest.
    side.setColorAt(0.55, QColor(0, 0, 0, 10));
    side.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.fillRect(figure.rect(), side);
    QLinearGradient floor(0, 640, 0, 830);
    floor.setColorAt(0.0, QColor(0, 0, 0, 0));
    floor.setColorAt(1.0, QColor(0, 0, 0, 110));
    painter.fillRect(figure.rect(), floor);
  }
  // Taken after the shading so that the light is not dimmed by it, and before the crystal so that
  // the halo's soft alpha does not count as part of the outline.
  QImage rim = rim_mask(figure, 6, 4, QColor(0xFF, 0xB8, 0x70, 190));
  blur(rim, 3);
  {
    QPainter painter(&figure);
    // The blur has pushed some of the rim outside the figure. SourceAtop drops that part, so the
    // light falls inwards from the edge and no glow forms around the body.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.drawImage(0, 0, rim);
  }
  paint_crystal(figure);

  // Shadow on the ground, under everything.
  QImage image = new_layer(size);
  {
    QImage ground = new_layer(size);
    QPainter g(&ground);
    prepare(g);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0, 0, 0, 130));
    // The ellipse ends at y = 826, which leaves 14 px of the 840 px canvas for the blur to fade
    // into.
    g.drawEllipse(QPointF(296, 810), 220, 16);
    g.end();
    blur(ground, 8);
    QPainter painter(&image);
    painter.drawImage(0, 0, ground);
    painter.drawImage(0, 0, figure);
  }
  return image;
}

QImage draw_logo(const Fonts& fonts) {
  const QSize size(640, 222);
  QImage image = new_layer(size);
  QFont font(fonts.serif_bold);
  font.setWeight(QFont::Bold);
  font.setPixelSize(132);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 10);
  QPainterPath word;
  // Letter outlines may contain overlapping contours. Winding fill keeps such overlaps solid where
  // the default odd-even rule would punch holes in them.
  word.setFillRule(Qt::WindingFill);
  word.addText(0, 0, font, QStringLiteral("TAVRIN"));
  const QRectF bounds = word.boundingRect();
  // The word is laid out at the origin and then moved by its real outline, centring it on (320,
  // 108). Measuring the outline keeps the extra spacing after the last letter from pushing the
  // word to the left.
  word.translate(size.width() / 2.0 - bounds.center().x(), 108 - bounds.center().y());
  // Measured again after the move, because the ornament, the crest and the gradients take their
  // positions from it. A font with other proportions therefore carries them along.
  const QRectF placed = word.boundingRect();

  // Ornament under the word: two rules with a lozenge between them.
  QPainterPath ornament;
  const double y = placed.bottom() + 22;
  const double cx = size.width() / 2.0;
  // Each rule starts 10 px inside the word's edge and stops 26 px short of the centre. For a word
  // from x 60 to 580 they run from 70 to 294 and from 346 to 570. The width is half the word less
  // 36 px, so the word must be wider than 72 px.
  ornament.addRect(QRectF(placed.left() + 10, y - 1.5, cx - 26 - placed.left() - 10, 3));
  ornament.addRect(QRectF(cx + 26, y - 1.5, placed.right() - 10 - cx - 26, 3));
  ornament.addPath(star(QPointF(cx, y), 4, 14, 14, 0));
  ornament.addPath(star(QPointF(placed.left() + 4, y), 4, 6, 6, 0));
  ornament.addPath(star(QPointF(placed.right() - 4, y), 4, 6, 6, 0));
  ornament.addPath(star(QPointF(cx - 38, y), 4, 4, 4, 0));
  ornament.addPath(star(QPointF(cx + 38, y), 4, 4, 4, 0));
  // And a small crest over the word's middle.
  QPainterPath crest = star(QPointF(cx, placed.top() - 16), 4, 10, 4, 0);
  crest.addRect(QRectF(cx - 60, placed.top() - 17, 40, 2));
  crest.addRect(QRectF(cx + 20, placed.top() - 17, 40, 2));

  // The joined path gives the shadow and the dark rim one continuous shape. The three parts are
  // kept as well, since each is filled later with a gradient fitted to its own height.
  QPainterPath all = word;
  all.addPath(ornament);
  all.addPath(crest);
  {
    // A dark, soft shadow behind everything keeps the gold readable on the scene.
    QImage shadow = new_layer(size);
    QPainter s(&shadow);
    prepare(s);
    s.setPen(QPen(QColor(0, 0, 0, 200), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    s.setBrush(QColor(0, 0, 0, 200));
    // The 8 px pen widens the shape by 4 px on every side and the shift moves it down by 4, so
    // after the blur the shadow shows mainly beneath the letters.
    s.drawPath(all.translated(0, 4));
    s.end();
    blur(shadow, 8);
    QPainter painter(&image);
    painter.drawImage(0, 0, shadow);
  }
  QPainter painter(&image);
  prepare(painter);
  // A dark rim, then the gold face, then a lighter bevel on the upper half.
  painter.setPen(QPen(QColor(0x1E, 0x15, 0x0A), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  // This has to precede the gold fills: they cover the inner half of the 5 px stroke and leave a
  // rim of about 2.5 px outside the letters.
  painter.drawPath(all);
  painter.setPen(Qt::NoPen);
  QLinearGradient face(0, placed.top(), 0, placed.bottom());
  face.setColorAt(0.0, QColor(0xFF, 0xF2, 0xC0));
  face.setColorAt(0.3, QColor(0xF2, 0xD0, 0x6A));
  face.setColorAt(0.52, palette::gold);
  // This stop lies very close to the one before it, which makes the gold darken abruptly just
  // below the middle. On letters 100 px high the change takes 4 px and looks like a bevelled edge.
  face.setColorAt(0.56, QColor(0xB8, 0x94, 0x42));
  face.setColorAt(1.0, QColor(0x8A, 0x6A, 0x30));
  painter.setBrush(face);
  painter.drawPath(word);
  painter.setBrush(gold_gradient(QPointF(0, y - 14), QPointF(0, y + 14)));
  painter.drawPath(ornament);
  painter.setBrush(gold_gradient(QPointF(0, placed.top() - 26), QPointF(0, placed.top() - 6)));
  painter.drawPath(crest);
  // A thin inner line lifts the letters off their rim.
  painter.setPen(QPen(QColor(0xFF, 0xF4, 0xCC, 120), 1.2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(word.translated(0, 1));
  return image;
}

QImage draw_game_icon(const Fonts& fonts) {
  const QSize size(96, 92);
  QImage image = new_layer(size);
  // A heater shield: dark blue field, thick gold rim, a bold gold T.
  QPainterPath shield;
  // The outline is symmetrical about x = 48: every point on the right has its mirror on the left,
  // such as 90 and 6 or 78 and 18. Change both sides together.
  shield.moveTo(48, 3);
  shield.cubicTo(62, 9, 76, 11, 90, 10);
  shield.cubicTo(91, 48, 78, 74, 48, 89);
  shield.cubicTo(18, 74, 5, 48, 6, 10);
  shield.cubicTo(20, 11, 34, 9, 48, 3);
  shield.closeSubpath();
  QPainter painter(&image);
  prepare(painter);
  painter.setPen(QPen(palette::outline, 3));
  painter.setBrush(gold_gradient(QPointF(0, 3), QPointF(0, 89)));
  painter.drawPath(shield);
  QTransform inset;
  // Qt applies the last of these calls to a point first: the shield is moved to the origin, shrunk
  // to 0.78 and put back 2 px lower than it was. Its top goes from y 3 to about 14 and its foot
  // from 89 to about 81, so the gold rim is thicker at the top than at the bottom.
  inset.translate(48, 46);
  inset.scale(0.78, 0.78);
  inset.translate(-48, -44);
  const QPainterPath field = inset.map(shield);
  QLinearGradient blue(0, 10, 0, 84);
  blue.setColorAt(0.0, QColor(0x24, 0x30, 0x48));
  blue.setColorAt(1.0, QColor(0x0C, 0x10, 0x1A));
  painter.setPen(QPen(QColor(0x4A, 0x38, 0x18), 1.5));
  painter.setBrush(blue);
  painter.drawPath(field);
  QFont font(fonts.serif_bold);
  font.setWeight(QFont::Bold);
  font.setPixelSize(66);
  QPainterPath letter;
  letter.setFillRule(Qt::WindingFill);
  letter.addText(0, 0, font, QStringLiteral("T"));
  const QRectF bounds = letter.boundingRect();
  // Centred by the glyph's outline rather than its advance or baseline, so the letter sits at (48,
  // 44) whatever side bearings the font has.
  letter.translate(48 - bounds.center().x(), 44 - bounds.center().y());
  painter.setPen(QPen(palette::outline, 1.6));
  painter.setBrush(gold_gradient(QPointF(0, 20), QPointF(0, 72), 1.1));
  painter.drawPath(letter);
  // A glint on the rim.
  painter.setPen(QPen(QColor(255, 250, 220, 170), 1.6, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  QPainterPath glint;
  glint.moveTo(14, 14);
  glint.cubicTo(24, 13, 36, 10, 46, 6);
  painter.drawPath(glint);
  return image;
}

}  // namespace tavrin::art
