/*
 * Runs keep_aspect_while_sizing over a table of drags, each with the bounds before it, the
 * rectangle the pointer asks for and the one expected back. It needs no window, as the function
 * works on plain numbers.
 */
#include "platform/native_window.h"

#include <gtest/gtest.h>

namespace tavrin::platform {
namespace {

TEST(NativeWindow, TheDraggedRectangleKeepsTheContentsProportion) {
  // Both sizes are 16:9, so the two minimums are met together: a width of 700 is raised to 1024,
  // which gives 576.
  const SizingAspect aspect{1440, 810, 1024, 576};
  struct Case {
    const char* name;
    SizingRect current;
    SizingRect dragged;
    SizingEdge edge;
    long frame_width;
    long frame_height;
    SizingRect expected;
  };
  // In the first corner case the width grows by 10 of 1440 and the height by 100 of 810, so the
  // height leads: 910 * 16 / 9 rounds to 1618, and left becomes 1540 - 1618 = -78. In the framed
  // case 1616 - 16 leaves 1600 of content, which gives 900 and, with the frame's 39, a bottom of
  // 939.
  const Case cases[] = {
      {"right edge: the bottom follows",
       {0, 0, 1440, 810},
       {0, 0, 1600, 810},
       SizingEdge::Right,
       0,
       0,
       {0, 0, 1600, 900}},
      {"bottom edge: the right follows",
       {0, 0, 1440, 810},
       {0, 0, 1440, 900},
       SizingEdge::Bottom,
       0,
       0,
       {0, 0, 1600, 900}},
      {"left edge: the right stays, the bottom follows",
       {100, 100, 1540, 910},
       {-60, 100, 1540, 910},
       SizingEdge::Left,
       0,
       0,
       {-60, 100, 1540, 1000}},
      {"top edge: the bottom stays, the right follows",
       {100, 100, 1540, 910},
       {100, 10, 1540, 910},
       SizingEdge::Top,
       0,
       0,
       {100, 10, 1700, 910}},
      {"corner: the side that changed more leads",
       {100, 100, 1540, 910},
       {90, 0, 1540, 910},
       SizingEdge::TopLeft,
       0,
       0,
       {-78, 0, 1540, 910}},
      {"corner: alike changes let the width lead",
       {0, 0, 1440, 810},
       {0, 0, 1584, 891},
       SizingEdge::BottomRight,
       0,
       0,
       {0, 0, 1584, 891}},
      {"never below the minimum",
       {0, 0, 1440, 810},
       {0, 0, 700, 810},
       SizingEdge::Right,
       0,
       0,
       {0, 0, 1024, 576}},
      {"the minimum from the left keeps the right edge",
       {0, 0, 1440, 810},
       {0, 0, 1440, 300},
       SizingEdge::BottomLeft,
       0,
       0,
       {416, 0, 1440, 576}},
      {"the frame is not content",
       {0, 0, 1456, 849},
       {0, 0, 1616, 849},
       SizingEdge::Right,
       16,
       39,
       {0, 0, 1616, 939}},
  };
  for (const Case& c : cases) {
    // Puts the case's name into its failure messages.
    SCOPED_TRACE(c.name);
    const SizingRect kept =
        keep_aspect_while_sizing(c.dragged, c.current, c.edge, aspect, c.frame_width, c.frame_height);
    EXPECT_EQ(kept.left, c.expected.left);
    EXPECT_EQ(kept.top, c.expected.top);
    EXPECT_EQ(kept.right, c.expected.right);
    EXPECT_EQ(kept.bottom, c.expected.bottom);
  }
}

}  // namespace
}  // namespace tavrin::platform
