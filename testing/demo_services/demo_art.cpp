/*
 * Paints landscapes and avatars into a QImage and hands each back as PNG bytes through png_of.
 * draw_landscape looks up the palette's colours, then works from back to front, so each layer
 * covers part of the one before: sky, stars, sun or moon, ridges, tower, lanterns and a final
 * shade. Its random positions and sizes all come from one Dice, so an added or removed draw shifts
 * whatever is drawn after it and changes the picture for a given seed. draw_avatar uses no random
 * numbers.
 */
#include "testing/demo_services/demo_art.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>

namespace tavrin::testing::demo {
namespace {

// Sky from the top to the horizon, the glow of the sun or moon, and the
// ridges from the farthest to the nearest.
struct Colours {
  QColor sky_top;
  QColor sky_horizon;
  QColor glow;
  std::array<QColor, 4> ridges;
  // Stars take draws from the Dice before the sun and ridges do, so the same seed gives a
  // different skyline in palettes with and without them.
  bool stars = false;
};

Colours colours_of(Palette palette) {
  switch (palette) {
    case Palette::Dusk:
      return {QColor(0x2B, 0x1D, 0x3F),
              QColor(0xE8, 0x8A, 0x4C),
              QColor(0xFF, 0xD2, 0x8A),
              {QColor(0x8A, 0x4E, 0x5A), QColor(0x5C, 0x33, 0x48), QColor(0x36, 0x21, 0x33),
               QColor(0x1A, 0x12, 0x1D)},
              false};
    case Palette::Moonlit:
      return {QColor(0x07, 0x0B, 0x1C),
              QColor(0x2C, 0x44, 0x6E),
              QColor(0xE4, 0xEC, 0xF7),
              {QColor(0x33, 0x46, 0x66), QColor(0x23, 0x31, 0x4B), QColor(0x15, 0x1E, 0x30),
               QColor(0x0A, 0x0E, 0x18)},
              true};
    case Palette::Ember:
      return {QColor(0x1E, 0x08, 0x0A),
              QColor(0xC2, 0x3B, 0x1E),
              QColor(0xFF, 0xA0, 0x3C),
              {QColor(0x7A, 0x24, 0x1A), QColor(0x4E, 0x16, 0x14), QColor(0x2C, 0x0D, 0x0E),
               QColor(0x12, 0x06, 0x07)},
              false};
    case Palette::Frost:
      return {QColor(0x16, 0x2A, 0x3F),
              QColor(0x9F, 0xC9, 0xDD),
              QColor(0xF4, 0xFB, 0xFF),
              {QColor(0x77, 0x9C, 0xB4), QColor(0x4F, 0x72, 0x8C), QColor(0x2D, 0x47, 0x5E),
               QColor(0x15, 0x24, 0x33)},
              true};
    case Palette::Festival:
      return {QColor(0x0E, 0x0A, 0x22),
              QColor(0x4A, 0x25, 0x55),
              QColor(0xFF, 0xC8, 0x6B),
              {QColor(0x4B, 0x2E, 0x58), QColor(0x33, 0x1F, 0x42), QColor(0x20, 0x14, 0x2C),
               QColor(0x0F, 0x0A, 0x16)},
              true};
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new palette is left out; the call ends in the Dusk case and goes no deeper.
  return colours_of(Palette::Dusk);
}

// A small deterministic generator: the same seed draws the same picture.
class Dice {
 public:
  // The arithmetic wraps at 32 bits. The added constant matters for seed 0, which would otherwise
  // give state 0, and next() can never leave that. Seed 1 starts at 0x3C6EF36A.
  explicit Dice(std::uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
  // In [0, 1).
  double next() {
    // A xorshift step: a nonzero state stays nonzero. The shifts and their order decide the whole
    // sequence, so changing one redraws every landscape.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Dividing by 2^32 keeps the result below 1 even for the largest state, 2^32 - 1; a double
    // holds both numbers exactly.
    return static_cast<double>(state_) / 4294967296.0;
  }
  double between(double low, double high) { return low + (high - low) * next(); }

 private:
  std::uint32_t state_;
};

std::string png_of(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // The length is passed because PNG data contains zero bytes, where a plain C string would end.
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// One ridge line across the picture: a sum of a few waves, so it rises and
// falls like hills rather than noise.
QPainterPath ridge(Dice& dice, double width, double height, double base, double amplitude) {
  // Phases up to 6.3 cover about a full turn, so each wave can start anywhere. A ridge takes six
  // draws.
  const double phase_a = dice.between(0, 6.3);
  const double phase_b = dice.between(0, 6.3);
  const double phase_c = dice.between(0, 6.3);
  // The number of full waves across the picture, since t runs from 0 to 2 pi: one or two broad
  // hills, some smaller ones and fine ripples.
  const double wave_a = dice.between(1.2, 2.4);
  const double wave_b = dice.between(3.5, 6.0);
  const double wave_c = dice.between(9.0, 15.0);
  QPainterPath path;
  // Starts at the bottom left corner and later returns through the bottom right one, so the filled
  // shape covers everything below the ridge line.
  path.moveTo(0, height);
  // Even the finest wave, 15 across the width, gets more than ten points, enough to look smooth.
  constexpr int steps = 160;
  for (int i = 0; i <= steps; ++i) {
    const double x = width * i / steps;
    const double t = static_cast<double>(i) / steps * 2 * M_PI;
    // The weights add up to 1, so y stays within `amplitude` of `base`. Y grows downwards, hence
    // the minus for a rise.
    const double y =
        base - amplitude * (0.55 * std::sin(wave_a * t + phase_a) + 0.3 * std::sin(wave_b * t + phase_b) +
                            0.15 * std::sin(wave_c * t + phase_c));
    path.lineTo(x, y);
  }
  path.lineTo(width, height);
  path.closeSubpath();
  return path;
}

}  // namespace

std::string draw_landscape(const Landscape& landscape) {
  const Colours c = colours_of(landscape.palette);
  const double w = landscape.width;
  const double h = landscape.height;
  Dice dice(landscape.seed);
  // The new image's pixels are uninitialised; the sky fill below covers all of them.
  QImage image(landscape.width, landscape.height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient sky(0, 0, 0, h * 0.75);
  sky.setColorAt(0, c.sky_top);
  sky.setColorAt(1, c.sky_horizon);
  p.fillRect(image.rect(), sky);

  if (c.stars) {
    p.setPen(Qt::NoPen);
    // One star for each 2500 pixels: 1052 x 402 gives 169.
    const int count = static_cast<int>(w * h / 2500);
    for (int i = 0; i < count; ++i) {
      const double x = dice.between(0, w);
      const double y = dice.between(0, h * 0.6);
      const double r = dice.between(0.4, 1.6);
      p.setBrush(QColor(255, 255, 255, static_cast<int>(dice.between(60, 220))));
      p.drawEllipse(QPointF(x, y), r, r);
    }
  }

  // The sun or moon with its halo.
  const QPointF centre(dice.between(w * 0.15, w * 0.85), dice.between(h * 0.18, h * 0.42));
  const double radius = h * dice.between(0.07, 0.11);
  QRadialGradient halo(centre, radius * 5);
  // A copy, so that only the halo fades; the disc and the tower window use the opaque c.glow.
  QColor glow = c.glow;
  glow.setAlpha(150);
  halo.setColorAt(0, glow);
  glow.setAlpha(0);
  halo.setColorAt(1, glow);
  // Palettes without stars get here with the painter's default pen, which would outline every
  // shape below.
  p.setPen(Qt::NoPen);
  p.setBrush(halo);
  p.drawEllipse(centre, radius * 5, radius * 5);
  p.setBrush(c.glow);
  p.drawEllipse(centre, radius, radius);

  for (std::size_t layer = 0; layer < c.ridges.size(); ++layer) {
    // Bases lie at 0.55, 0.67, 0.79 and 0.91 of the height, and amplitudes shrink from 0.16 to
    // 0.085, so nearer ridges sit lower and flatter and leave the farther ones visible.
    const double base = h * (0.55 + 0.12 * static_cast<double>(layer));
    const double amplitude = h * (0.16 - 0.025 * static_cast<double>(layer));
    p.setBrush(c.ridges[layer]);
    p.drawPath(ridge(dice, w, h, base, amplitude));
  }

  // A watchtower on the nearest ridge, with one lit window.
  const double tower_x = dice.between(w * 0.1, w * 0.9);
  const double tower_w = h * 0.06;
  const double tower_h = h * 0.28;
  const double tower_base = h * 0.9;
  p.setBrush(c.ridges.back());
  // The body runs to the bottom edge, not just to tower_base, so no gap shows where the ridge
  // dips. It shares the ridge's colour and merges with it.
  p.drawRect(QRectF(tower_x, tower_base - tower_h, tower_w, h - (tower_base - tower_h)));
  QPainterPath roof;
  roof.moveTo(tower_x - tower_w * 0.25, tower_base - tower_h);
  roof.lineTo(tower_x + tower_w * 0.5, tower_base - tower_h - tower_w * 1.1);
  roof.lineTo(tower_x + tower_w * 1.25, tower_base - tower_h);
  roof.closeSubpath();
  p.drawPath(roof);
  p.setBrush(c.glow);
  p.drawRect(QRectF(tower_x + tower_w * 0.35, tower_base - tower_h * 0.8, tower_w * 0.3, tower_w * 0.45));

  if (landscape.palette == Palette::Festival) {
    // Lanterns drifting up from the valley.
    for (int i = 0; i < 28; ++i) {
      const QPointF at(dice.between(0, w), dice.between(h * 0.15, h * 0.8));
      const double r = h * dice.between(0.008, 0.02);
      QRadialGradient light(at, r * 4);
      light.setColorAt(0, QColor(0xFF, 0xC8, 0x6B, 170));
      light.setColorAt(1, QColor(0xFF, 0x8A, 0x3C, 0));
      p.setBrush(light);
      p.drawEllipse(at, r * 4, r * 4);
      p.setBrush(QColor(0xFF, 0xE2, 0xA8));
      p.drawRoundedRect(QRectF(at.x() - r * 0.7, at.y() - r, r * 1.4, r * 2), r * 0.4, r * 0.4);
    }
  }

  // A soft shade at the bottom, where the launcher writes its text.
  QLinearGradient shade(0, h * 0.6, 0, h);
  // Above 0.6 of the height the gradient keeps this transparent stop, so filling the whole picture
  // leaves the upper part as it is.
  shade.setColorAt(0, QColor(0, 0, 0, 0));
  shade.setColorAt(1, QColor(0, 0, 0, 110));
  p.fillRect(image.rect(), shade);
  // Finishes painting before the image is read for encoding.
  p.end();
  return png_of(image);
}

std::string draw_avatar(std::string_view initial, int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  // Clears the uninitialised pixels; the corners outside the circle stay transparent.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF whole(0, 0, size, size);

  QLinearGradient ring(0, 0, size, size);
  ring.setColorAt(0, QColor(0xF2, 0xD4, 0x8A));
  ring.setColorAt(1, QColor(0x8C, 0x64, 0x2A));
  p.setPen(Qt::NoPen);
  p.setBrush(ring);
  p.drawEllipse(whole);

  // The ring is a full disc whose middle the ground covers, leaving a rim of 6%: about 15 pixels
  // at size 256.
  const double inset = size * 0.06;
  QRadialGradient ground(QPointF(size * 0.35, size * 0.3), size * 0.8);
  ground.setColorAt(0, QColor(0x3B, 0x2E, 0x55));
  ground.setColorAt(1, QColor(0x14, 0x10, 0x22));
  p.setBrush(ground);
  p.drawEllipse(whole.adjusted(inset, inset, -inset, -inset));

  QFont font("Liberation Serif");
  font.setBold(true);
  // A pixel size must be above zero, and a size of 1 would round down to 0.
  font.setPixelSize(std::max(1, static_cast<int>(size * 0.5)));
  p.setFont(font);
  // Text is drawn with the pen, which was switched off for the discs.
  p.setPen(QColor(0xF3, 0xDD, 0xB4));
  p.drawText(whole, Qt::AlignCenter,
             QString::fromUtf8(initial.data(), static_cast<qsizetype>(initial.size())));
  p.end();
  return png_of(image);
}

}  // namespace tavrin::testing::demo
