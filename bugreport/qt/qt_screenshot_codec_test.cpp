// fit_screenshot_jpeg on the real codec: sizes, the order of attempts, the
// formats it reads and the colour of transparent pixels. JPEG bytes are never
// compared, only their size bounds and what they decode to.
#include "bugreport/qt/qt_screenshot_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <random>
#include <string>
#include <vector>

namespace tavrin::bugreport {
namespace {

// One request to the encoder. Equality over all three members lets a test compare a whole search,
// order included, as one vector.
struct Attempt {
  std::uint32_t width;
  std::uint32_t height;
  int quality;
  bool operator==(const Attempt&) const = default;
};

// GoogleTest finds this by argument lookup, so a failed comparison prints 1920x1080@85 instead of
// raw bytes.
void PrintTo(const Attempt& a, std::ostream* out) { *out << a.width << "x" << a.height << "@" << a.quality; }

// The real codec, with every encoding it is asked for written down.
class RecordingCodec final : public ScreenshotCodec {
 public:
  std::optional<RgbImage> decode(std::string_view bytes, std::uint64_t limit) const override {
    return real_.decode(bytes, limit);
  }
  std::optional<std::string> encode_jpeg(const RgbImage& image, int quality) const override {
    // Noted before the real encoder runs, so a request that it refuses is listed too.
    attempts.push_back({image.width, image.height, quality});
    return real_.encode_jpeg(image, quality);
  }
  // Mutable because encode_jpeg() is const in the interface, yet has to add to the list.
  mutable std::vector<Attempt> attempts;

 private:
  QtScreenshotCodec real_;
};

// A failed write marks the test as failed but does not stop it; the caller then goes on with
// whatever bytes were written.
std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Smooth colour compresses well, so these pictures meet the 2 MiB limit at the first quality. The
// channels stay below 255: in the last column of 800, red is 799 * 255 / 800 = 254.
QImage gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = qRgb(x * 255 / width, y * 255 / height, 90);
  }
  return image;
}

// When loading fails, the expectation reports it and the returned image is null, so a size
// comparison in the caller fails as well.
QImage decoded_jpeg(const std::string& jpeg) {
  QImage image;
  EXPECT_TRUE(
      image.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()), static_cast<int>(jpeg.size()), "JPEG"));
  return image;
}

TEST(FitScreenshotJpeg, ASmallPictureKeepsItsSizeAtTheFirstQuality) {
  RecordingCodec codec;
  const auto jpeg = fit_screenshot_jpeg(encoded(gradient(800, 600), "PNG"), codec);
  ASSERT_TRUE(jpeg.has_value());
  // A single entry shows two things: a picture below 1920 is not enlarged, and the search stops at
  // the first JPEG that fits.
  EXPECT_EQ(codec.attempts, (std::vector<Attempt>{{800, 600, 85}}));
  EXPECT_LE(jpeg->size(), screenshot_max_bytes);
  const QImage back = decoded_jpeg(*jpeg);
  EXPECT_EQ(back.size(), QSize(800, 600));
}

// 1080 x 2400 is bound by its height: 1920 / 2400 = 0.8 gives 864 x 1920. 1920 x 1920 sits exactly
// on the bound and must come through unscaled.
TEST(FitScreenshotJpeg, LargePicturesAreFirstShrunkToFit1920) {
  const struct {
    int width;
    int height;
    Attempt first;
  } cases[] = {
      {4000, 3000, {1920, 1440, 85}},
      {1080, 2400, {864, 1920, 85}},
      {1920, 1920, {1920, 1920, 85}},
  };
  for (const auto& c : cases) {
    RecordingCodec codec;
    const auto jpeg = fit_screenshot_jpeg(encoded(gradient(c.width, c.height), "PNG"), codec);
    ASSERT_TRUE(jpeg.has_value()) << c.width;
    EXPECT_EQ(codec.attempts, std::vector<Attempt>{c.first});
    EXPECT_EQ(decoded_jpeg(*jpeg).size(), QSize(int(c.first.width), int(c.first.height)));
  }
}

// 1920 x 1080 at every quality, then 1440 x 810, then 1079 x 607 (1080 x 607
// kept in proportion), then nothing: a limit no JPEG meets shows every attempt.
TEST(FitScreenshotJpeg, ThreeRoundsOfFourQualitiesShrinkingByAQuarterThenNothing) {
  RecordingCodec codec;
  EXPECT_EQ(fit_screenshot_jpeg(encoded(gradient(1920, 1080), "PNG"), codec, 1), std::nullopt);
  std::vector<Attempt> expected;
  // The quality of 0 is only a filler; the inner loop takes the two sides and sets the real
  // quality, which makes 3 x 4 = 12 attempts.
  for (const Attempt size : {Attempt{1920, 1080, 0}, Attempt{1440, 810, 0}, Attempt{1079, 607, 0}}) {
    for (const int quality : {85, 75, 65, 55}) expected.push_back({size.width, size.height, quality});
  }
  EXPECT_EQ(codec.attempts, expected);
}

TEST(FitScreenshotJpeg, NoiseTooBigAtTheFirstQualityComesUnderTwoMebibytesAtALowerOne) {
  QImage noise(1920, 1920, QImage::Format_RGB32);
  // A fixed seed, and a generator whose sequence the C++ standard defines, give the same noise on
  // every run.
  std::mt19937 random(7);
  for (int y = 0; y < noise.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(noise.scanLine(y));
    // RGB32 expects its unused top byte to be 0xFF; the low 24 bits are random colour.
    for (int x = 0; x < noise.width(); ++x) row[x] = 0xFF000000u | (random() & 0xFFFFFFu);
  }
  RecordingCodec codec;
  const auto jpeg = fit_screenshot_jpeg(encoded(noise, "PNG"), codec);
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_LE(jpeg->size(), screenshot_max_bytes);
  ASSERT_GT(codec.attempts.size(), 1u);  // noise this large is over 2 MiB at quality 85
  EXPECT_EQ(codec.attempts[0], (Attempt{1920, 1920, 85}));
  // The search ends with the first encoding that fits, so the returned JPEG has to have the size
  // of the last attempt.
  const Attempt last = codec.attempts.back();
  EXPECT_EQ(decoded_jpeg(*jpeg).size(), QSize(int(last.width), int(last.height)));
}

// 16 x 16 goes from the decoder straight to the encoder, whereas 2000 x 20 is scaled by 0.96 to
// 1920 x 19. Colour lost in either the alpha removal or the resampling would therefore show.
TEST(FitScreenshotJpeg, TransparentPixelsKeepTheirColourWhenAlphaIsDropped) {
  for (const QSize size : {QSize(16, 16), QSize(2000, 20)}) {  // the second one is resized too
    QImage red(size, QImage::Format_ARGB32);
    red.fill(qRgba(255, 0, 0, 0));
    QtScreenshotCodec codec;
    const auto jpeg = fit_screenshot_jpeg(encoded(red, "PNG"), codec);
    ASSERT_TRUE(jpeg.has_value());
    const QImage back = decoded_jpeg(*jpeg);
    const QColor pixel = back.pixelColor(back.width() / 2, back.height() / 2);
    // The bounds leave room for JPEG loss; a pixel turned black would have red near 0 and fail the
    // first one.
    EXPECT_GT(pixel.red(), 230) << size.width();
    EXPECT_LT(pixel.green(), 30) << size.width();
    EXPECT_LT(pixel.blue(), 30) << size.width();
  }
}

// Only bytes are passed on, with no file name or format hint. JPEG and possibly WebP sources are
// lossy, so just the size is compared.
TEST(FitScreenshotJpeg, ReadsTheFormatFromTheContent) {
  // Qt writes no GIF: a 1 x 1 one by hand.
  const QByteArray gif =
      QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
  const struct {
    const char* format;
    std::string bytes;
    QSize size;
  } cases[] = {
      {"PNG", encoded(gradient(64, 48), "PNG"), {64, 48}},
      {"JPEG", encoded(gradient(64, 48), "JPEG"), {64, 48}},
      {"WEBP", encoded(gradient(64, 48), "WEBP"), {64, 48}},
      {"BMP", encoded(gradient(64, 48), "BMP"), {64, 48}},
      {"GIF", std::string(gif.constData(), static_cast<std::size_t>(gif.size())), {1, 1}},
  };
  for (const auto& c : cases) {
    QtScreenshotCodec codec;
    const auto jpeg = fit_screenshot_jpeg(c.bytes, codec);
    ASSERT_TRUE(jpeg.has_value()) << c.format;
    EXPECT_EQ(decoded_jpeg(*jpeg).size(), c.size) << c.format;
  }
}

TEST(FitScreenshotJpeg, WhatIsNoPictureGivesNothing) {
  const std::string png = encoded(gradient(300, 200), "PNG");
  QtScreenshotCodec codec;
  // Four ways to fail: no bytes, no known format, a PNG cut in half, and a bare PNG signature of 8
  // bytes with no header after it. The cut file must give nothing, not a half-filled picture.
  for (const std::string& bytes : {std::string(), std::string("just some text\n"),
                                   png.substr(0, png.size() / 2), std::string("\x89PNG\r\n\x1a\n", 8)}) {
    EXPECT_EQ(fit_screenshot_jpeg(bytes, codec), std::nullopt) << bytes.size();
  }
}

TEST(QtScreenshotCodec, RefusesPicturesAboveTheAllocationLimitAndSidesJpegCannotHold) {
  const std::string png = encoded(gradient(100, 80), "PNG");
  QtScreenshotCodec codec;
  EXPECT_TRUE(codec.decode(png, 100 * 80 * 4).has_value());
  // One byte under the 32,000 that 100 x 80 pixels need as RGBA, so this and the line above pin
  // the limit as inclusive.
  EXPECT_FALSE(codec.decode(png, 100 * 80 * 4 - 1).has_value());

  // The buffer has the right length for 65,536 x 1, so the refusal comes from the side and not
  // from the check of the pixel count.
  RgbImage wide{65'536, 1, std::vector<std::uint8_t>(65'536 * 3)};
  EXPECT_EQ(codec.encode_jpeg(wide, 85), std::nullopt);
  EXPECT_EQ(codec.encode_jpeg(RgbImage{}, 85), std::nullopt);
}

}  // namespace
}  // namespace tavrin::bugreport
