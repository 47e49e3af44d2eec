/*
 * Gives windows drawn by the launcher their placement, their minimize, maximize and close actions,
 * and their dragging by header or edge. The decisions are plain functions of their arguments; the
 * action and drag classes apply them to real windows. A press on a drag area either starts a
 * system resize, toggles maximized, or arms a move that begins only once the pointer has travelled
 * far enough. The armed move lives from that press to the release or until the system takes over.
 */
#include "launcher/ui/kit/window_chrome.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QScreen>
#include <QStyleHints>
#include <QWindow>
#include <cmath>

namespace tavrin::launcher::ui {

int next_click_count(const std::optional<HeaderPressRecord>& previous, std::uint64_t time_ms, QPointF global,
                     int interval_ms, double max_distance) {
  // A timestamp earlier than the last one starts a new count; the unsigned subtraction below would
  // otherwise wrap to a huge interval.
  if (!previous || time_ms < previous->time_ms) return 1;
  const bool soon = time_ms - previous->time_ms < static_cast<std::uint64_t>(interval_ms);
  const QPointF moved = global - previous->global;
  // Distance is checked on each axis separately, so the allowed area is a square around the
  // previous press.
  const bool near = std::abs(moved.x()) <= max_distance && std::abs(moved.y()) <= max_distance;
  return soon && near ? previous->count + 1 : 1;
}

HeaderPress header_press(int click_count, bool maximize_allowed) {
  // Only the second press toggles. A third quick press counts as 3 and arms a move, so rapid
  // clicking does not flip the window back.
  return click_count == 2 && maximize_allowed ? HeaderPress::ToggleMaximized : HeaderPress::StartMove;
}

ZoomStep zoom_step(bool maximized) { return maximized ? ZoomStep::ShowNormal : ZoomStep::ShowMaximized; }

WindowBounds centred_window_bounds(QRect available, QSize size, QSize minimum, WindowFit fit) {
  if (!available.isValid()) return {QRect(QPoint(0, 0), size), minimum};
  // Without fitting, a size larger than the area is kept, and the halved negative difference makes
  // it overhang on both sides.
  const QSize fitted = fit == WindowFit::IntoAvailableArea ? size.boundedTo(available.size()) : size;
  const QPoint corner(available.x() + (available.width() - fitted.width()) / 2,
                      available.y() + (available.height() - fitted.height()) / 2);
  // The minimum is lowered to the fitted size, since a larger minimum would contradict the size
  // just chosen.
  return {QRect(corner, fitted), minimum.boundedTo(fitted)};
}

WindowBounds centred_on_screen(const QScreen* screen, QSize size, QSize minimum, WindowFit fit) {
  // A null screen becomes an invalid rectangle, which places the window at 0, 0 in its full size.
  return centred_window_bounds(screen ? screen->availableGeometry() : QRect(), size, minimum, fit);
}

WindowBounds centred_on_primary_screen(QSize size, QSize minimum, WindowFit fit) {
  return centred_on_screen(QGuiApplication::primaryScreen(), size, minimum, fit);
}

void WindowActions::minimize(QWindow* window) {
  if (window != nullptr) window->showMinimized();
}

void WindowActions::toggleMaximized(QWindow* window) {
  if (window == nullptr) return;
  // Full screen does not count as maximized here, so toggling from it maximizes the window.
  switch (zoom_step(window->visibility() == QWindow::Maximized)) {
    case ZoomStep::ShowMaximized:
      window->showMaximized();
      break;
    case ZoomStep::ShowNormal:
      window->showNormal();
      break;
  }
}

void WindowActions::close(QWindow* window) {
  if (window != nullptr) window->close();
}

namespace {

Qt::CursorShape resize_cursor(Qt::Edges edges) {
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
  const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    const bool falling = (edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
    return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  }
  if (horizontal) return Qt::SizeHorCursor;
  if (vertical) return Qt::SizeVerCursor;
  return Qt::ArrowCursor;
}

bool maximized_or_full_screen(const QWindow& window) {
  return window.visibility() == QWindow::Maximized || window.visibility() == QWindow::FullScreen;
}

}  // namespace

WindowDragArea::WindowDragArea(QQuickItem* parent) : QQuickItem(parent) {
  setAcceptedMouseButtons(Qt::LeftButton);
}

void WindowDragArea::set_maximize_allowed(bool allowed) {
  // Returning early keeps bindings from being told of a change that did not happen.
  if (allowed == maximize_allowed_) return;
  maximize_allowed_ = allowed;
  Q_EMIT changed();
}

void WindowDragArea::set_edges(int edges) {
  if (edges == edges_) return;
  edges_ = edges;
  setCursor(resize_cursor(Qt::Edges(edges)));
  Q_EMIT changed();
}

void WindowDragArea::mousePressEvent(QMouseEvent* event) {
  QWindow* target = window();
  if (target == nullptr || event->button() != Qt::LeftButton) {
    // An ignored press can go on to an item underneath.
    event->ignore();
    return;
  }
  event->accept();
  if (edges_ != 0) {
    // The press stays accepted even when a maximized or full-screen window refuses to resize, so
    // nothing beneath reacts to it.
    if (!maximized_or_full_screen(*target)) target->startSystemResize(Qt::Edges(edges_));
    return;
  }
  const QStyleHints* hints = QGuiApplication::styleHints();
  const int count = next_click_count(last_press_, event->timestamp(), event->globalPosition(),
                                     hints->mouseDoubleClickInterval(), hints->mouseDoubleClickDistance());
  // Recorded before acting, so the next press is counted from this one whichever action follows.
  last_press_ = HeaderPressRecord{event->timestamp(), event->globalPosition(), count};
  switch (header_press(count, maximize_allowed_)) {
    case HeaderPress::ToggleMaximized:
      WindowActions::toggleMaximized(target);
      break;
    case HeaderPress::StartMove:
      // Only arms the move; a press that never travels the drag distance leaves the window where
      // it is.
      move_ = PendingMove{event->globalPosition(), target->position(), false};
      break;
  }
}

void WindowDragArea::mouseMoveEvent(QMouseEvent* event) {
  QWindow* target = window();
  if (!move_ || target == nullptr) return;
  const QPointF moved = event->globalPosition() - move_->pressed_at;
  if (move_->following) {
    // Adds the whole distance since the press to the window's position at the press, so rounding
    // does not build up over many events. Global coordinates are needed because local ones shift
    // along with the window.
    target->setPosition(move_->window_at + moved.toPoint());
    return;
  }
  if (moved.manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) return;
  // The window manager moves the window from here on; where it cannot, the
  // window follows the pointer by itself.
  if (target->startSystemMove() || maximized_or_full_screen(*target)) {
    move_.reset();
    return;
  }
  move_->following = true;
  // Applies the distance already travelled at once, so the window does not lag behind the pointer
  // by the drag threshold.
  target->setPosition(move_->window_at + moved.toPoint());
}
void WindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
  // Clears the armed or running move, so later pointer movement cannot drag the window.
  move_.reset();
  event->accept();
}

// The double press was counted at its press; the double-click event that
// follows it changes nothing.
void WindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

}  // namespace tavrin::launcher::ui
