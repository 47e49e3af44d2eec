/*
 * Hands a window's proportion, minimum size and background to the platform layer, and corrects the
 * size from Qt's side as well. Creation of the platform surface leads to prepare(), which fills
 * native_; while that is empty, native events pass through untouched. Resize events, the settle
 * timer and a reported end of a drag all lead to keep_aspect(), which carries last_seen_ from call
 * to call.
 */
#include "launcher/ui/kit/window_native.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QWindow>
#include <cmath>

#include "launcher/services/log.h"
#include "launcher/ui/kit/design_canvas.h"

namespace tavrin::launcher::ui {

WindowNative::WindowNative(QWindow* window, WindowProportion proportion)
    : QObject(window), window_(window), proportion_(proportion) {
  drag_settled_.setSingleShot(true);
  drag_settled_.setInterval(drag_settle_time);
  connect(&drag_settled_, &QTimer::timeout, this, [this] { keep_aspect(window_->size()); });
  window->installEventFilter(this);
  // This filter receives the native events of the whole application, so native_ goes along with
  // each one to tell which window is meant.
  QCoreApplication::instance()->installNativeEventFilter(this);
  // A window that already has its surface will not announce its creation again, so the rules are
  // handed over here.
  if (window->handle() != nullptr) prepare();
}

WindowNative::~WindowNative() {
  // The instance is null once the application object is gone, which may happen before the window
  // is destroyed.
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
}

platform::NativeWindow WindowNative::native_window() const {
  platform::NativeWindow native;
  // winId() would create the native window if there were none, so the handle is checked first.
  if (window_->handle() == nullptr) return native;
  const QString system = QGuiApplication::platformName();
  if (system == QLatin1String("xcb")) {
    native.system = platform::WindowSystem::X11;
#if QT_CONFIG(xcb)
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
      native.x11_connection = x11->connection();
    }
#endif
  } else if (system == QLatin1String("windows")) {
    native.system = platform::WindowSystem::Windows;
  } else {
    return native;
  }
  native.id = static_cast<std::uintptr_t>(window_->winId());
  return native;
}

platform::NativeWindowRules WindowNative::rules() const {
  // The window system counts device pixels.
  const qreal ratio = window_->devicePixelRatio();
  platform::NativeWindowRules rules;
  if (proportion_ == WindowProportion::Design) {
    // The proportion is a ratio and needs no scaling, but the minimum does: 1024 x 576 at a ratio
    // of 1.5 becomes 1536 x 864.
    rules.aspect = platform::SizingAspect{static_cast<int>(design_width), static_cast<int>(design_height),
                                          static_cast<int>(std::lround(window_->minimumWidth() * ratio)),
                                          static_cast<int>(std::lround(window_->minimumHeight() * ratio))};
  }
  if (const auto* quick = qobject_cast<const QQuickWindow*>(window_)) {
    // rgb() carries alpha in its top byte; the mask leaves red, green and blue, so 0xFF102030
    // becomes 0x102030.
    rules.background = quick->color().rgb() & 0xFFFFFFu;
  }
  return rules;
}

void WindowNative::prepare() {
  native_.reset();
  const platform::NativeWindow native = native_window();
  if (native.system == platform::WindowSystem::Other) return;
  // Set before the rules are handed over, so native events are still handled if that fails.
  native_ = native;
  // Without it the main window still keeps its proportion, once each drag is over.
  if (auto prepared = platform::prepare_native_window(native, rules()); !prepared) {
    services::log_info("Could not hand a window's rules to the window system: {}", prepared.error().text());
  }
}

void WindowNative::keep_aspect(QSize size) {
  if (proportion_ != WindowProportion::Design) return;
  const QWindow::Visibility visibility = window_->visibility();
  const bool left_alone = visibility == QWindow::Maximized || visibility == QWindow::FullScreen;
  const WindowSize current{static_cast<double>(size.width()), static_cast<double>(size.height())};
  // From 1440 x 810 to 1600 x 810 only the width changed, so it leads and the height becomes 1600
  // * 810 / 1440 = 900. An empty result means no resize.
  if (auto target = keep_window_aspect(current, left_alone, last_seen_)) {
    window_->resize(static_cast<int>(std::lround(target->width)),
                    static_cast<int>(std::lround(target->height)));
  }
}

bool WindowNative::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    // Each resize restarts the single-shot timer: with resizes at 0, 100 and 250 ms it fires at
    // 450 ms.
    if (event->type() == QEvent::Resize && proportion_ == WindowProportion::Design) {
      keep_aspect(static_cast<QResizeEvent*>(event)->size());
      // A drag of the window manager may have overridden that resize: the
      // rule again once the drag is over.
      drag_settled_.start();
    } else if (event->type() == QEvent::PlatformSurface) {
      if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
          QPlatformSurfaceEvent::SurfaceCreated) {
        prepare();
      } else {
        // The native id ends with the surface; a new surface brings a new id through prepare().
        native_.reset();
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

bool WindowNative::nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) {
  if (!native_) return false;
  std::intptr_t answer = 0;
  // The rules are built anew for each event, so a changed minimum, colour or pixel ratio takes
  // effect at once.
  switch (platform::on_native_window_event(
      *native_, rules(), std::string_view(event_type.constData(), event_type.size()), message, &answer)) {
    case platform::NativeEventOutcome::Answered:
      if (result != nullptr) *result = answer;
      return true;
    case platform::NativeEventOutcome::DragEnded:
      // The correction runs right now, so the pending one is dropped; returning false still lets
      // Qt handle the event.
      drag_settled_.stop();
      keep_aspect(window_->size());
      return false;
    case platform::NativeEventOutcome::Seen:
    case platform::NativeEventOutcome::Ignored:
      break;
  }
  return false;
}

}  // namespace tavrin::launcher::ui
