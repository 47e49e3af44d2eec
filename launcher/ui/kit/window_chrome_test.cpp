#include "launcher/ui/kit/window_chrome.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "launcher/ui/kit/view_rules.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

TEST(WindowChrome, ClickCountsFollowQuickNearPresses) {
  const HeaderPressRecord first{.time_ms = 1000, .global = {100, 100}, .count = 1};
  const HeaderPressRecord second{.time_ms = 1200, .global = {101, 99}, .count = 2};
  struct Case {
    std::optional<HeaderPressRecord> previous;
    std::uint64_t time_ms;
    QPointF at;
    int count;
  };
  const Case cases[] = {
      {std::nullopt, 1000, {100, 100}, 1}, {first, 1200, {101, 99}, 2},  // quick and near: a double press
      {second, 1300, {101, 99}, 3},                                      // a third quick press
      {first, 1400, {100, 100}, 1},                                      // too late (interval 400 ms)
      {first, 1200, {110, 100}, 1},                                      // too far (5 px)
      {first, 900, {100, 100}, 1},                                       // a clock that went back
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_click_count(c.previous, c.time_ms, c.at, 400, 5), c.count) << c.time_ms << " " << c.at.x();
  }
}

TEST(WindowChrome, OnlyADoublePressMaximizesAndTheButtonToggles) {
  struct Case {
    int clicks;
    bool allowed;
    HeaderPress press;
  };
  const Case cases[] = {
      {1, true, HeaderPress::StartMove},  {2, true, HeaderPress::ToggleMaximized},
      {3, true, HeaderPress::StartMove},  {2, false, HeaderPress::StartMove},
      {1, false, HeaderPress::StartMove},
  };
  for (const Case& c : cases) EXPECT_EQ(header_press(c.clicks, c.allowed), c.press) << c.clicks << c.allowed;
  EXPECT_EQ(zoom_step(false), ZoomStep::ShowMaximized);
  EXPECT_EQ(zoom_step(true), ZoomStep::ShowNormal);
}

TEST(WindowChrome, WindowsOpenCentredAndSecondaryOnesFitTheScreen) {
  const QRect laptop(0, 0, 1366, 768);
  const QRect below_panel(0, 32, 1920, 1048);
  struct Case {
    QRect available;
    QSize size;
    QSize minimum;
    WindowFit fit;
    WindowBounds bounds;
  };
  const Case cases[] = {
      // The settings window on a 768-pixel screen: as tall as the screen allows.
      {laptop, {540, 860}, {480, 520}, WindowFit::IntoAvailableArea, {{413, 0, 540, 768}, {480, 520}}},
      {below_panel, {540, 860}, {480, 520}, WindowFit::IntoAvailableArea, {{690, 126, 540, 860}, {480, 520}}},
      // A screen lower than the minimum: the minimum gives way.
      {QRect(0, 0, 800, 480),
       {540, 860},
       {480, 520},
       WindowFit::IntoAvailableArea,
       {{130, 0, 540, 480}, {480, 480}}},
      // The main window keeps its size, centred.
      {below_panel, {1440, 810}, {1024, 576}, WindowFit::KeepSize, {{240, 151, 1440, 810}, {1024, 576}}},
      {laptop, {1440, 810}, {1024, 576}, WindowFit::KeepSize, {{-37, -21, 1440, 810}, {1024, 576}}},
      // No screen: the size alone.
      {QRect(), {460, 620}, {420, 560}, WindowFit::IntoAvailableArea, {{0, 0, 460, 620}, {420, 560}}},
  };
  for (const Case& c : cases) {
    const WindowBounds bounds = centred_window_bounds(c.available, c.size, c.minimum, c.fit);
    EXPECT_EQ(bounds.bounds, c.bounds.bounds) << c.available.height() << " " << c.size.width();
    EXPECT_EQ(bounds.minimum, c.bounds.minimum) << c.available.height() << " " << c.size.width();
  }
}

TEST(WindowChrome, PopupsStayInsideTheirArea) {
  struct Case {
    double x, y, width, height;
    PopupPlace place;
  };
  const Case cases[] = {
      {100, 100, 260, 300, {100, 100}},  // room enough: at the pointer
      {100, 700, 260, 300, {100, 510}},  // near the bottom: moved up
      {1300, 100, 260, 300, {1180, 100}}, {1300, 700, 260, 300, {1180, 510}},
      {10, 10, 2000, 900, {0, 0}},  // larger than the area: its top-left corner
  };
  for (const Case& c : cases) {
    EXPECT_EQ(place_popup(c.x, c.y, c.width, c.height, {0, 0, 1440, 810}), c.place) << c.x << " " << c.y;
  }
  // An area inside the window (a frame around it) keeps the popup off the frame.
  EXPECT_EQ(place_popup(1300, 700, 260, 300, {9, 9, 1422, 792}), (PopupPlace{1171, 501}));
  EXPECT_EQ(place_popup(2, 3, 260, 300, {9, 9, 1422, 792}), (PopupPlace{9, 9}));
}

// A header in a window of its own: its presses drive the window as the
// launcher's headers do.
class HeaderPresses : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensure_gui_application();
    window = std::make_unique<QQuickWindow>();
    area = new WindowDragArea(window->contentItem());
    area->setSize(QSizeF(600, 40));
    window->resize(600, 400);
    window->setPosition(100, 100);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void press(QPoint at) { QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, at); }
  void release(QPoint at) { QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, at); }
  void move_to(QPoint at) { QTest::mouseMove(window.get(), at); }

  std::unique_ptr<QQuickWindow> window;
  WindowDragArea* area = nullptr;  // owned by the window's content
};

TEST_F(HeaderPresses, APressAndDragMovesTheWindowWhereThePlatformCannot) {
  press({50, 20});
  move_to({80, 30});
  EXPECT_EQ(window->position(), QPoint(130, 110));
  release({50, 20});  // where the pointer now is in the moved window
  EXPECT_EQ(window->position(), QPoint(130, 110));
  move_to({200, 30});
  EXPECT_EQ(window->position(), QPoint(130, 110)) << "released: the window stays";
}

TEST_F(HeaderPresses, ADoublePressMaximizesThenRestoresAndNeverMoves) {
  QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
  EXPECT_EQ(window->visibility(), QWindow::Maximized);
  const QPoint maximized_at = window->position();
  move_to({90, 25});
  EXPECT_EQ(window->position(), maximized_at) << "the double press started no move";
  QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
  EXPECT_EQ(window->visibility(), QWindow::Windowed);

  // Where the window does not allow maximising, a double press moves.
  area->set_maximize_allowed(false);
  QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
  EXPECT_EQ(window->visibility(), QWindow::Windowed);
}

}  // namespace
}  // namespace tavrin::launcher::ui
