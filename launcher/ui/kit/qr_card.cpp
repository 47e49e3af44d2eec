#include "launcher/ui/kit/qr_card.h"

#include <qrcodegen/qrcodegen.hpp>
#include <stdexcept>
#include <string>

namespace tavrin::launcher::ui {

std::optional<QrMatrix> encode_qr(std::string_view text) {
  try {
    const std::string owned(text);
    // Level M exactly: boosting would raise it whenever the version has room.
    const auto code = qrcodegen::QrCode::encodeSegments(
        qrcodegen::QrSegment::makeSegments(owned.c_str()), qrcodegen::QrCode::Ecc::MEDIUM,
        qrcodegen::QrCode::MIN_VERSION, qrcodegen::QrCode::MAX_VERSION, -1, false);
    QrMatrix matrix;
    matrix.width = code.getSize();
    matrix.modules.reserve(static_cast<std::size_t>(matrix.width * matrix.width));
    for (int y = 0; y < matrix.width; ++y) {
      for (int x = 0; x < matrix.width; ++x) matrix.modules.push_back(code.getModule(x, y));
    }
    return matrix;
  } catch (const std::exception&) {
    // data_too_long, or a text with a NUL byte the segmenter cannot take.
    return std::nullopt;
  }
}

}  // namespace tavrin::launcher::ui
