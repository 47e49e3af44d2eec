// Keeps the main window at the home screen's 1440 : 810 proportion while the
// player drags an edge or a corner: after each resize of the window the side
// that changed more leads and the other follows (keep_window_aspect in
// view_rules.h). A maximized or full-screen window is left alone. The
// correcting resize raises one more resize event, which finds the proportion
// kept and stops, so it cannot loop.
#pragma once

#include <QObject>
#include <optional>

#include "launcher/ui/kit/view_rules.h"

class QWindow;

namespace tavrin::launcher::ui {

class WindowAspectKeeper : public QObject {
 public:
  // Watches `window` for as long as both live; the keeper is its child.
  explicit WindowAspectKeeper(QWindow* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWindow* window_;
  std::optional<WindowSize> last_seen_;
};

}  // namespace tavrin::launcher::ui
