#include "launcher/ui/kit/design_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrin::launcher::ui {
namespace {

TEST(DesignCanvas, ScalesByTheTighterSideAndCentres) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double width, height;
    CanvasPlacement expected;
  };
  const Case cases[] = {
      {1440, 810, {1.0, 0, 0}},
      {2880, 1620, {2.0, 0, 0}},
      {1440, 1620, {1.0, 0, 405}},  // tall: centred vertically
      {1920, 810, {1.0, 240, 0}},   // wide: centred horizontally
      {1024, 768, {1024.0 / 1440, 0, 96}},
      {720, 810, {0.5, 0, 202.5}},
      {0, 0, {}},
      {0, 810, {}},
      {1440, 0, {}},
      {-1440, 810, {}},
      {1440, -1, {}},
      {nan, 810, {}},
      {1440, nan, {}},
      {inf, 810, {}},
      {1440, inf, {}},
  };
  for (const Case& c : cases) {
    const CanvasPlacement got = place_design_canvas(c.width, c.height);
    EXPECT_DOUBLE_EQ(got.scale, c.expected.scale) << c.width << " x " << c.height;
    EXPECT_DOUBLE_EQ(got.x, c.expected.x) << c.width << " x " << c.height;
    EXPECT_DOUBLE_EQ(got.y, c.expected.y) << c.width << " x " << c.height;
  }
}

TEST(DesignCanvas, ThePopupAreaIsTheCanvasInsideItsFrame) {
  EXPECT_EQ(framed_canvas_area(1440, 810), (Box{13, 13, 1414, 784}));
  EXPECT_EQ(framed_canvas_area(1920, 810), (Box{253, 13, 1414, 784}));  // beside the letterbox
  const Box small = framed_canvas_area(1024, 576);
  const double s = 1024.0 / 1440;
  EXPECT_DOUBLE_EQ(small.left, 13 * s);
  EXPECT_DOUBLE_EQ(small.left + small.width, 1427 * s);
  EXPECT_DOUBLE_EQ(small.top + small.height, 797 * s);
}

}  // namespace
}  // namespace tavrin::launcher::ui
