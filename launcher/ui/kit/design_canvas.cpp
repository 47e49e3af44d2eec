#include "launcher/ui/kit/design_canvas.h"

#include <algorithm>
#include <cmath>

namespace tavrin::launcher::ui {

CanvasPlacement place_design_canvas(double width, double height) {
  // NaN fails both comparisons, so it lands here too.
  if (!(width > 0.0 && height > 0.0) || !std::isfinite(width) || !std::isfinite(height)) {
    return {};
  }
  const double scale = std::min(width / design_width, height / design_height);
  return {scale, (width - design_width * scale) / 2.0, (height - design_height * scale) / 2.0};
}

Box framed_canvas_area(double width, double height) {
  const CanvasPlacement canvas = place_design_canvas(width, height);
  const double inset = frame_inset * canvas.scale;
  return {canvas.x + inset, canvas.y + inset, design_width * canvas.scale - 2 * inset,
          design_height * canvas.scale - 2 * inset};
}

void CanvasFit::set_area_width(double width) {
  if (width == width_) return;
  width_ = width;
  update();
}

void CanvasFit::set_area_height(double height) {
  if (height == height_) return;
  height_ = height;
  update();
}

void CanvasFit::update() {
  placement_ = place_design_canvas(width_, height_);
  Q_EMIT placement_changed();
}

}  // namespace tavrin::launcher::ui
