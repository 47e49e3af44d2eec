// The QR code of the device sign-in window: the complete verification
// address (address and code in one) as a module matrix, at error-correction
// level M exactly, in the smallest version that holds it, with the encoding
// mode chosen per segment. Drawn 6 px a module inside a 24 px white quiet
// zone (four modules), so a card is width * 6 + 48 px square.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::launcher::ui {

inline constexpr int qr_module_px = 6;
inline constexpr int qr_quiet_zone_px = 24;

struct QrMatrix {
  int width = 0;              // modules per row; the matrix is square
  std::vector<bool> modules;  // rows top to bottom, each left to right; true is dark

  bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y * width + x)]; }
};

// Nothing when the text cannot be encoded (too long for any version).
std::optional<QrMatrix> encode_qr(std::string_view text);

// The card's side in pixels.
constexpr int qr_card_px(const QrMatrix& matrix) {
  return matrix.width * qr_module_px + 2 * qr_quiet_zone_px;
}

}  // namespace tavrin::launcher::ui
