// A launcher window's side in the window system (platform/native_window.h):
//
// - Every window shows its background colour from the moment it appears,
//   before its first frame is drawn (not the black, or whatever lay under
//   it, of a window not yet drawn).
// - The main window keeps the home screen's 1440 : 810 proportion while the
//   player drags an edge or a corner. The window system keeps it during the
//   drag itself, with the window's minimum size. After each resize of the
//   window the program's own rule runs (keep_window_aspect in view_rules.h):
//   the side that changed more leads and the other follows. A window manager
//   may override a resize asked for during its own drag, so the rule runs
//   again when the drag ends (Windows reports it; elsewhere, once no resize
//   came for drag_settle_time). A maximized or full-screen window is left
//   alone. The correcting resize raises one more resize, which finds the
//   proportion kept and stops, so it cannot loop. Secondary windows are
//   sized freely.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

#include "launcher/ui/kit/view_rules.h"
#include "platform/native_window.h"

class QWindow;

namespace tavrin::launcher::ui {

inline constexpr std::chrono::milliseconds drag_settle_time{200};

enum class WindowProportion { Free, Design };

class WindowNative : public QObject, public QAbstractNativeEventFilter {
 public:
  // Looks after `window` for as long as both live; this is its child. Made
  // before the window shows.
  WindowNative(QWindow* window, WindowProportion proportion);
  ~WindowNative() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

 private:
  // The window system's side, once the native window exists.
  platform::NativeWindow native_window() const;
  platform::NativeWindowRules rules() const;
  void prepare();
  void keep_aspect(QSize size);

  QWindow* window_;
  WindowProportion proportion_;
  // The native window while it exists, in a window system this knows.
  std::optional<platform::NativeWindow> native_;
  std::optional<WindowSize> last_seen_;
  QTimer drag_settled_;
};

}  // namespace tavrin::launcher::ui
