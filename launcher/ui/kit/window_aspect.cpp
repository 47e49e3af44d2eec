/*
 * Filters the window's resize events, passes each new size to the proportion rule, and resizes the
 * window when the rule returns a target.
 */
#include "launcher/ui/kit/window_aspect.h"

#include <QResizeEvent>
#include <QWindow>
#include <cmath>

namespace tavrin::launcher::ui {

WindowAspectKeeper::WindowAspectKeeper(QWindow* window) : QObject(window), window_(window) {
  window->installEventFilter(this);
}

bool WindowAspectKeeper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) {
    auto* resize = static_cast<QResizeEvent*>(event);
    const QWindow::Visibility visibility = window_->visibility();
    const bool left_alone = visibility == QWindow::Maximized || visibility == QWindow::FullScreen;
    WindowSize current{static_cast<double>(resize->size().width()),
                       static_cast<double>(resize->size().height())};
    if (auto target = keep_window_aspect(current, left_alone, last_seen_)) {
      // Rounding shifts a side by at most half a pixel, within the rule's tolerance of 1, so the
      // resulting event asks for no further resize.
      window_->resize(static_cast<int>(std::lround(target->width)),
                      static_cast<int>(std::lround(target->height)));
    }
  }
  // The event is passed on, so the window still handles its own resize.
  return QObject::eventFilter(watched, event);
}

}  // namespace tavrin::launcher::ui
