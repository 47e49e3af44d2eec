/*
 * Checks on a shown window that a change of one side brings the other along.
 */
#include "launcher/ui/kit/window_native.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

TEST(WindowNative, DraggedEdgeOfTheMainWindowBringsTheOtherSideAlong) {
  testing::ensure_gui_application();
  QWindow window;
  window.resize(1440, 810);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Deleted with the window as its child; the surface already exists, so the constructor prepares
  // it.
  new WindowNative(&window, WindowProportion::Design);

  // The width leads: 1600 * 810 / 1440 = 900.
  window.resize(1600, 810);  // the right edge
  (void)QTest::qWaitFor([&] { return window.size() == QSize(1600, 900); });
  EXPECT_EQ(window.size(), QSize(1600, 900));
  // The height leads: 1000 * 1440 / 810 = 1777.8, rounded to 1778.
  window.resize(1600, 1000);  // the bottom edge
  (void)QTest::qWaitFor([&] { return window.size() == QSize(1778, 1000); });
  EXPECT_EQ(window.size(), QSize(1778, 1000));
}

}  // namespace
}  // namespace tavrin::launcher::ui
