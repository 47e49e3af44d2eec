// The screenshot codec on QtGui: QImageReader recognises the format from the
// content (PNG, JPEG, GIF, WebP and whatever else the image format plugins
// read), QImageWriter writes baseline JPEGs. No display is needed, and it may
// run on any thread.
#pragma once

#include "bugreport/payload.h"

namespace tavrin::bugreport {

class QtScreenshotCodec final : public ScreenshotCodec {
 public:
  std::optional<RgbImage> decode(std::string_view bytes, std::uint64_t allocation_limit) const override;
  std::optional<std::string> encode_jpeg(const RgbImage& image, int quality) const override;
};

}  // namespace tavrin::bugreport
