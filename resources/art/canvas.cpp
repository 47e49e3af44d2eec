/*
 * Supplies the random numbers, layers, blur, shading and vector shapes that pictures are built
 * from. Layers are 32-bit premultiplied ARGB, the layout the blur works on, so a layer can be
 * painted, blurred and then laid over another image, as fill_with_shadow does. ridge produces
 * heights that ridge_area and ridge_line turn into paths; given the same heights and base, the two
 * follow the same edge. Each draw advances the state of Random, so adding, removing or reordering
 * draws changes the values that come after them.
 */
#include "resources/art/canvas.h"

#include <QPen>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tavrin::art {

// The state only ever moves by a fixed odd step, wrapping modulo 2^64, so it visits every 64-bit
// value before repeating. The mixing works on a copy and never feeds back into the state.
std::uint64_t Random::next() {
  state_ += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, so unit runs from 0 to 1 - 2^-53 in
// even steps.
double Random::uniform(double lo, double hi) {
  const double unit = static_cast<double>(next() >> 11) / static_cast<double>(1ull << 53);
  return lo + (hi - lo) * unit;
}

// QImage leaves its new pixels uninitialised, so the fill is needed before anything is blended
// onto the layer.
QImage new_layer(QSize size) {
  QImage layer(size, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  return layer;
}

QImage new_opaque(QSize size, QColor colour) {
  QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(colour);
  return canvas;
}

void prepare(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::TextAntialiasing);
}

namespace {

// One box pass along a line of `count` pixels `stride` apart; the window
// reaches `radius` pixels to each side and sees transparency past the ends.
void box_line(std::uint32_t* line, int count, int stride, int radius, std::vector<std::uint32_t>& scratch) {
  // The results overwrite the line while the window still has to subtract original pixels it has
  // passed, so the sums read from this copy.
  scratch.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) scratch[static_cast<std::size_t>(i)] = line[i * stride];
  // The divisor stays the full window even at the ends, where fewer pixels contribute; that is
  // what fades the edges towards transparency.
  const int window = 2 * radius + 1;
  std::array<std::int64_t, 4> sum{};
  auto add = [&](int index, int sign) {
    if (index < 0 || index >= count) return;
    const std::uint32_t p = scratch[static_cast<std::size_t>(index)];
    for (int c = 0; c < 4; ++c)
      sum[static_cast<std::size_t>(c)] += sign * static_cast<std::int64_t>((p >> (8 * c)) & 0xFF);
  };
  // Fills the window for pixel 0. After each pixel one value leaves and one enters: with radius 1
  // the window covers -1 to 1, then drops -1 and adds 2 to cover 0 to 2.
  for (int i = -radius; i <= radius; ++i) add(i, 1);
  for (int i = 0; i < count; ++i) {
    // Premultiplied: alpha is the top byte and no colour may exceed it.
    const std::int64_t alpha = std::clamp<std::int64_t>((sum[3] + window / 2) / window, 0, 255);
    std::uint32_t out = static_cast<std::uint32_t>(alpha) << 24;
    for (int c = 0; c < 3; ++c) {
      // Adding half the window rounds to the nearest value: a sum of 5 over a window of 3 gives (5
      // + 1) / 3 = 2.
      const auto value = (sum[static_cast<std::size_t>(c)] + window / 2) / window;
      out |= static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, alpha)) << (8 * c);
    }
    line[i * stride] = out;
    add(i - radius, -1);
    add(i + radius + 1, 1);
  }
}

}  // namespace

void blur(QImage& layer, int radius) {
  if (radius <= 0) return;
  // The passes read raw 32-bit pixels. The converted image replaces the caller's, so its format
  // may change.
  if (layer.format() != QImage::Format_ARGB32_Premultiplied)
    layer = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int width = layer.width();
  const int height = layer.height();
  // bits() detaches the image from any copies sharing its data, so only this layer is changed.
  auto* pixels = reinterpret_cast<std::uint32_t*>(layer.bits());
  // The distance between rows counted in pixels, taken from the real row size in bytes.
  const int stride = static_cast<int>(layer.bytesPerLine() / 4);
  std::vector<std::uint32_t> scratch;
  // Three passes of a box half as wide approach a Gaussian about that wide.
  const int pass_radius = std::max(1, radius / 2);
  // A box blur separates into rows and columns, so each pass does the rows and then runs the
  // columns over that result. Radius 6 gives three passes of radius 3, each with a window of 7
  // pixels.
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < height; ++y) box_line(pixels + y * stride, width, 1, pass_radius, scratch);
    for (int x = 0; x < width; ++x) box_line(pixels + x, height, stride, pass_radius, scratch);
  }
}

// Clamping t keeps the result between the two colours: 0 gives a, 1 gives b, and alpha is blended
// like the other channels.
QColor mix(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                          static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Replaces the colour's alpha; it does not multiply the one it had.
QColor with_alpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return colour;
}

QLinearGradient gold_gradient(QPointF from, QPointF to) { return gold_gradient(from, to, 1.0); }

QLinearGradient gold_gradient(QPointF from, QPointF to, double brightness) {
  // Brightness 1 keeps the palette colour. 1.2 moves it 20% towards cream and 0.6 moves it 40%
  // towards dark brown; mix clamps the amount, so values from 2 up are all cream and values from 0
  // down all brown.
  auto shade = [brightness](const QColor& colour) {
    if (brightness >= 1.0) return mix(colour, QColor(255, 250, 230), brightness - 1.0);
    return mix(QColor(0x30, 0x26, 0x16), colour, brightness);
  };
  QLinearGradient gradient(from, to);
  gradient.setColorAt(0.0, shade(palette::gold_pale));
  gradient.setColorAt(0.38, shade(palette::gold));
  gradient.setColorAt(0.75, shade(palette::gold_dark));
  gradient.setColorAt(1.0, shade(palette::bronze));
  return gradient;
}

void fill_with_shadow(QImage& image, const QPainterPath& shape, const QBrush& brush, double drop, int radius,
                      double shadow_alpha) {
  QImage shadow = new_layer(image.size());
  {
    // Painting must be finished before blur works on the pixels, so this painter ends with the
    // block.
    QPainter painter(&shadow);
    prepare(painter);
    painter.translate(0, drop);
    // Half of the pen lies outside the shape: with radius 10 it is 9 wide and grows the shadow by
    // 4.5 on each side, so enough of it shows after the blur.
    painter.setPen(QPen(with_alpha(palette::outline, shadow_alpha), radius * 0.9, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.setBrush(with_alpha(palette::outline, shadow_alpha));
    painter.drawPath(shape);
  }
  blur(shadow, radius);
  QPainter painter(&image);
  prepare(painter);
  painter.drawImage(0, 0, shadow);
  painter.setPen(Qt::NoPen);
  painter.setBrush(brush);
  painter.drawPath(shape);
}

// Random is drawn from in a fixed order, the two ends first and then the midpoints from coarse to
// fine. smooth must not be negative, or no point is averaged and the division is by zero; 0 keeps
// the points as they are.
std::vector<double> ridge(Random& random, int width, double amplitude, double roughness, int smooth) {
  // A power of two halves down to 1 without a remainder, so each midpoint falls on an index. Width
  // 1440 gives span 2048, of which the first 1441 columns are returned.
  int span = 1;
  while (span < width) span *= 2;
  std::vector<double> points(static_cast<std::size_t>(span) + 1, 0.0);
  points.front() = random.uniform(-amplitude, amplitude) * 0.5;
  points.back() = random.uniform(-amplitude, amplitude) * 0.5;
  double scale = amplitude;
  // With span 8, step 8 sets point 4, step 4 sets points 2 and 6, and step 2 sets the odd ones,
  // each from neighbours that are already known.
  for (int step = span; step > 1; step /= 2) {
    for (int left = 0; left < span; left += step) {
      const auto l = static_cast<std::size_t>(left);
      const auto s = static_cast<std::size_t>(step);
      points[l + s / 2] = (points[l] + points[l + s]) / 2 + random.uniform(-scale, scale);
    }
    // A roughness below 1 makes finer detail shallower; the closer to 1, the more jagged the line.
    scale *= roughness;
  }
  std::vector<double> heights(static_cast<std::size_t>(width) + 1);
  for (int x = 0; x <= width; ++x) {
    double total = 0;
    int count = 0;
    for (int k = -smooth; k <= smooth; ++k) {
      // Past the ends the outermost point is repeated, so the average always covers 2 * smooth + 1
      // values.
      const int i = std::clamp(x + k, 0, span);
      total += points[static_cast<std::size_t>(i)];
      ++count;
    }
    heights[static_cast<std::size_t>(x)] = total / count;
  }
  return heights;
}

// y grows downwards, so a positive height rises above base. heights must not be empty, as the last
// column is taken from size() - 1; ridge always returns at least one for a width of 0 or more.
QPainterPath ridge_area(const std::vector<double>& heights, double base, double bottom) {
  QPainterPath path(QPointF(0, bottom));
  for (std::size_t x = 0; x < heights.size(); ++x) path.lineTo(static_cast<double>(x), base - heights[x]);
  path.lineTo(static_cast<double>(heights.size() - 1), bottom);
  path.closeSubpath();
  return path;
}

QPainterPath ridge_line(const std::vector<double>& heights, double base) {
  QPainterPath path(QPointF(0, base - heights.front()));
  for (std::size_t x = 1; x < heights.size(); ++x) path.lineTo(static_cast<double>(x), base - heights[x]);
  return path;
}

QPainterPath star(QPointF centre, int points, double outer, double inner, double rotation_degrees) {
  QPainterPath path;
  // The radii are compared exactly, so a polygon needs the same value passed twice. With 5 points
  // and different radii there are 10 corners, 36 degrees apart, alternating outer and inner.
  const int corners = inner == outer ? points : points * 2;
  for (int i = 0; i < corners; ++i) {
    const double radius = (inner == outer || i % 2 == 0) ? outer : inner;
    // The -90 degrees put the first corner straight above the centre when the rotation is 0.
    const double angle =
        (rotation_degrees - 90.0) * std::numbers::pi / 180.0 + 2 * std::numbers::pi * i / corners;
    const QPointF p = centre + QPointF(std::cos(angle) * radius, std::sin(angle) * radius);
    if (i == 0)
      path.moveTo(p);
    else
      path.lineTo(p);
  }
  path.closeSubpath();
  return path;
}

// cut should be at most half the shorter side; beyond that the corner points pass each other and
// the outline crosses itself.
QPainterPath chamfered_rect(const QRectF& rect, double cut) {
  QPainterPath path;
  path.moveTo(rect.left() + cut, rect.top());
  path.lineTo(rect.right() - cut, rect.top());
  path.lineTo(rect.right(), rect.top() + cut);
  path.lineTo(rect.right(), rect.bottom() - cut);
  path.lineTo(rect.right() - cut, rect.bottom());
  path.lineTo(rect.left() + cut, rect.bottom());
  path.lineTo(rect.left(), rect.bottom() - cut);
  path.lineTo(rect.left(), rect.top() + cut);
  path.closeSubpath();
  return path;
}

// Leaves its own brush and no pen set on the painter, so a caller that goes on drawing must set
// both again.
void paint_lozenge(QPainter& painter, QPointF centre, double rx, double ry, double brightness) {
  QPainterPath outer;
  outer.moveTo(centre + QPointF(0, -ry));
  outer.lineTo(centre + QPointF(rx, 0));
  outer.lineTo(centre + QPointF(0, ry));
  outer.lineTo(centre + QPointF(-rx, 0));
  outer.closeSubpath();
  painter.setPen(QPen(palette::outline, 1.2));
  painter.setBrush(gold_gradient(centre - QPointF(0, ry), centre + QPointF(0, ry), brightness));
  painter.drawPath(outer);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1A, 0x14, 0x0C));
  // The transforms apply to a point in reverse order: centre to the origin, scale, then back. The
  // tip at centre + rx therefore lands at centre + 0.45 rx, and the heart stays centred.
  QTransform inner;
  inner.translate(centre.x(), centre.y());
  inner.scale(0.45, 0.45);
  inner.translate(-centre.x(), -centre.y());
  painter.drawPath(inner.map(outer));
}

}  // namespace tavrin::art
