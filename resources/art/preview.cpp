/*
 * Paints two flat pictures with QPainter out of PNG files on disk: a mock home screen and a
 * contact sheet of the single pieces. Both compose functions create one Sheet, which loads a
 * picture the first time it is asked for and remembers whether a load failed, and hand it with one
 * painter to the drawing steps. The steps run back to front, so later ones cover earlier ones. A
 * failed load does not stop the drawing; the flag is read after the last step and turns the result
 * into a null image. Positions are fixed pixels on a canvas 1440 wide.
 */
#include "resources/art/preview.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QPen>
#include <cmath>
#include <map>

#include "resources/art/canvas.h"

namespace tavrin::art {
namespace {

// Holds the loaded pictures and the failure flag for one composed image. The drawing helpers fetch
// through picture(), so a picture used in several places is read from disk once.
class Sheet {
 public:
  Sheet(const QString& dir, const Fonts& fonts) : dir_(dir), fonts_(fonts) {}

  // The returned reference stays valid while more pictures are loaded, because inserting into a
  // std::map does not move its existing entries. A failed load is cached too, as a null image, so
  // it is not tried again.
  const QImage& picture(const QString& path) {
    auto found = cache_.find(path);
    if (found == cache_.end()) {
      found = cache_.emplace(path, QImage(QDir(dir_).filePath(path))).first;
      // QImage reports an absent file and an undecodable one the same way, as a null image. The
      // flag is never cleared, so one failure marks the whole composition.
      if (found->second.isNull()) missing_ = true;
    }
    return found->second;
  }
  bool missing() const { return missing_; }

  // The picture scaled to cover the box, cut at its edges.
  void cover(QPainter& painter, const QRectF& box, const QString& path) {
    const QImage& image = picture(path);
    // A null image has zero width and height, so this must come before the divisions.
    if (image.isNull()) return;
    // The larger ratio makes both sides reach the box; the surplus of the other side is cut
    // equally at both ends. A 1440 x 810 picture in a 1406 x 603 box gives ratios 0.976 and 0.744;
    // at 0.976 the box shows 1440 x 617.6 source pixels, so about 96 rows are lost at the top and
    // at the bottom.
    const double scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF seen(box.width() / scale, box.height() / scale);
    const QRectF source(QPointF((image.width() - seen.width()) / 2, (image.height() - seen.height()) / 2),
                        seen);
    painter.drawImage(box, image, source);
  }

  // The whole picture inside the box, centred, aspect kept.
  void contain(QPainter& painter, const QRectF& box, const QString& path) {
    const QImage& image = picture(path);
    if (image.isNull()) return;
    // The smaller ratio keeps both sides within the box, and a small picture is enlarged as well.
    // A 100 x 50 picture in a 26 x 26 box is drawn 26 x 13, with 6.5 px above and below left
    // unpainted.
    const double scale = std::min(box.width() / image.width(), box.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    painter.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
  }

  // The panel frame cut in nine at 42/300/42 x 38/180/38, borders 16 wide.
  void framed_panel(QPainter& painter, const QRectF& box) {
    const QImage& frame = picture("ui/panel-frame.png");
    if (frame.isNull()) return;
    // Running sums of the cuts: 42, 42 + 300 = 342, 342 + 42 = 384, and likewise down to 256. They
    // are absolute source pixels, so the frame picture has to be 384 x 256.
    const std::array<double, 4> sx = {0, 42, 342, 384};
    const std::array<double, 4> sy = {0, 38, 218, 256};
    // The box must be more than 32 px wide and high, or the middle column or row turns negative.
    // For a panel 586 wide the middle column is 554 wide.
    const std::array<double, 4> dx = {box.left(), box.left() + 16, box.right() - 16, box.right()};
    const std::array<double, 4> dy = {box.top(), box.top() + 16, box.bottom() - 16, box.bottom()};
    // The corners keep a fixed size whatever the panel's size, the edge pieces stretch along their
    // edge, and the centre piece stretches both ways.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        painter.drawImage(QRectF(QPointF(dx[col], dy[row]), QPointF(dx[col + 1], dy[row + 1])), frame,
                          QRectF(QPointF(sx[col], sy[row]), QPointF(sx[col + 1], sy[row + 1])));
  }

  // An edge box tiled as the home screen tiles it: tiles scaled to the box's
  // thickness, the pattern centred on the edge.
  void tiled_edge(QPainter& painter, const QRectF& box, const QString& path, bool along_x) {
    const QImage& tile = picture(path);
    if (tile.isNull()) return;
    const double length = along_x ? box.width() : box.height();
    const double thickness = along_x ? box.height() : box.width();
    // Length of one tile along the edge once its other side has been scaled to the box's
    // thickness.
    const double t =
        (along_x ? tile.width() : tile.height()) * thickness / (along_x ? tile.height() : tile.width());
    // Start of the tile that sits centred on the edge, reduced to less than one tile. With length
    // 1340 and t = 100 that is 620, then 20, and after the step back below -80; the eighth tile
    // then starts at 620 again, exactly in the middle.
    double o = std::fmod((length - t) / 2, t);
    // A tile longer than the edge gives a negative remainder. Adding t brings it into the range
    // from 0 to t, so the start ends up between -t and 0 and no gap opens at the near end.
    if (o < 0) o += t;
    o -= t;
    // The two extra tiles make up for the start before the edge and for the cut one at the far
    // end.
    const int count = static_cast<int>(std::ceil(length / t)) + 2;
    painter.save();
    // The first and last tiles stick out of the box. The clip cuts them, and save and restore keep
    // it from affecting later drawing.
    painter.setClipRect(box);
    for (int i = 0; i < count; ++i) {
      const double at = o + i * t;
      const QRectF target = along_x ? QRectF(box.left() + at, box.top(), t, thickness)
                                    : QRectF(box.left(), box.top() + at, thickness, t);
      painter.drawImage(target, tile);
    }
    painter.restore();
  }

  // Leaves its font and pen set on the painter; footer() depends on the font when it measures a
  // caption. With Qt::AlignLeft alone as flags the words start at the top of the box.
  void text(QPainter& painter, const QRectF& box, const QString& words, const QString& family, double size,
            const QColor& colour, double spacing = 0, int flags = Qt::AlignCenter, bool bold = false) {
    QFont font(family);
    // Pixel sizes are whole numbers and must be above zero, so the size is rounded and held at 1
    // or more.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, flags, words);
  }

  // The family comes from the fonts the caller passed in, unlike the fixed serif constant below.
  // The primary button's label uses it.
  QString serif() const { return fonts_.serif_bold; }

 private:
  QString dir_;
  Fonts fonts_;
  std::map<QString, QImage> cache_;
  bool missing_ = false;
};

// Families looked up by name. Where one is not installed Qt substitutes another, so letter shapes
// and widths can differ between machines.
const QString sans = QStringLiteral("Liberation Sans");
const QString serif = QStringLiteral("Liberation Serif");

// Both points are offsets from the box's top left corner, not canvas positions. Passing the height
// first and zero second runs the gradient from the bottom up. With end below 1 the second colour
// is reached early and held: for a box 203 high and 0.85 it is reached after 172.55 px.
void fill_gradient(QPainter& painter, const QRectF& box, QPointF from, QPointF to, const QColor& a,
                   const QColor& b, double end = 1.0) {
  QLinearGradient gradient(box.topLeft() + from, box.topLeft() + to);
  gradient.setColorAt(0.0, a);
  gradient.setColorAt(end, b);
  if (end < 1.0) gradient.setColorAt(1.0, b);
  painter.fillRect(box, gradient);
}

void header(QPainter& painter, Sheet& sheet) {
  const QRectF strip(16, 13, 1408, 111);
  fill_gradient(painter, strip, {0, 0}, {0, strip.height()}, QColor(0x13, 0x15, 0x1C),
                QColor(0x0F, 0x11, 0x17));
  // Lies inside the strip, on its last two pixel rows.
  painter.fillRect(QRectF(strip.left(), strip.bottom() - 2, strip.width(), 2), QColor(0x84, 0x66, 0x31));
  sheet.text(painter, QRectF(strip.left() + 42, strip.top() + 32, 230, 40), "TAVRIN LAUNCHER", sans, 10,
             QColor(0xD0, 0xB7, 0x79), 2.5, Qt::AlignLeft | Qt::AlignVCenter);
  // The box's middle is 16 + 552 + 152 = 720, the middle of the 1440 canvas.
  sheet.contain(painter, QRectF(strip.left() + 552, strip.top() - 1, 304, 105), "brand/logo.png");
  // Four buttons of 36 px at a step of 44 fill 3 * 44 + 36 = 168 px, which is the row's width.
  const QRectF row(strip.left() + 1210, strip.top() + 27, 168, 36);
  int i = 0;
  for (const char* icon :
       {"icons/settings.png", "icons/minimize.png", "icons/maximize.png", "icons/close.png"}) {
    const QRectF button(row.left() + i * 44, row.top(), 36, 36);
    sheet.contain(painter, QRectF(button.center() - QPointF(13, 13), QSizeF(26, 26)), icon);
    ++i;
  }
}

void hero(QPainter& painter, Sheet& sheet) {
  const QRectF box(53, 525, 335, 141);
  // Two bottom-up gradients meet at 42.3 px, 0.3 of the height. Opacity falls from 0xF5 at the
  // foot to 0x80 at the seam and to 0 at the top. The seam has the same colour on both sides, so a
  // change to one must be made to the other.
  fill_gradient(painter, QRectF(box.left(), box.top(), 335, 42.3), {0, 42.3}, {0, 0},
                QColor(0x10, 0x12, 0x19, 0x80), QColor(0x10, 0x12, 0x19, 0));
  fill_gradient(painter, QRectF(box.left(), box.top() + 42.3, 335, 98.7), {0, 98.7}, {0, 0},
                QColor(0x10, 0x12, 0x19, 0xF5), QColor(0x10, 0x12, 0x19, 0x80));
  sheet.text(painter, QRectF(box.left() + 10, box.top() + 24, 315, 19), "YOUR NEXT CHAPTER", sans, 9,
             QColor(0xD4, 0xBE, 0x82), 4, Qt::AlignLeft | Qt::AlignVCenter);
  sheet.text(painter, QRectF(box.left() + 10, box.top() + 52, 315, 56), "Return to the world\nof Tavrin.",
             serif, 25, QColor(0xF0, 0xDF, 0xC5), 0, Qt::AlignLeft | Qt::AlignTop);
  sheet.text(painter, QRectF(box.left() + 10, box.top() + 117, 315, 14), "A new journey. A familiar world.",
             serif, 12, QColor(0xD0, 0xC0, 0xA5), 0, Qt::AlignLeft | Qt::AlignVCenter);
}

void news(QPainter& painter, Sheet& sheet) {
  const QRectF panel(479, 159, 586, 509);
  sheet.framed_panel(painter, panel);
  sheet.text(painter, QRectF(panel.left() + 29, panel.top() + 33, 528, 22.1), "NEWS & EVENTS", serif, 17,
             palette::gold, 2);
  // The offsets below build on each other: 72.1 + 203 = 275.1 is where the two rows start, and two
  // rows of 81 end at 437.1, 12 px above the notes line at 449.1.
  const QRectF feature(panel.left() + 29, panel.top() + 72.1, 528, 203);
  // The picture is inset by 1 px, so this colour stays visible as a thin outline around it.
  painter.fillRect(feature, palette::slot);
  sheet.cover(painter, feature.adjusted(1, 1, -1, -1), "servers/eu-1.png");
  // Painted after the picture and before the words: nearly opaque at the bottom, where the
  // captions stand, and almost clear in the top 30 px.
  fill_gradient(painter, feature, {0, feature.height()}, {0, 0}, QColor(0x09, 0x0B, 0x13, 0xED),
                QColor(0x12, 0x12, 0x14, 0x15), 0.85);
  sheet.text(painter, QRectF(feature.left() + 21, feature.bottom() - 96, 480, 14), "WORLD EVENT", sans, 9,
             QColor(0xEC, 0xD2, 0x9B), 2, Qt::AlignLeft);
  sheet.text(painter, QRectF(feature.left() + 21, feature.bottom() - 76, 480, 34), "The Harbour Keep opens",
             serif, 26, QColor(0xF3, 0xDD, 0xB4), 1.1, Qt::AlignLeft);
  sheet.text(painter, QRectF(feature.left() + 21, feature.bottom() - 36, 480, 16),
             "Sail to the western cliffs for a week of tides and treasure.", serif, 12,
             QColor(0xE0, 0xCC, 0xB3), 0, Qt::AlignLeft);
  for (int i = 0; i < 2; ++i) {
    const QRectF row(panel.left() + 29, panel.top() + 275.1 + i * 81, 528, 81);
    const QRectF thumb(row.left(), row.center().y() - 28, 77, 56);
    painter.fillRect(thumb, palette::slot);
    sheet.cover(painter, thumb, i == 0 ? "backgrounds/moonlit.png" : "backgrounds/dusk.png");
    // The outline goes on after the picture, which would hide its inner half. The brush is cleared
    // because drawRect would otherwise fill the thumbnail.
    painter.setPen(QPen(palette::bronze, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(thumb);
    sheet.text(painter, QRectF(thumb.right() + 14, row.top() + 14, 400, 12), i == 0 ? "PATCH" : "COMMUNITY",
               sans, 9, QColor(0xCC, 0xB5, 0x7D), 1.4, Qt::AlignLeft);
    sheet.text(painter, QRectF(thumb.right() + 14, row.top() + 30, 400, 18),
               i == 0 ? "Version 1.4: the moonlit roads" : "Screenshot contest winners", serif, 15,
               QColor(0xE6, 0xD6, 0xB9), 0, Qt::AlignLeft);
    sheet.text(painter, QRectF(thumb.right() + 14, row.top() + 50, 400, 14), "Read the full notes and more.",
               serif, 11, QColor(0xC2, 0xB3, 0x98), 0, Qt::AlignLeft);
    sheet.text(painter, QRectF(row.right() - 30, row.top(), 24, row.height()), QString::fromUtf8("\u203A"),
               serif, 29, QColor(0xD2, 0xB8, 0x73));
  }
  const QRectF notes(panel.left() + 29, panel.top() + 449.1, 528, 32);
  sheet.contain(painter, QRectF(notes.left(), notes.center().y() - 13, 26, 26), "icons/notes.png");
  sheet.text(painter, QRectF(notes.left() + 32, notes.top(), 200, 32), "Patch notes", serif, 12,
             QColor(0xD0, 0xB9, 0x84), 0, Qt::AlignLeft | Qt::AlignVCenter);
  sheet.text(painter, QRectF(notes.right() - 100, notes.top(), 100, 32), "REFRESH", sans, 9,
             QColor(0xA4, 0x9B, 0x89), 0, Qt::AlignRight | Qt::AlignVCenter);
}

void account(QPainter& painter, Sheet& sheet) {
  const QRectF panel(1082, 159, 326, 194);
  sheet.framed_panel(painter, panel);
  const QRectF ring(panel.left() + 28, panel.top() + 34, 63, 63);
  sheet.contain(painter, ring, "icons/avatar-ring.png");
  // Drawn straight into its box, so unlike contain() this stretches the picture if its shape
  // differs. The 36 px figure sits centred in the 63 px ring, 13.5 px from its sides.
  painter.drawImage(QRectF(ring.center() - QPointF(18, 18), QSizeF(36, 36)),
                    sheet.picture("icons/account.png"));
  // The 14 px dot ends 1 px inside the ring's bottom right corner. It comes last so that it lies
  // over the ring.
  painter.drawImage(QRectF(ring.right() - 15, ring.bottom() - 15, 14, 14),
                    sheet.picture("icons/status-online.png"));
  sheet.text(painter, QRectF(panel.left() + 104, panel.top() + 40, 194, 24), "Aldric of Vale", serif, 20,
             QColor(0xEC, 0xDB, 0xB7), 0, Qt::AlignLeft | Qt::AlignVCenter);
  sheet.text(painter, QRectF(panel.left() + 104, panel.top() + 66, 194, 14), "al***@example.org", sans, 11,
             QColor(0xA4, 0x9B, 0x89), 0, Qt::AlignLeft | Qt::AlignVCenter);
  // The two labels are centred in boxes from 28 to 158 and from 168 to 298, which leaves the same
  // 28 px margin on the right as on the left.
  sheet.text(painter, QRectF(panel.left() + 28, panel.top() + 139, 130, 28), "Accounts", serif, 12,
             QColor(0xD0, 0xB9, 0x84));
  sheet.text(painter, QRectF(panel.left() + 168, panel.top() + 139, 130, 28), "Sign out", serif, 12,
             QColor(0xD0, 0xB9, 0x84));
}

void worlds(QPainter& painter, Sheet& sheet) {
  const QRectF panel(1082, 370, 326, 298);
  sheet.framed_panel(painter, panel);
  sheet.text(painter, QRectF(panel.left() + 28, panel.top() + 34, 270, 22.1), "WORLDS", serif, 17,
             palette::gold, 2);
  sheet.text(painter, QRectF(panel.left() + 28, panel.top() + 63.1, 270, 15), "Choose your gateway.", serif,
             12, QColor(0xBC, 0xAB, 0x8A));
  // The three arrays run in parallel, and the tests for i == 0 below belong to the same order;
  // reorder them together.
  const std::array<const char*, 2> faces = {"ui/server-card-selected.png", "ui/server-card-hover.png"};
  const std::array<const char*, 2> names = {"EU-1", "EU-2"};
  const std::array<const char*, 2> status = {"icons/status-online.png", "icons/status-maintenance.png"};
  for (int i = 0; i < 2; ++i) {
    const QRectF face(panel.left() + 28 + i * 140, panel.top() + 90.1, 128, 96);
    painter.drawImage(face, sheet.picture(faces[static_cast<std::size_t>(i)]));
    // The slot is inset by 11 and 10 px, so the card picture drawn first remains as its border.
    const QRectF slot(face.left() + 11, face.top() + 10, 106, 76);
    painter.fillRect(slot, palette::slot);
    // The second card keeps the bare slot colour, to go with its maintenance status.
    if (i == 0) sheet.cover(painter, slot, "servers/eu-1.png");
    sheet.text(painter, QRectF(face.left(), face.bottom() + 4, 128, 24), names[static_cast<std::size_t>(i)],
               serif, 19, QColor(0xE6, 0xD4, 0xA2), 1);
    painter.drawImage(QRectF(face.left() + 30, face.bottom() + 32, 14, 14),
                      sheet.picture(status[static_cast<std::size_t>(i)]));
    sheet.text(painter, QRectF(face.left() + 47, face.bottom() + 31, 80, 16),
               i == 0 ? "Online" : "Maintenance", sans, 10, QColor(0xA7, 0xB9, 0x94), 0,
               Qt::AlignLeft | Qt::AlignVCenter);
  }
}

void footer(QPainter& painter, Sheet& sheet) {
  const QRectF box(21, 684, 1398, 108);
  painter.fillRect(box, QColor(0x17, 0x19, 0x1F, 0xED));
  painter.setPen(QPen(QColor(0x92, 0x71, 0x3A), 1));
  painter.drawLine(box.topLeft(), box.topRight());
  const double left = box.left() + 32;
  sheet.contain(painter, QRectF(left, box.top() + 13, 26, 26), "icons/download.png");
  sheet.text(painter, QRectF(left + 34, box.top() + 13, 400, 26), "DOWNLOADING", serif, 14,
             QColor(0xD9, 0xC3, 0x8A), 1.6, Qt::AlignLeft | Qt::AlignVCenter);
  // The box ends at left + 990, so the figure lines up with the right end of the track.
  sheet.text(painter, QRectF(left + 700, box.top() + 13, 290, 26), "62%", serif, 12, QColor(0xD4, 0xBD, 0x81),
             0, Qt::AlignRight | Qt::AlignVCenter);
  const QRectF track(left, box.top() + 44, 990, 15);
  painter.drawImage(track, sheet.picture("ui/progress-track.png"));
  // The inset leaves 978 x 7 px for the bar, of which 62 percent is about 606 px. The fill picture
  // is squeezed to that width, not cut. The share is a constant here, separate from the label
  // above.
  const QRectF inner = track.adjusted(6, 4, -6, -4);
  painter.drawImage(QRectF(inner.left(), inner.top(), inner.width() * 0.62, inner.height()),
                    sheet.picture("ui/progress-fill.png"));
  sheet.text(painter, QRectF(left, box.top() + 62, 600, 14), "Downloading 1.2 GB of 1.9 GB", sans, 11,
             QColor(0xB8, 0xAB, 0x90), 0, Qt::AlignLeft | Qt::AlignVCenter);
  double x = left;
  for (const auto& [icon, caption] : std::array<std::pair<const char*, const char*>, 4>{{
           {"icons/pause.png", "Pause"},
           {"icons/repair.png", "Repair"},
           {"icons/settings.png", "Graphics: Vulkan"},
           {"icons/report-bug.png", "Report a bug"},
       }}) {
    sheet.contain(painter, QRectF(x, box.top() + 78, 26, 26), icon);
    sheet.text(painter, QRectF(x + 32, box.top() + 78, 160, 26), caption, serif, 12, QColor(0xD0, 0xB9, 0x84),
               0, Qt::AlignLeft | Qt::AlignVCenter);
    // Needs the font that the text() call just before has set. The 60 px are the 26 px icon, 6 px
    // to the caption and 28 px before the next icon, so longer captions push the later ones along.
    x += 60 + QFontMetricsF(painter.font()).horizontalAdvance(caption);
  }
  // Keeps a 32 px margin at the right, as the left column does, and 13 px above and below: 13 + 82
  // + 13 = 108.
  const QRectF button(box.right() - 32 - 285, box.top() + 13, 285, 82);
  painter.drawImage(button, sheet.picture("ui/button-primary-normal.png"));
  sheet.text(painter, button, "ENTER WORLD", sheet.serif(), 25, palette::umber, 1.6, Qt::AlignCenter, true);
}

void decorative_frame(QPainter& painter, Sheet& sheet) {
  painter.setPen(QPen(QColor(0x59, 0x44, 0x24), 1));
  painter.setBrush(Qt::NoBrush);
  // A 1 px pen is centred on its path, so the half-pixel offset puts the line exactly on the
  // outermost pixels.
  painter.drawRect(QRectF(0.5, 0.5, 1439, 809));
  // The edges run under the corner pieces by 19 px, from 50 to 69 at the left, so the corners are
  // drawn after them to cover the cut tile ends.
  sheet.tiled_edge(painter, QRectF(50, 2, 1340, 11), "ui/border/edge-top.png", true);
  sheet.tiled_edge(painter, QRectF(50, 797, 1340, 11), "ui/border/edge-bottom.png", true);
  sheet.tiled_edge(painter, QRectF(2, 50, 11, 710), "ui/border/edge-left.png", false);
  sheet.tiled_edge(painter, QRectF(1427, 50, 11, 710), "ui/border/edge-right.png", false);
  painter.drawImage(QRectF(1, 1, 68, 68), sheet.picture("ui/border/corner-tl.png"));
  painter.drawImage(QRectF(1371, 1, 68, 68), sheet.picture("ui/border/corner-tr.png"));
  painter.drawImage(QRectF(1, 741, 68, 68), sheet.picture("ui/border/corner-bl.png"));
  painter.drawImage(QRectF(1371, 741, 68, 68), sheet.picture("ui/border/corner-br.png"));
}

}  // namespace

QImage compose_picture_sheet(const QString& images_dir, const Fonts& fonts) {
  Sheet sheet(images_dir, fonts);
  QImage image = new_opaque(QSize(1440, 1240), palette::slate);
  QPainter painter(&image);
  prepare(painter);
  const std::array<const char*, 19> icons = {"icons/settings.png",       "icons/minimize.png",
                                             "icons/maximize.png",       "icons/close.png",
                                             "icons/check.png",          "icons/download.png",
                                             "icons/pause.png",          "icons/play.png",
                                             "icons/repair.png",         "icons/notes.png",
                                             "icons/report-bug.png",     "icons/sign-out.png",
                                             "icons/account.png",        "icons/status-online.png",
                                             "icons/status-offline.png", "icons/status-maintenance.png",
                                             "icons/status-error.png",   "ui/border/corner-tl.png",
                                             "ui/border/corner-br.png"};
  // Full size in two rows, each also at 26, 14 and 18 px below it.
  for (std::size_t i = 0; i < icons.size(); ++i) {
    // Ten icons to a row. The icon at index 13 goes to column 3 of the second row, at x = 430 and
    // y = 200.
    const double x = 10 + static_cast<double>(i % 10) * 140;
    const double y = 10 + static_cast<double>(i / 10) * 190;
    painter.drawImage(QPointF(x, y), sheet.picture(icons[i]));
    painter.drawImage(QRectF(x + 10, y + 136, 26, 26), sheet.picture(icons[i]));
    painter.drawImage(QRectF(x + 50, y + 142, 14, 14), sheet.picture(icons[i]));
    painter.drawImage(QRectF(x + 80, y + 140, 18, 18), sheet.picture(icons[i]));
  }
  // The brand: the logo, the logo in its header box, the game icon from
  // three times its size down to the tray's 16 px.
  double y = 400;
  painter.drawImage(QPointF(10, y), sheet.picture("brand/logo.png"));
  // A patch in the header's upper colour, so the logo is judged against the ground it gets there,
  // with 13 px to spare on both sides.
  painter.fillRect(QRectF(660, y, 330, 111), QColor(0x13, 0x15, 0x1C));
  sheet.contain(painter, QRectF(673, y + 3, 304, 105), "brand/logo.png");
  painter.drawImage(QRectF(1010, y, 192, 184), sheet.picture("icons/game.png"));
  double x = 660;
  for (const int size : {96, 64, 32, 24, 16}) {
    // The boxes share their top edge and follow each other with 14 px between them, at x = 660,
    // 770, 848, 894 and 932.
    sheet.contain(painter, QRectF(x, y + 130, size, size), "icons/game.png");
    x += size + 14;
  }
  // The avatar ring at full size and as the account panel draws it.
  painter.drawImage(QPointF(1220, y), sheet.picture("icons/avatar-ring.png"));
  // Repeats the sizes and offsets used in account(); change both together or the sheet no longer
  // shows what the panel draws.
  const QRectF ring(1220, y + 220, 63, 63);
  painter.drawImage(ring, sheet.picture("icons/avatar-ring.png"));
  painter.drawImage(QRectF(ring.center() - QPointF(18, 18), QSizeF(36, 36)),
                    sheet.picture("icons/account.png"));
  painter.drawImage(QRectF(ring.right() - 15, ring.bottom() - 15, 14, 14),
                    sheet.picture("icons/status-online.png"));
  // The primary button in its four states, with a long label at the size
  // the footer draws it, and at full size.
  y = 700;
  x = 10;
  for (const char* state : {"normal", "hover", "pressed", "disabled"}) {
    const QRectF button(x, y, 257, 74);
    // The state name is part of the file name, so a new state needs a picture of that name or the
    // whole sheet comes back null.
    painter.drawImage(button, sheet.picture(QString("ui/button-primary-%1.png").arg(state)));
    sheet.text(painter, button, "ENTRAR AL MUNDO", sheet.serif(), 22,
               QString(state) == "disabled" ? QColor(0x80, 0x78, 0x6C) : palette::umber, 1.4, Qt::AlignCenter,
               true);
    x += 277;
  }
  y = 790;
  x = 10;
  for (const char* state : {"normal", "hover", "pressed", "disabled"}) {
    painter.drawImage(QPointF(x, y), sheet.picture(QString("ui/button-primary-%1.png").arg(state)));
    x += 330;
  }
  // World cards, the panel frame, the progress bar and the border edges.
  y = 920;
  x = 10;
  for (const char* state : {"normal", "hover", "selected"}) {
    painter.drawImage(QPointF(x, y), sheet.picture(QString("ui/server-card-%1.png").arg(state)));
    x += 266;
  }
  painter.drawImage(QPointF(820, y), sheet.picture("ui/panel-frame.png"));
  y = 1130;
  painter.drawImage(QPointF(10, y), sheet.picture("ui/progress-track.png"));
  painter.drawImage(QPointF(14.5, y + 6), sheet.picture("ui/progress-fill.png"));
  // The small track takes the same 6 and 4 px inset for its fill as the footer does.
  painter.drawImage(QRectF(10, y + 60, 514, 15), sheet.picture("ui/progress-track.png"));
  painter.drawImage(QRectF(16, y + 64, 300, 7), sheet.picture("ui/progress-fill.png"));
  // The same kind of edge at two thicknesses, 50 px and the 11 px of the home screen's frame; the
  // tile length follows the thickness.
  sheet.tiled_edge(painter, QRectF(560, y, 860, 50), "ui/border/edge-top.png", true);
  sheet.tiled_edge(painter, QRectF(560, y + 60, 860, 11), "ui/border/edge-bottom.png", true);
  // The painter has to finish with the image before the image is handed to the caller.
  painter.end();
  // Can be asked only now, because pictures are loaded while drawing.
  if (sheet.missing()) return {};
  return image;
}

QImage compose_home_preview(const QString& images_dir, const QString& scene, const Fonts& fonts) {
  Sheet sheet(images_dir, fonts);
  QImage home = new_opaque(QSize(1440, 810), palette::night);
  QPainter painter(&home);
  prepare(painter);
  // The scene is the lowest layer; the shading, the character and the panels follow on top of it.
  sheet.cover(painter, QRectF(17, 106, 1406, 603), scene);
  // The side shading is split at 548.34 px, 0.39 of the 1406 px width. Opacity rises from 0x26 at
  // the left through 0x70 at the seam to 0xAA at the right, so the scene stays clearest on the
  // left and darkest behind the panels.
  fill_gradient(painter, QRectF(17, 111, 548.34, 598), {0, 0}, {548.34, 0}, QColor(0x0B, 0x0C, 0x14, 0x26),
                QColor(0x08, 0x0B, 0x11, 0x70));
  fill_gradient(painter, QRectF(565.34, 111, 857.66, 598), {0, 0}, {857.66, 0},
                QColor(0x08, 0x0B, 0x11, 0x70), QColor(0x09, 0x0B, 0x14, 0xAA));
  // Runs from the bottom up and is fully clear after 0.35 * 598, about 209 px.
  fill_gradient(painter, QRectF(17, 111, 1406, 598), {0, 598}, {0, 0}, QColor(0x10, 0x12, 0x18, 0xEE),
                QColor(0x10, 0x12, 0x18, 0), 0.35);
  header(painter, sheet);
  // After the shading, so the figure is not dimmed by it, and before hero(), whose gradient and
  // words lie over its lower part.
  sheet.contain(painter, QRectF(29, 127, 420, 558), "characters/monk.png");
  hero(painter, sheet);
  news(painter, sheet);
  account(painter, sheet);
  worlds(painter, sheet);
  footer(painter, sheet);
  // Last, because its corner pieces overlap the header strip and the footer.
  decorative_frame(painter, sheet);
  painter.end();
  if (sheet.missing()) return {};
  return home;
}

}  // namespace tavrin::art
