/*
 * Decodes pictures into packed RGB and encodes packed RGB as JPEG, both through in-memory Qt
 * buffers. Decoding checks the size announced by the header first, then the size of the decoded
 * picture, and only then copies the colours out. Encoding wraps the caller's pixels without
 * copying them. Every failure comes back as an empty optional, and no state is kept between calls.
 */
#include "bugreport/qt/qt_screenshot_codec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <climits>

namespace tavrin::bugreport {
namespace {

// The first side that is refused: JPEG stores each side in 16 bits, so 65,535 is the largest.
constexpr std::uint32_t jpeg_side_limit = 65'536;
constexpr std::uint64_t rgba_bytes_per_pixel = 4;

}  // namespace

std::optional<RgbImage> QtScreenshotCodec::decode(std::string_view bytes,
                                                  std::uint64_t allocation_limit) const {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  // The array refers to the caller's bytes without copying them, so they must stay alive and
  // unchanged until this call returns.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // Qt counts its limit in whole MiB; the exact limit is checked from the
  // header's size below, before any pixel is decoded.
  reader.setAllocationLimit(static_cast<int>(std::min<std::uint64_t>(allocation_limit >> 20, INT_MAX)));
  const QSize announced = reader.size();
  // The product is taken in 64 bits, and a picture of exactly the limit passes: 100 x 80 needs
  // 32,000 bytes.
  if (announced.isValid() &&
      std::uint64_t(announced.width()) * std::uint64_t(announced.height()) * rgba_bytes_per_pixel >
          allocation_limit) {
    return std::nullopt;
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  // Needed as well as the check above, which is skipped when the reader cannot tell the size from
  // the header.
  if (std::uint64_t(image.width()) * std::uint64_t(image.height()) * rgba_bytes_per_pixel >
      allocation_limit) {
    return std::nullopt;
  }
  // Straight (not premultiplied) colour, so dropping alpha keeps the colour
  // of transparent pixels instead of turning them black.
  const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
  if (straight.isNull()) return std::nullopt;
  RgbImage out{
      static_cast<std::uint32_t>(straight.width()), static_cast<std::uint32_t>(straight.height()), {}};
  out.pixels.resize(std::size_t{out.width} * out.height * 3);
  std::uint8_t* to = out.pixels.data();
  for (int y = 0; y < straight.height(); ++y) {
    // ARGB32 holds one QRgb per pixel; asking Qt for each row leaves any stride to it.
    const auto* row = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
    for (int x = 0; x < straight.width(); ++x) {
      *to++ = static_cast<std::uint8_t>(qRed(row[x]));
      *to++ = static_cast<std::uint8_t>(qGreen(row[x]));
      *to++ = static_cast<std::uint8_t>(qBlue(row[x]));
    }
  }
  return out;
}

std::optional<std::string> QtScreenshotCodec::encode_jpeg(const RgbImage& image, int quality) const {
  if (image.width == 0 || image.height == 0 || image.width >= jpeg_side_limit ||
      image.height >= jpeg_side_limit) {
    return std::nullopt;
  }
  // The view below reads width * 3 bytes for each row straight from this vector, so a shorter one
  // would be read past its end.
  if (image.pixels.size() != std::size_t{image.width} * image.height * 3) return std::nullopt;
  // The row length has to be given, because QImage otherwise expects rows aligned to 4 bytes: 1079
  // pixels take 3237 bytes here, not 3240.
  const QImage view(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                    static_cast<qsizetype>(image.width) * 3, QImage::Format_RGB888);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  writer.setProgressiveScanWrite(false);
  writer.setOptimizedWrite(false);
  if (!writer.write(view)) return std::nullopt;
  return std::string(jpeg.constData(), static_cast<std::size_t>(jpeg.size()));
}

}  // namespace tavrin::bugreport
