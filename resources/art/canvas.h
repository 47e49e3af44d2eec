// Painting helpers shared by the picture generator: the game's palette, a
// seeded random source, layers, blur and a few recurring shapes.
//
// Everything here is deterministic: the same build of the generator draws the
// same pixels on every run. No clock, no global random state, no system font
// lookup (fonts are loaded from the file given on the command line).
#pragma once

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QSize>
#include <cstdint>
#include <vector>

namespace tavrin::art {

// The launcher's palette: dark blues and blacks, parchment, gold and browns.
namespace palette {
inline const QColor night{0x09, 0x0C, 0x10};
inline const QColor slate{0x13, 0x15, 0x1C};
inline const QColor slot{0x14, 0x16, 0x1D};
inline const QColor parchment{0xD6, 0xCB, 0xB5};
inline const QColor parchment_light{0xF0, 0xDF, 0xC5};
inline const QColor gold{0xE6, 0xBF, 0x47};
inline const QColor gold_pale{0xFB, 0xEB, 0xB0};
inline const QColor gold_dark{0xA1, 0x82, 0x3D};
inline const QColor bronze{0x70, 0x59, 0x32};
inline const QColor bronze_dark{0x59, 0x44, 0x24};
inline const QColor umber{0x24, 0x1B, 0x0F};
inline const QColor umber_light{0x37, 0x30, 0x24};
inline const QColor outline{0x0B, 0x0C, 0x10};
}  // namespace palette

// A splitmix64 sequence: the same numbers on every platform and compiler,
// unlike the standard distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [lo, hi).
  double uniform(double lo = 0.0, double hi = 1.0);

 private:
  std::uint64_t state_;
};

// A transparent premultiplied layer of the given size.
QImage new_layer(QSize size);
// An opaque canvas filled with colour.
QImage new_opaque(QSize size, QColor colour);

// A painter with antialiasing and smooth scaling switched on.
void prepare(QPainter& painter);

// Blurs in place with three box passes (close to a Gaussian whose radius is
// about `radius`). Pixels outside the image count as transparent.
void blur(QImage& layer, int radius);

QColor mix(const QColor& a, const QColor& b, double t);
QColor with_alpha(QColor colour, double alpha);

// The gold of the frames and glyphs, light at `from` and dark at `to`.
QLinearGradient gold_gradient(QPointF from, QPointF to);
// A brighter or duller gold for the states of a control.
QLinearGradient gold_gradient(QPointF from, QPointF to, double brightness);

// Fills `shape` with `brush` over a soft dark shadow (offset down by `drop`,
// blurred by `radius`), so a glyph stays legible on any background.
void fill_with_shadow(QImage& image, const QPainterPath& shape, const QBrush& brush, double drop, int radius,
                      double shadow_alpha);

// A fractal ridge line: one height offset per pixel column from 0 to width
// inclusive, made by midpoint displacement and then smoothed over `smooth`
// columns on each side.
std::vector<double> ridge(Random& random, int width, double amplitude, double roughness, int smooth);

// The closed area under a ridge line whose top is at base - heights[x].
QPainterPath ridge_area(const std::vector<double>& heights, double base, double bottom);
// Only the ridge line itself, for rim light.
QPainterPath ridge_line(const std::vector<double>& heights, double base);

// A regular polygon or a star (inner radius != outer radius) around centre.
QPainterPath star(QPointF centre, int points, double outer, double inner, double rotation_degrees);

// A small gold lozenge with a dark heart, the recurring ornament.
void paint_lozenge(QPainter& painter, QPointF centre, double rx, double ry, double brightness);

// A rectangle with its four corners cut at 45 degrees.
QPainterPath chamfered_rect(const QRectF& rect, double cut);

}  // namespace tavrin::art
