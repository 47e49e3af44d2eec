// The launcher draws its own window chrome: every window asks the window
// manager for no decorations, and its header moves, minimises, maximises or
// restores and closes it.
//
// - A left press on a header moves the window, except the second press of a
//   double press, which maximises the window, or restores it when it is
//   maximised (only where the window allows maximising; elsewhere it moves
//   too). A third quick press moves again. The move is handed to the window
//   manager once the pointer leaves the press point by the drag distance:
//   a manager that took the pointer at the press would swallow the second
//   press of a double press.
// - Where the platform cannot move a window itself (the offscreen platform),
//   the window follows the pointer until the button is released.
// - The edges of a window resize it through the window manager; a maximised
//   window does not resize.
// - Windows open centred on the primary screen at their size; the secondary
//   windows are never larger than the screen's available area.
//
// What a press or a button does is decided by the pure functions below; the
// items only carry it out on their window.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <optional>

class QScreen;
class QWindow;

namespace tavrin::launcher::ui {

// ---- Pure rules.

// One left press on a header, as the click counter remembers it.
struct HeaderPressRecord {
  std::uint64_t time_ms = 0;
  QPointF global;
  int count = 0;
};

// The click count of a press at `global`, `time_ms`: one more than the
// previous press's when it came within `interval_ms` and `max_distance`
// pixels of it, else 1.
int next_click_count(const std::optional<HeaderPressRecord>& previous, std::uint64_t time_ms, QPointF global,
                     int interval_ms, double max_distance);

enum class HeaderPress { StartMove, ToggleMaximized };
// A press with click count exactly 2 toggles the maximised state where the
// window allows it; any other press moves the window.
HeaderPress header_press(int click_count, bool maximize_allowed);

enum class ZoomStep { ShowMaximized, ShowNormal };
// The maximise button and the header's double press: a maximised window is
// restored, any other is maximised.
ZoomStep zoom_step(bool maximized);

struct WindowBounds {
  QRect bounds;
  QSize minimum;
};
enum class WindowFit { KeepSize, IntoAvailableArea };
// A window of `size` (at least `minimum`) centred in `available`. Fitted
// into the available area, it is made no larger than that area, and its
// minimum shrinks with it so the window fits.
WindowBounds centred_window_bounds(QRect available, QSize size, QSize minimum, WindowFit fit);

// The centred bounds on `screen` (at `size` when there is none).
WindowBounds centred_on_screen(const QScreen* screen, QSize size, QSize minimum, WindowFit fit);
// The centred bounds on the primary screen.
WindowBounds centred_on_primary_screen(QSize size, QSize minimum, WindowFit fit);

// ---- What QML uses.

// The window operations of the header buttons, on the window they are in.
class WindowActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE static void minimize(QWindow* window);
  // Maximises the window, or restores it when maximised.
  Q_INVOKABLE static void toggleMaximized(QWindow* window);
  Q_INVOKABLE static void close(QWindow* window);
};

// The press area of a header (moves the window, a double press maximises or
// restores it) or, with `edges` set, a resize grip along those edges.
class WindowDragArea : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool maximizeAllowed READ maximize_allowed WRITE set_maximize_allowed NOTIFY changed)
  Q_PROPERTY(int edges READ edges WRITE set_edges NOTIFY changed)

 public:
  explicit WindowDragArea(QQuickItem* parent = nullptr);

  bool maximize_allowed() const { return maximize_allowed_; }
  void set_maximize_allowed(bool allowed);
  int edges() const { return edges_; }
  void set_edges(int edges);

 signals:
  void changed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool maximize_allowed_ = true;
  int edges_ = 0;
  std::optional<HeaderPressRecord> last_press_;
  // A press that moves the window once the pointer leaves the press point.
  struct PendingMove {
    QPointF pressed_at;
    QPoint window_at;
    bool following = false;  // the window follows the pointer by itself
  };
  std::optional<PendingMove> move_;
};

}  // namespace tavrin::launcher::ui
