// The two home-screen scenes and the world picture. Dusk and moonlit show the
// same valley (one seeded landscape) in two lights: a keep on a crag at the
// left third, where the home screen leaves the scene uncovered.
#include <QPen>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "resources/art/canvas.h"
#include "resources/art/pictures.h"

namespace tavrin::art {
namespace {

// Positions in both home scenes are pixels of this canvas with y growing downwards, while mountain
// heights are measured upwards from a base line.
constexpr QSize scene_size{1440, 810};
// The sky gradient ends at this y, and the stars are placed and dimmed relative to it.
constexpr double horizon = 560;
// Where the keep stands: the top of its crag.
constexpr QPointF keep_base{430, 438};

// The top is a height above the range's base, not a y position. A slope is the height lost per
// pixel, so a peak 100 high with slope 0.5 reaches the base 200 px from its summit. The summit may
// lie outside the canvas.
struct Peak {
  double x;
  double top;
  double left;   // slope of the left flank
  double right;  // slope of the right flank
};

// One height per pixel column, measured up from base, so the ground is at y = base - height. There
// must be at least width + 1 entries, since make_landscape() also writes column width. The
// amplitude steers the colour gradient and the mist and does not limit the heights. The peaks stay
// empty for hills.
struct Range {
  std::vector<double> heights;
  double base;
  double amplitude;
  std::vector<Peak> peaks;
};

// A range of mountains: the highest of several peaks with concave flanks at
// each column, roughened by a fine fractal ridge.
Range mountains(Random& random, int width, double base, int count, double low, double high, double detail) {
  Range range{ridge(random, width, detail, 0.76, 1), base, high, {}};
  std::vector<double> profile(range.heights.size(), 0.0);
  std::vector<Peak> peaks;
  for (int i = 0; i < count; ++i) {
    // The braces make the four random draws happen in the written order, so one seed gives the
    // same peaks with any compiler.
    const Peak peak{random.uniform(-80, width + 80), random.uniform(low, high), random.uniform(0.45, 1.0),
                    random.uniform(0.45, 1.0)};
    peaks.push_back(peak);
    for (std::size_t x = 0; x < profile.size(); ++x) {
      const double dx = static_cast<double>(x) - peak.x;
      // Falls from 1 at the summit to 0 where the flank meets the base. The floor at 0 matters:
      // std::pow of a negative number with a broken exponent is not a number.
      const double fall = std::max(0.0, 1.0 - (dx < 0 ? -dx * peak.left : dx * peak.right) / peak.top);
      // The highest peak wins, overlapping ones are not added up. The exponent above 1 hollows the
      // flank. For a peak 100 high with left slope 0.5, a column 80 px to the left has fall 0.6
      // and a height of about 50 instead of 60.
      profile[x] = std::max(profile[x], peak.top * std::pow(fall, 1.35));
    }
  }
  // Only peaks that stand out on the skyline get light and shade.
  for (const Peak& peak : peaks) {
    // A summit outside the canvas is judged at the nearest edge column.
    const auto x = static_cast<std::size_t>(std::clamp(peak.x, 0.0, static_cast<double>(width)));
    // A peak is dropped when a higher neighbour covers its summit by more than half a pixel; light
    // and shade would otherwise appear on a slope without a summit.
    if (profile[x] <= peak.top + 0.5) range.peaks.push_back(peak);
  }
  // The rough ridge is added after the choice of peaks, so its noise cannot decide which ones
  // count.
  for (std::size_t x = 0; x < profile.size(); ++x) range.heights[x] += profile[x];
  return range;
}

// Rolling foothills: a smoothed fractal line.
Range hills(Random& random, int width, double base, double amplitude) {
  std::vector<double> heights = ridge(random, width, amplitude, 0.55, 6);
  // Lifts the whole line by half the amplitude, 18 px for a range with amplitude 36.
  for (double& h : heights) h += amplitude * 0.5;
  return {std::move(heights), base, amplitude, {}};
}

// Five ranges from far to near. The middle one carries the keep's crag.
std::vector<Range> make_landscape() {
  // The fixed seed is what makes both scenes show the same valley. The ranges draw from one
  // generator in turn, so an added, removed or reordered draw reshapes whatever is made after it.
  Random random(0x7A5121D0u);
  const int width = scene_size.width();
  std::vector<Range> ranges;
  // The base lines step down the canvas from 505 to 716 as the ranges come nearer. The order
  // matters: paint_ranges() paints by index and gives the keep, the trees and the colours to fixed
  // indices.
  ranges.push_back(mountains(random, width, 505, 11, 60, 165, 14));
  ranges.push_back(mountains(random, width, 548, 10, 30, 105, 10));
  ranges.push_back(hills(random, width, 590, 36));
  ranges.push_back(hills(random, width, 652, 34));
  ranges.push_back(hills(random, width, 716, 26));
  // The crag: a flat top under the keep falling away in rough, steep cliffs.
  Range& crag = ranges[2];
  // Drawn after the five ranges, so changing the rock leaves the shape of the others alone.
  const std::vector<double> rock = ridge(random, width, 14, 0.8, 0);
  for (int x = 0; x <= width; ++x) {
    const auto i = static_cast<std::size_t>(x);
    const double dx = std::abs(x - keep_base.x());
    double top = keep_base.y();
    // Flat within 60 px of the keep, then falling ever more steeply. At 90 px the drop is 30^1.25
    // * 0.5, about 35 px, plus the rock. The roughness grows in over the first 30 px so that no
    // step shows at the plateau's rim, and its absolute value can lower the cliff but not raise
    // it.
    if (dx > 60) top += std::pow(dx - 60, 1.25) * 0.5 + std::abs(rock[i]) * std::min(1.0, (dx - 60) / 30);
    // Turns the y position into a height, 590 - 438 = 152 on the plateau. The maximum keeps the
    // hill line wherever it is higher than the cliff.
    crag.heights[i] = std::max(crag.heights[i], crag.base - top);
  }
  // Raised from 36 to 152 so that the colour gradient spans the crag too: in paint_ranges() it now
  // starts at 590 - 152 * 1.4, about y = 377.
  crag.amplitude = crag.base - keep_base.y();
  return ranges;
}

// What differs between the two lights. The colour arrays are indexed like the ranges, far to near,
// so their five entries must match the five ranges. The alpha of rim is the crest light's strength
// at the light source.
struct Mood {
  std::vector<std::pair<double, QColor>> sky;  // stops from the top (0) to the horizon (1)
  QPointF light;                               // the sun or the moon
  std::array<QColor, 5> range_top;
  std::array<QColor, 5> range_bottom;
  QColor haze;
  double haze_alpha;
  QColor rim;
  QColor window;
};

void paint_sky(QPainter& painter, const Mood& mood) {
  // The gradient stops at the horizon but the fill covers the whole canvas; below the horizon the
  // last colour simply continues, and the ranges are painted over it.
  QLinearGradient sky(0, 0, 0, horizon);
  for (const auto& [at, colour] : mood.sky) sky.setColorAt(at, colour);
  painter.fillRect(QRectF(0, 0, scene_size.width(), scene_size.height()), sky);
}

// A soft glow of colour around centre, fading to nothing at radius.
void paint_glow(QPainter& painter, QPointF centre, double radius, const QColor& colour, double alpha) {
  // The stops fall off quickly at first and slowly later: with alpha 0.55 about 0.25 is left at a
  // quarter of the radius and 0.07 at 0.6. The painter is left without a pen and with the glow as
  // its brush, so callers set their own brush next.
  QRadialGradient glow(centre, radius);
  glow.setColorAt(0.0, with_alpha(colour, alpha));
  glow.setColorAt(0.25, with_alpha(colour, alpha * 0.45));
  glow.setColorAt(0.6, with_alpha(colour, alpha * 0.12));
  glow.setColorAt(1.0, with_alpha(colour, 0.0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(centre, radius, radius);
}

// A long cloud of overlapping ellipses, lit on one side and blurred.
void paint_cloud(QPainter& painter, Random& random, QPointF centre, double length, double thickness,
                 const QColor& body, const QColor& lit, bool lit_from_below, int softness) {
  // The cloud gets its own layer so that it can be lit and blurred alone. The added 120 px give 60
  // px of margin at both ends for the width of the puffs and for the blur. A cloud 300 long and 10
  // thick gets a layer of 420 x 170 and 20 puffs.
  const QSize size(static_cast<int>(length + 120), static_cast<int>(thickness * 5 + 120));
  QImage layer = new_layer(size);
  {
    QPainter p(&layer);
    prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    const int puffs = 10 + static_cast<int>(length / 30);
    for (int i = 0; i < puffs; ++i) {
      const double t = random.uniform();
      const double x = 60 + t * length;
      // Thicker in the middle, thin at the ends.
      const double swell = std::sin(t * std::numbers::pi);
      // The swell runs from 0 at the ends to 1 in the middle, so a puff there is three times as
      // large on average as one at the tip.
      const double w = random.uniform(0.12, 0.3) * length * (0.5 + swell);
      const double h = thickness * (0.5 + swell) * random.uniform(0.6, 1.2);
      const double y = size.height() / 2.0 + random.uniform(-0.4, 0.4) * thickness;
      p.drawEllipse(QPointF(x, y), w / 2, h / 2);
    }
    // Colours just the pixels the puffs already cover and keeps their opacity; without it the fill
    // would show the layer's whole rectangle.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QLinearGradient light(0, size.height() / 2.0 - thickness, 0, size.height() / 2.0 + thickness);
    // Swapping the two end stops turns the light over. The lit side gets the full colour, the
    // middle about a third of it and the far side none.
    light.setColorAt(lit_from_below ? 0.0 : 1.0, with_alpha(lit, 0.0));
    light.setColorAt(0.5, with_alpha(lit, 0.35));
    light.setColorAt(lit_from_below ? 1.0 : 0.0, lit);
    p.fillRect(layer.rect(), light);
  }
  // Runs once the block above has closed the layer's painter, as the layer must not be changed
  // while it is being painted on.
  blur(layer, softness);
  painter.drawImage(QPointF(centre.x() - size.width() / 2.0, centre.y() - size.height() / 2.0), layer);
}

// Battlements along the top edge of a wall from left to right.
void add_battlements(QPainterPath& path, double left, double right, double top, double merlon) {
  // Square merlons with gaps of the same width, and none that would pass the right end. On a wall
  // from -62 to 62 with 5 px merlons twelve fit, the last at 48, because one at 58 would end at
  // 63. The 0.01 absorbs rounding in the running sum.
  for (double x = left; x + merlon <= right + 0.01; x += merlon * 2)
    path.addRect(x, top - merlon, merlon, merlon);
}

// The base is the y of the eaves, which stick out 2 px on both sides. The control points lie close
// to the axis, so the sides curve inwards to the tip.
QPainterPath pointed_roof(double left, double right, double base, double height) {
  QPainterPath roof;
  roof.moveTo(left - 2, base);
  roof.quadTo((left + right) / 2 - 1, base - height * 0.4, (left + right) / 2, base - height);
  roof.quadTo((left + right) / 2 + 1, base - height * 0.4, right + 2, base);
  roof.closeSubpath();
  return roof;
}

// A distant keep with towers, a curtain wall and a few lit windows.
void paint_keep(QImage& image, QPointF base, double scale, const QColor& body, const QColor& window) {
  // Local units with the origin on the ground below the great tower, so heights are negative. The
  // highest point is the pennant at -172, about 134 px above the base at scale 0.78.
  QPainterPath keep;
  // The parts overlap, and with the default odd-even rule the overlaps would become holes. The
  // parts all run the same way round, which this rule relies on; one running the other way could
  // cancel out where it overlaps.
  keep.setFillRule(Qt::WindingFill);
  // Curtain wall and gate.
  keep.addRect(-62, -30, 124, 32);
  add_battlements(keep, -62, 62, -30, 5);
  // Left round tower with a pointed roof.
  keep.addRect(-74, -66, 22, 68);
  keep.addPath(pointed_roof(-74, -52, -66, 30));
  // Right square tower.
  keep.addRect(44, -54, 20, 56);
  add_battlements(keep, 44, 64, -54, 4);
  // The great tower, its overhanging parapet and the slender watch tower.
  keep.addRect(-20, -98, 40, 100);
  keep.addRect(-23, -104, 46, 7);
  add_battlements(keep, -23, 23, -104, 5);
  // Starts 2 units below the top of the parapet, so no gap shows between the two.
  keep.addRect(-7, -126, 14, 24);
  keep.addPath(pointed_roof(-8, 8, -126, 30));
  // A pennant on the watch tower.
  keep.addRect(-0.6, -172, 1.2, 18);
  QPainterPath pennant;
  pennant.moveTo(0.5, -172);
  pennant.quadTo(9, -169, 17, -168.5);
  pennant.quadTo(9, -166, 0.5, -164);
  pennant.closeSubpath();
  keep.addPath(pennant);

  const std::array<QRectF, 9> windows = {{
      {-10, -80, 4, 8},
      {6, -80, 4, 8},
      {-2, -56, 4, 8},
      {-2, -118, 3, 6},
      {-65, -48, 4, 7},
      {-65, -28, 4, 7},
      {52, -38, 4, 7},
      {-44, -17, 3, 6},
      {34, -17, 3, 6},
  }};
  QPainterPath gate;
  gate.moveTo(-7, 2);
  gate.lineTo(-7, -10);
  // Half a circle of radius 7 around (0, -10), from the left jamb over the top to the right one;
  // the negative sweep is clockwise.
  gate.arcTo(-7, -17, 14, 14, 180, -180);
  gate.lineTo(7, 2);
  gate.closeSubpath();

  // Points are scaled first and then moved, so the local origin lands exactly on base.
  QTransform place;
  place.translate(base.x(), base.y());
  place.scale(scale, scale);

  QPainter painter(&image);
  prepare(painter);
  painter.setPen(Qt::NoPen);
  painter.setBrush(body);
  painter.drawPath(place.map(keep));

  // As large as the image, so the same transform serves both and the layer can be drawn back at 0,
  // 0.
  QImage glow = new_layer(image.size());
  {
    QPainter g(&glow);
    prepare(g);
    g.setPen(Qt::NoPen);
    g.setBrush(with_alpha(window, 0.45));
    for (const QRectF& w : windows) g.drawEllipse(place.map(QPointF(w.center())), 4 * scale, 4.5 * scale);
    g.drawEllipse(place.map(QPointF(0, -6)), 8 * scale, 6 * scale);
  }
  // Grows with the keep but never drops below 2: scale 0.78 gives 3 and scale 1.15 gives 5.
  blur(glow, static_cast<int>(std::max(2.0, 5 * scale)));
  // Adds the halo to what is there, so it brightens wall and sky like light. The normal mode has
  // to be back before the panes, which are drawn after the halo to stay sharp.
  painter.setCompositionMode(QPainter::CompositionMode_Plus);
  painter.drawImage(0, 0, glow);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setBrush(window);
  for (const QRectF& w : windows) painter.drawRect(place.mapRect(w));
  painter.setBrush(mix(window, body, 0.35));
  painter.drawPath(place.map(gate));
}

// The trunk reaches 2 px below the ground line, which hides its foot on uneven terrain.
QPainterPath pine(double x, double ground, double height) {
  QPainterPath tree;
  tree.setFillRule(Qt::WindingFill);
  const double width = height * 0.36;
  tree.addRect(x - width * 0.06, ground - height * 0.2, width * 0.12, height * 0.2 + 2);
  const int tiers = 4;
  for (int i = 0; i < tiers; ++i) {
    // The tiers overlap and narrow upwards. For height 100 their lower edges are 12, 32, 52 and 72
    // px above the ground and their half widths 18, 14.4, 10.8 and 7.2. The top tier is taller, so
    // the tip reaches 112, somewhat above the nominal height.
    const double bottom = ground - height * 0.12 - i * height * 0.2;
    const double half = width / 2 * (1.0 - i * 0.2);
    QPainterPath tier;
    tier.moveTo(x - half, bottom);
    tier.lineTo(x, bottom - height * (i == tiers - 1 ? 0.4 : 0.32));
    tier.lineTo(x + half, bottom);
    tier.quadTo(x, bottom - height * 0.05, x - half, bottom);
    tier.closeSubpath();
    tree.addPath(tier);
  }
  return tree;
}

void paint_trees(QPainter& painter, Random& random, const Range& range, double from, double to,
                 double min_height, double max_height, const QColor& colour) {
  QPainterPath trees;
  trees.setFillRule(Qt::WindingFill);
  // The step depends on the tallest tree allowed: for 120 it is 16.8 to 38.4 px, less than the 43
  // px width of such a tree, so neighbours often merge into a wood.
  for (double x = from; x < to; x += random.uniform(0.35, 0.8) * max_height * 0.4) {
    // Trees may start beyond the canvas edges; they take the ground height of the nearest column.
    const auto column =
        static_cast<std::size_t>(std::clamp(x, 0.0, static_cast<double>(range.heights.size() - 1)));
    // Four pixels below the crest line, so that no light shows under a tree on a slope.
    const double ground = range.base - range.heights[column] + 4;
    trees.addPath(pine(x, ground, random.uniform(min_height, max_height)));
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawPath(trees);
}

void paint_ranges(QImage& image, const Mood& mood, const std::vector<Range>& ranges, double keep_scale) {
  // A separate seed, so changes to the trees leave the valley alone. The three groves draw from it
  // in turn, and both scenes get the same trees.
  Random random(0x5EED7EE5u);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const Range& range = ranges[i];
    {
      // This painter lives in its own block because paint_keep() and the mist below open their own
      // on the same image, and Qt allows one active painter per device.
      QPainter painter(&image);
      prepare(painter);
      QLinearGradient fill(0, range.base - range.amplitude * 1.4, 0, range.base + 70);
      fill.setColorAt(0.0, mood.range_top[i]);
      fill.setColorAt(1.0, mood.range_bottom[i]);
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill);
      const QPainterPath area = ridge_area(range.heights, range.base, scene_size.height());
      painter.drawPath(area);
      // Each peak's face towards the light is lighter, the other darker; the
      // faces are blurred a little so they read as light, not as planes.
      QImage faces = new_layer(image.size());
      {
        QPainter f(&faces);
        prepare(f);
        f.setPen(Qt::NoPen);
        for (const Peak& peak : range.peaks) {
          const QPointF apex(peak.x, range.base - peak.top);
          // Picks the flank that faces the light. With the light at x = 402 and a peak at 900 the
          // side is -1, so the left flank is lit and its slope used.
          const double side = mood.light.x() < peak.x ? -1.0 : 1.0;
          const double towards = side < 0 ? peak.left : peak.right;
          const double away = side < 0 ? peak.right : peak.left;
          // The line between light and shade leans towards the light by 0.3 of the peak's height,
          // which both triangles share as their common side.
          const QPointF foot(peak.x + side * peak.top * 0.3, range.base + 40);
          QPainterPath lit;
          lit.moveTo(apex);
          lit.lineTo(foot);
          // Follows the flank as a straight line down to 40 px below the base. A peak 100 high
          // with slope 0.5 gets there 140 / 0.5 = 280 px to the side. The slopes are drawn from
          // 0.45 upwards, so this never divides by zero.
          lit.lineTo(QPointF(peak.x + side * (peak.top + 40) / towards, range.base + 40));
          lit.closeSubpath();
          QLinearGradient fade(apex, QPointF(apex.x(), range.base + 40));
          fade.setColorAt(0.0, with_alpha(mood.rim, 0.14));
          fade.setColorAt(1.0, with_alpha(mood.rim, 0.0));
          f.setBrush(fade);
          f.drawPath(lit);
          QPainterPath shaded;
          shaded.moveTo(apex);
          shaded.lineTo(foot);
          shaded.lineTo(QPointF(peak.x - side * (peak.top + 40) / away, range.base + 40));
          shaded.closeSubpath();
          QLinearGradient dim(apex, QPointF(apex.x(), range.base + 40));
          dim.setColorAt(0.0, QColor(0, 0, 0, 36));
          dim.setColorAt(1.0, QColor(0, 0, 0, 0));
          f.setBrush(dim);
          f.drawPath(shaded);
        }
      }
      blur(faces, 3);
      painter.save();
      // The real flanks are hollow, so the straight triangles rise above the skyline, and the blur
      // spreads them further. The clip keeps both off the sky.
      painter.setClipPath(area);
      painter.drawImage(0, 0, faces);
      painter.restore();
      // Light catching the crest, strongest near the light source.
      QRadialGradient rim(mood.light, 620);
      // Fades out 620 px from the light, so the crests shine around the sun or moon and are plain
      // far away.
      rim.setColorAt(0.0, with_alpha(mood.rim, mood.rim.alphaF()));
      rim.setColorAt(1.0, with_alpha(mood.rim, 0.0));
      painter.setBrush(Qt::NoBrush);
      // Far ranges get the thinner line, which adds to the depth.
      painter.setPen(QPen(QBrush(rim), i < 2 ? 1.4 : 2.0));
      painter.drawPath(ridge_line(range.heights, range.base));
      // Distant trees are small and begin at x = 560, to the right of the keep. The nearest range
      // has tall ones at the two sides, which frame the view and leave the middle open.
      if (i == 3) paint_trees(painter, random, range, 560, 1440, 10, 26, mood.range_top[i]);
      if (i == 4) {
        paint_trees(painter, random, range, -10, 200, 40, 120, mood.range_top[i]);
        paint_trees(painter, random, range, 1230, 1450, 50, 130, mood.range_top[i]);
      }
    }
    // Index 2 is the range that carries the crag. The keep goes on right after it, so the mist and
    // the two nearer ranges are painted over its foot.
    if (i == 2)
      paint_keep(image, keep_base, keep_scale, mix(mood.range_top[2], QColor(0, 0, 0), 0.25), mood.window);
    // The last range has no successor, and the mist reads ranges[i + 1].
    if (i < 4) {
      // Mist lying in the valley in front of this range.
      QPainter painter(&image);
      const double top = range.base - 30;
      // For the farthest range the mist reaches from 505 - 30 = 475 down to 548 - 105 * 0.2 = 527.
      // The next pass then paints the nearer range over it.
      const double bottom = ranges[i + 1].base - ranges[i + 1].amplitude * 0.2;
      QLinearGradient mist(0, top, 0, bottom);
      mist.setColorAt(0.0, with_alpha(mood.haze, 0.0));
      mist.setColorAt(0.7, with_alpha(mood.haze, mood.haze_alpha));
      mist.setColorAt(1.0, with_alpha(mood.haze, mood.haze_alpha * 0.6));
      painter.fillRect(QRectF(0, top, scene_size.width(), bottom - top), mist);
    }
  }
}

void paint_vignette(QImage& image, double strength) {
  QPainter painter(&image);
  // On a canvas 1440 wide the radius is about 1037 px, and nothing is darkened within 622 px of
  // the centre. The lower corners are about 847 px away, so they get a little over half of the
  // given strength.
  QRadialGradient vignette(QPointF(image.width() / 2.0, image.height() * 0.45), image.width() * 0.72);
  vignette.setColorAt(0.0, QColor(0, 0, 0, 0));
  vignette.setColorAt(0.6, QColor(0, 0, 0, 0));
  vignette.setColorAt(1.0, with_alpha(QColor(4, 5, 8), strength));
  painter.fillRect(image.rect(), vignette);
}

Mood dusk_mood() {
  // Numbers in a plain struct start out undefined, so each mood has to set haze_alpha itself.
  Mood mood;
  mood.sky = {
      {0.00, QColor(0x16, 0x15, 0x2C)}, {0.22, QColor(0x33, 0x22, 0x44)}, {0.45, QColor(0x72, 0x36, 0x4A)},
      {0.66, QColor(0xC0, 0x5E, 0x3E)}, {0.82, QColor(0xEC, 0x98, 0x4A)}, {0.93, QColor(0xF8, 0xC4, 0x6C)},
      {1.00, QColor(0xFB, 0xDB, 0x92)},
  };
  // Low behind the keep, whose base is at (430, 438), so the keep stands out dark against the
  // disc.
  mood.light = QPointF(402, 418);
  // From far to near the colours grow darker, as if less air lay in between.
  mood.range_top = {QColor(0x8C, 0x4A, 0x5E), QColor(0x5C, 0x31, 0x4A), QColor(0x3A, 0x21, 0x37),
                    QColor(0x24, 0x16, 0x24), QColor(0x12, 0x0C, 0x13)};
  mood.range_bottom = {QColor(0xB8, 0x66, 0x62), QColor(0x7A, 0x40, 0x50), QColor(0x4A, 0x28, 0x3C),
                       QColor(0x2C, 0x1A, 0x28), QColor(0x0D, 0x09, 0x0E)};
  mood.haze = QColor(0xE8, 0x8C, 0x6A);
  mood.haze_alpha = 0.32;
  mood.rim = QColor(0xFF, 0xC2, 0x78, 200);
  mood.window = QColor(0xFF, 0xC0, 0x62);
  return mood;
}

Mood moonlit_mood() {
  Mood mood;
  mood.sky = {
      {0.00, QColor(0x03, 0x05, 0x0B)}, {0.35, QColor(0x08, 0x10, 0x20)}, {0.70, QColor(0x12, 0x24, 0x3E)},
      {0.90, QColor(0x1E, 0x38, 0x5A)}, {1.00, QColor(0x2C, 0x4A, 0x6E)},
  };
  // High enough to clear the keep: the disc of radius 38 ends at y = 250 and the pennant begins
  // near 304.
  mood.light = QPointF(372, 212);
  mood.range_top = {QColor(0x2C, 0x3E, 0x5C), QColor(0x1E, 0x2D, 0x47), QColor(0x15, 0x20, 0x36),
                    QColor(0x0D, 0x15, 0x26), QColor(0x06, 0x0A, 0x13)};
  mood.range_bottom = {QColor(0x3A, 0x52, 0x74), QColor(0x27, 0x39, 0x56), QColor(0x1A, 0x28, 0x40),
                       QColor(0x10, 0x19, 0x2C), QColor(0x05, 0x08, 0x10)};
  mood.haze = QColor(0x6A, 0x86, 0xB0);
  mood.haze_alpha = 0.22;
  mood.rim = QColor(0xB4, 0xCA, 0xEA, 150);
  // Stays warm in the cold palette, so the lit windows stand out.
  mood.window = QColor(0xFF, 0xC4, 0x6A);
  return mood;
}

void paint_stars(QImage& image) {
  Random random(0x57A125u);
  QPainter painter(&image);
  prepare(painter);
  painter.setPen(Qt::NoPen);
  // The Milky Way: a faint diagonal band of glow and dust.
  QImage glow = new_layer(image.size());
  QImage dust = new_layer(image.size());
  {
    QPainter g(&glow);
    QPainter d(&dust);
    // Both layers get the same tilted axis through (820, 250), with its right end higher. At 950
    // px to either side it runs from about x = -88 to 1728, past both canvas edges.
    for (QPainter* p : {&g, &d}) {
      prepare(*p);
      p->setPen(Qt::NoPen);
      p->translate(820, 250);
      p->rotate(-17);
    }
    // Clouds of faint light along the band, thickest in its middle.
    for (int i = 0; i < 70; ++i) {
      const double along = random.uniform(-950, 950);
      // The sum of two draws less 1 clusters around the axis and thins out to 50 px on either
      // side. The dust below adds three draws for a softer spread of up to 84 px.
      const double across = (random.uniform() + random.uniform() - 1.0) * 50;
      // The factor shrinks from 1.2 in the middle of the band to about 0.52 at its ends.
      const double size = random.uniform(30, 90) * (1.2 - std::abs(along) / 1400);
      g.setBrush(QColor(0x6A, 0x80, 0xB4, static_cast<int>(random.uniform(10, 26))));
      g.drawEllipse(QPointF(along, across), size * 1.8, size * 0.7);
    }
    for (int i = 0; i < 6000; ++i) {
      const double along = random.uniform(-950, 950);
      const double across = (random.uniform() + random.uniform() + random.uniform() - 1.5) * 56;
      d.setBrush(QColor(0xC8, 0xD4, 0xF0, static_cast<int>(random.uniform(20, 80))));
      d.drawEllipse(QPointF(along, across), 0.6, 0.6);
    }
  }
  // Both layers are blurred after their painters have closed. The glow gets a wide blur, the dust
  // a slight one that keeps its grain.
  blur(glow, 28);
  blur(dust, 1);
  painter.drawImage(0, 0, glow);
  painter.drawImage(0, 0, dust);

  for (int i = 0; i < 900; ++i) {
    const double x = random.uniform(0, image.width());
    // The exponent crowds the stars towards the top: a draw of 0.5 gives y = 204, not 260.
    // Together with the fade they are nearly gone at the lowest y, 520, where 0.07 of the strength
    // is left.
    const double y = std::pow(random.uniform(), 1.35) * (horizon - 40);
    const double fade = 1.0 - y / horizon;
    // Makes most stars faint and few bright: a draw of 0.5 gives 0.22. Size and opacity both
    // follow from it.
    const double brightness = std::pow(random.uniform(), 2.2);
    const double radius = 0.45 + brightness * 0.9;
    const bool warm = random.uniform() < 0.15;
    const QColor colour = warm ? QColor(0xFF, 0xE6, 0xC4) : QColor(0xE2, 0xEA, 0xFF);
    painter.setBrush(with_alpha(colour, (0.25 + brightness * 0.75) * fade));
    painter.drawEllipse(QPointF(x, y), radius, radius);
  }
  // A few bright stars with a small cross of light.
  for (int i = 0; i < 16; ++i) {
    const QPointF at(random.uniform(0, image.width()), random.uniform(20, horizon * 0.6));
    paint_glow(painter, at, 9, QColor(0xD8, 0xE4, 0xFF), 0.55);
    // paint_glow() has left its gradient as the brush, so the core needs its own.
    painter.setBrush(QColor(0xF4, 0xF8, 0xFF));
    painter.drawEllipse(at, 1.5, 1.5);
    painter.setBrush(QColor(0xDC, 0xE6, 0xFF, 110));
    painter.drawRect(QRectF(at.x() - 7, at.y() - 0.4, 14, 0.8));
    painter.drawRect(QRectF(at.x() - 0.4, at.y() - 7, 0.8, 14));
  }
}

void paint_moon(QImage& image, QPointF centre, double radius) {
  QPainter painter(&image);
  prepare(painter);
  // A wide faint halo first and a tight one over it; the disc covers the centre of both.
  paint_glow(painter, centre, radius * 7, QColor(0x9C, 0xB6, 0xE0), 0.32);
  paint_glow(painter, centre, radius * 2.2, QColor(0xD8, 0xE4, 0xF6), 0.35);
  // The centre is shifted up and to the left, so the lower right rim, about 1.42 radii away, takes
  // the darkest stop and the disc looks round.
  QRadialGradient disc(centre + QPointF(-radius * 0.3, -radius * 0.3), radius * 1.4);
  disc.setColorAt(0.0, QColor(0xFB, 0xF8, 0xEE));
  disc.setColorAt(0.7, QColor(0xE4, 0xE2, 0xD6));
  disc.setColorAt(1.0, QColor(0xB8, 0xBC, 0xC0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  painter.drawEllipse(centre, radius, radius);
  // The darker seas and a few craters, softened.
  QImage marks = new_layer(image.size());
  {
    QPainter m(&marks);
    prepare(m);
    m.setPen(Qt::NoPen);
    m.setBrush(QColor(0xA4, 0xA8, 0xAE, 90));
    // These offsets are plain pixels made for a radius of 38 and do not scale with the radius
    // parameter.
    m.drawEllipse(centre + QPointF(-12, -10), 15, 11);
    m.drawEllipse(centre + QPointF(8, -16), 10, 8);
    m.drawEllipse(centre + QPointF(14, 6), 13, 15);
    m.drawEllipse(centre + QPointF(-6, 16), 8, 6);
    m.setBrush(QColor(0x9A, 0x9E, 0xA6, 140));
    m.drawEllipse(centre + QPointF(-22, 14), 4, 4);
    m.drawEllipse(centre + QPointF(22, -22), 3, 3);
    m.drawEllipse(centre + QPointF(-3, -28), 2.5, 2.5);
  }
  blur(marks, 3);
  // Keeps the blurred marks on the disc, so they cannot darken the sky around it.
  painter.setClipRegion(QRegion(QRect((centre - QPointF(radius, radius)).toPoint(),
                                      QSize(static_cast<int>(radius * 2), static_cast<int>(radius * 2))),
                                QRegion::Ellipse));
  painter.drawImage(0, 0, marks);
}

void paint_sun(QImage& image, QPointF centre, double radius) {
  QPainter painter(&image);
  prepare(painter);
  paint_glow(painter, centre, 760, QColor(0xFF, 0xB0, 0x5A), 0.55);
  paint_glow(painter, centre, radius * 3.2, QColor(0xFF, 0xE2, 0x9A), 0.7);
  // Faint rays fanning up from the sun.
  QImage rays = new_layer(image.size());
  {
    QPainter r(&rays);
    prepare(r);
    r.setPen(Qt::NoPen);
    Random random(0x5A15u);
    for (int i = 0; i < 11; ++i) {
      // Steps of 16 degrees from -170 to -10. Since y grows downwards, negative angles point up,
      // and a shift of 4 degrees at most keeps all rays above the horizontal.
      const double angle = (-170 + i * 16 + random.uniform(-4, 4)) * std::numbers::pi / 180;
      const double spread = random.uniform(0.8, 3.2) * std::numbers::pi / 180;
      QPainterPath ray;
      ray.moveTo(centre);
      // The length equals the gradient's radius, so a ray has faded to nothing where it ends. The
      // spread counts to both sides, so a ray is 1.6 to 6.4 degrees wide.
      ray.lineTo(centre + 900 * QPointF(std::cos(angle - spread), std::sin(angle - spread)));
      ray.lineTo(centre + 900 * QPointF(std::cos(angle + spread), std::sin(angle + spread)));
      ray.closeSubpath();
      QRadialGradient fade(centre, 900);
      fade.setColorAt(0.0, QColor(0xFF, 0xD8, 0x9A, 46));
      fade.setColorAt(1.0, QColor(0xFF, 0xD8, 0x9A, 0));
      r.setBrush(fade);
      r.drawPath(ray);
    }
  }
  blur(rays, 14);
  painter.drawImage(0, 0, rays);
  // The disc comes after the rays and hides the point where they meet.
  QRadialGradient disc(centre, radius);
  disc.setColorAt(0.0, QColor(0xFF, 0xFB, 0xE8));
  disc.setColorAt(0.8, QColor(0xFF, 0xEA, 0xB0));
  disc.setColorAt(1.0, QColor(0xFF, 0xD4, 0x86));
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  painter.drawEllipse(centre, radius, radius);
}

void paint_birds(QImage& image) {
  QPainter painter(&image);
  prepare(painter);
  painter.setPen(QPen(QColor(0x2A, 0x16, 0x22, 200), 1.6, Qt::SolidLine, Qt::RoundCap));
  // Position of the body and half the wing span; the wings arch up from the body on both sides.
  const std::array<std::array<double, 3>, 5> birds = {{
      {560, 300, 7},
      {585, 288, 5.5},
      {604, 306, 6},
      {540, 318, 4.5},
      {622, 292, 4},
  }};
  for (const auto& [x, y, size] : birds) {
    QPainterPath bird;
    bird.moveTo(x - size, y - size * 0.3);
    bird.quadTo(x - size * 0.4, y - size * 0.6, x, y);
    bird.quadTo(x + size * 0.4, y - size * 0.6, x + size, y - size * 0.3);
    painter.drawPath(bird);
  }
}

}  // namespace

// Works from back to front: sky, sun, clouds, birds, land, then the vignette over all of it. The
// painters in blocks are closed before a helper opens its own on the same image.
QImage draw_dusk() {
  const Mood mood = dusk_mood();
  QImage image = new_opaque(scene_size, palette::night);
  {
    QPainter painter(&image);
    prepare(painter);
    paint_sky(painter, mood);
  }
  paint_sun(image, mood.light, 40);
  {
    QPainter painter(&image);
    prepare(painter);
    Random random(0xC10D5u);
    for (int i = 0; i < 11; ++i) {
      const QPointF at(random.uniform(-100, 1540), random.uniform(110, 400));
      // A bell curve over the distance to the sun: 1 straight above it and about 0.37 at 700 px to
      // the side, so clouds near the sun take the warmer light.
      const double nearness = std::exp(-std::pow((at.x() - mood.light.x()) / 700, 2));
      const QColor lit =
          mix(QColor(0xD0, 0x5E, 0x6A), QColor(0xFF, 0xB4, 0x68), nearness + (at.y() - 110) / 600);
      // Lit from below, because the sun stands low.
      paint_cloud(painter, random, at, random.uniform(180, 460), random.uniform(9, 20),
                  QColor(0x4C, 0x2C, 0x48, 210), lit, true, 5);
    }
  }
  paint_birds(image);
  paint_ranges(image, mood, make_landscape(), 0.78);
  paint_vignette(image, 0.5);
  // The canvas is opaque, so the alpha channel is dropped without loss.
  return image.convertToFormat(QImage::Format_RGB888);
}

QImage draw_moonlit() {
  const Mood mood = moonlit_mood();
  QImage image = new_opaque(scene_size, palette::night);
  {
    QPainter painter(&image);
    prepare(painter);
    paint_sky(painter, mood);
  }
  // Before the moon, whose disc and halo then lie over the stars behind them.
  paint_stars(image);
  paint_moon(image, mood.light, 38);
  {
    QPainter painter(&image);
    prepare(painter);
    Random random(0xC10D6u);
    for (int i = 0; i < 6; ++i) {
      const QPointF at(random.uniform(0, 1440), random.uniform(250, 440));
      // Lit from above: the clouds' centres lie between y = 250 and 440, below the moon at 212.
      // The thin colours let the sky show through.
      paint_cloud(painter, random, at, random.uniform(220, 520), random.uniform(6, 12),
                  QColor(0x16, 0x22, 0x38, 120), QColor(0x7A, 0x92, 0xB8, 120), false, 9);
    }
  }
  // Builds the landscape again from the same seed and uses the same keep scale as the dusk scene,
  // so the two pictures line up.
  paint_ranges(image, mood, make_landscape(), 0.78);
  paint_vignette(image, 0.55);
  return image.convertToFormat(QImage::Format_RGB888);
}

QImage draw_world_eu1() {
  const QSize size(640, 480);
  QImage image = new_opaque(size, palette::night);
  QPainter painter(&image);
  prepare(painter);
  const double sea_level = 300;
  // Sky: deep teal above, warm gold at the horizon.
  QLinearGradient sky(0, 0, 0, sea_level);
  sky.setColorAt(0.0, QColor(0x1A, 0x3A, 0x52));
  sky.setColorAt(0.45, QColor(0x4A, 0x6E, 0x7E));
  sky.setColorAt(0.8, QColor(0xD8, 0xAE, 0x6E));
  sky.setColorAt(1.0, QColor(0xF6, 0xD6, 0x8E));
  painter.fillRect(QRectF(0, 0, 640, sea_level), sky);
  const QPointF sun(170, 262);
  paint_glow(painter, sun, 300, QColor(0xFF, 0xD2, 0x80), 0.65);
  painter.setBrush(QColor(0xFF, 0xF2, 0xC8));
  // Needs the painter without a pen, which paint_glow() has just set; otherwise the sun would get
  // an outline.
  painter.drawEllipse(sun, 26, 26);
  // Clouds, islands and glints draw from this one generator in turn, so changing the number of
  // clouds also changes the islands and the sea.
  Random random(0xE51u);
  for (int i = 0; i < 5; ++i) {
    const QPointF at(random.uniform(0, 640), random.uniform(60, 200));
    paint_cloud(painter, random, at, random.uniform(140, 260), random.uniform(8, 14),
                QColor(0x3C, 0x58, 0x6C, 200), QColor(0xFF, 0xC8, 0x86), true, 5);
  }
  // Distant islands on the horizon, fading out before the cliff.
  painter.setPen(Qt::NoPen);
  std::vector<double> far = ridge(random, 640, 10, 0.55, 3);
  for (std::size_t x = 0; x < far.size(); ++x) {
    // A smooth step: the islands have full height up to x = 210, half at 270 and none from 330 on.
    // The final -2 sinks the faded part below sea level, where the sea painted next covers it.
    const double t = std::clamp((330.0 - static_cast<double>(x)) / 120.0, 0.0, 1.0);
    far[x] = (far[x] + 9) * t * t * (3 - 2 * t) - 2;
  }
  painter.setBrush(QColor(0x5E, 0x6A, 0x78));
  painter.drawPath(ridge_area(far, sea_level, sea_level + 1));
  // The sea with a path of sunlight.
  QLinearGradient sea(0, sea_level, 0, 480);
  sea.setColorAt(0.0, QColor(0x3E, 0x6E, 0x80));
  sea.setColorAt(1.0, QColor(0x0E, 0x26, 0x34));
  painter.fillRect(QRectF(0, sea_level, 640, 180), sea);
  for (int i = 0; i < 140; ++i) {
    // The exponent gathers the glints near the horizon. Towards the viewer they spread and
    // lengthen: at the horizon the path is about 24 px to either side with 7 px glints, at the
    // bottom about 177 px with 37 px ones.
    const double y = sea_level + 4 + std::pow(random.uniform(), 1.6) * 170;
    const double spread = 20 + (y - sea_level) * 0.9;
    const double x = sun.x() + random.uniform(-spread, spread);
    const double length = 6 + (y - sea_level) * 0.18;
    painter.setBrush(
        QColor(0xFF, 0xE2, 0xA0, static_cast<int>(random.uniform(60, 200) * (1 - (y - sea_level) / 200))));
    painter.drawRect(QRectF(x - length / 2, y, length, 1.6));
  }
  // The cliff on the right with grass on its shoulders.
  QPainterPath cliff;
  cliff.moveTo(640, 480);
  cliff.lineTo(300, 480);
  cliff.cubicTo(330, 420, 350, 360, 372, 330);
  cliff.cubicTo(384, 300, 392, 262, 402, 236);
  cliff.lineTo(640, 226);
  cliff.closeSubpath();
  QLinearGradient rock(300, 0, 640, 0);
  rock.setColorAt(0.0, QColor(0x5A, 0x4A, 0x3A));
  rock.setColorAt(0.3, QColor(0x3A, 0x30, 0x28));
  rock.setColorAt(1.0, QColor(0x1E, 0x1A, 0x18));
  painter.setBrush(rock);
  painter.drawPath(cliff);
  painter.save();
  // The cracks start and end beyond the rock; the first begins at x = 380, left of the cliff's
  // edge there. The restore below lifts the clip again before the grass.
  painter.setClipPath(cliff);
  painter.setPen(QPen(QColor(0x18, 0x14, 0x12, 140), 3));
  for (int i = 0; i < 7; ++i) {
    const double x = 380 + i * 38;
    painter.drawLine(QPointF(x, 250 + i * 4), QPointF(x - 30 + i * 3, 480));
  }
  painter.restore();
  painter.setPen(Qt::NoPen);
  QPainterPath grass;
  // Drawn without the clip, so the turf hangs a few pixels over the rock, whose upper corner is at
  // x = 402.
  grass.moveTo(396, 244);
  grass.cubicTo(420, 228, 520, 222, 640, 222);
  grass.lineTo(640, 246);
  grass.cubicTo(560, 244, 470, 248, 396, 256);
  grass.closeSubpath();
  QLinearGradient green(0, 222, 0, 256);
  green.setColorAt(0.0, QColor(0x7C, 0x94, 0x4E));
  green.setColorAt(1.0, QColor(0x34, 0x48, 0x2A));
  painter.setBrush(green);
  painter.drawPath(grass);
  // Must end here, because paint_keep() opens its own painter on the same image.
  painter.end();
  // The fortress on the cliff with a gold banner on its watch tower.
  const QPointF fortress(524, 238);
  const double scale = 1.15;
  // The base at y = 238 lies below the cliff's top, about 231 at this x, so the walls rise out of
  // the ground.
  paint_keep(image, fortress, scale, QColor(0x34, 0x34, 0x3E), QColor(0xFF, 0xCC, 0x70));
  QPainter overlay(&image);
  prepare(overlay);
  overlay.setPen(Qt::NoPen);
  overlay.setBrush(palette::gold);
  QPainterPath banner;
  // Follows the pennant path in paint_keep() with the same origin and scale but reaches to 20
  // instead of 17, so it covers the dark one. If that pennant moves, this has to move with it.
  banner.moveTo(fortress + scale * QPointF(0.6, -172));
  banner.quadTo(fortress + scale * QPointF(10, -169), fortress + scale * QPointF(20, -168.5));
  banner.quadTo(fortress + scale * QPointF(10, -166), fortress + scale * QPointF(0.6, -163));
  banner.closeSubpath();
  overlay.drawPath(banner);
  // Gulls over the water.
  overlay.setPen(QPen(QColor(0xF4, 0xEC, 0xDC, 220), 2.2, Qt::SolidLine, Qt::RoundCap));
  // The brush is still gold from the banner and would fill the open wing curves.
  overlay.setBrush(Qt::NoBrush);
  for (const auto& [x, y, s] :
       std::array<std::array<double, 3>, 3>{{{250, 150, 9}, {282, 138, 7}, {232, 168, 6}}}) {
    QPainterPath gull;
    gull.moveTo(x - s, y - s * 0.2);
    gull.quadTo(x - s * 0.4, y - s * 0.7, x, y);
    gull.quadTo(x + s * 0.4, y - s * 0.7, x + s, y - s * 0.2);
    overlay.drawPath(gull);
  }
  // Released before paint_vignette() opens its own painter on the image.
  overlay.end();
  paint_vignette(image, 0.45);
  return image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace tavrin::art
