/*
 * Creates secondary windows from QML, ties them to the main window and supplies the translated
 * texts of their frames. The main window and the open secondary ones are held in function statics
 * through QPointer, so a destroyed window turns null there and nothing here owns it. A second
 * registry holds the live WindowTexts objects, through which a language change reaches the frames.
 */
#include "launcher/ui/kit/windows.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <set>
#include <vector>

#include "launcher/i18n/localization.h"
#include "launcher/ui/kit/qml_engine.h"
#include "launcher/ui/kit/window_chrome.h"
#include "launcher/ui/kit/window_native.h"

namespace tavrin::launcher::ui {

namespace {

// Both only on the GUI thread.
QPointer<QWindow>& main_window() {
  static QPointer<QWindow> main;
  return main;
}

std::vector<QPointer<QWindow>>& secondary_windows() {
  static std::vector<QPointer<QWindow>> windows;
  // Pruned on each access, so callers may dereference the entries without a null check.
  std::erase_if(windows, [](const QPointer<QWindow>& window) { return window.isNull(); });
  return windows;
}

}  // namespace

void set_main_window(QWindow* window) {
  main_window() = window;
  // A null main window detaches the open secondary ones.
  for (const QPointer<QWindow>& secondary : secondary_windows()) secondary->setTransientParent(window);
}

std::expected<QQuickWindow*, QString> open_secondary_window(QQmlEngine& engine, const QString& file,
                                                            const QVariantMap& properties,
                                                            const WindowSpec& spec) {
  QQmlComponent component(&engine, module_file_url(file));
  if (!component.isReady()) return std::unexpected(component.errorString().trimmed());
  // The frame binds the window's title to this id, in the current language.
  QVariantMap initial = properties;
  // Inserted after the copy, so it replaces any titleId among the caller's properties.
  initial.insert(QStringLiteral("titleId"), QString::fromUtf8(spec.title_id.data(), spec.title_id.size()));
  QObject* created = component.createWithInitialProperties(initial);
  auto* window = qobject_cast<QQuickWindow*>(created);
  // Null has two causes: creation failed, or the root object is not a window. In the second case
  // the object exists and must be deleted here, as the caller gets only the error.
  if (window == nullptr) {
    delete created;
    return std::unexpected(created == nullptr ? component.errorString().trimmed()
                                              : QStringLiteral("%1 is not a window").arg(file));
  }
  // A closed main window (the launcher in the tray) takes no windows.
  QWindow* main = main_window() != nullptr && main_window()->isVisible() ? main_window().data() : nullptr;
  QScreen* screen = main != nullptr ? main->screen() : QGuiApplication::primaryScreen();
  const WindowBounds bounds =
      centred_on_screen(screen, QSize(spec.width, spec.height),
                        QSize(spec.minimum_width, spec.minimum_height), WindowFit::IntoAvailableArea);
  window->setTransientParent(main);
  if (screen != nullptr) window->setScreen(screen);
  window->setMinimumSize(bounds.minimum);
  window->setGeometry(bounds.bounds);
  // Made before show(), so the background is handed over before the window appears.
  new WindowNative(window, WindowProportion::Free);  // owned by the window
  secondary_windows().emplace_back(window);
  window->show();
  window->requestActivate();
  return window;
}

void bring_to_front(QWindow& window) {
  if (window.visibility() == QWindow::Minimized) window.showNormal();
  window.show();
  window.raise();
  window.requestActivate();
}

namespace {

// A new secondary window needs its title id here as well as in its WindowSpec, or the map from
// texts() has no entry for its titleId.
constexpr std::string_view frame_text_ids[] = {
    "device-window-title", "notes-window-title", "report-window-title", "settings-window-title",
    "header-minimize",     "header-maximize",    "header-close",
};

// Holds plain pointers, kept valid by the constructor and destructor of WindowTexts, which add and
// remove each object.
std::set<WindowTexts*>& live_window_texts() {
  static std::set<WindowTexts*> live;
  return live;
}

}  // namespace

WindowTexts::WindowTexts(QObject* parent) : QObject(parent) { live_window_texts().insert(this); }

WindowTexts::~WindowTexts() { live_window_texts().erase(this); }

// Translates on each call and stores nothing, so a read after a language change gives the new
// texts.
QVariant WindowTexts::texts() const {
  QVariantMap texts;
  for (std::string_view id : frame_text_ids) {
    texts.insert(QString::fromUtf8(id.data(), id.size()), QString::fromStdString(i18n::translate(id)));
  }
  return texts;
}

void WindowTexts::retranslate_all() {
  // The signal makes QML bindings read texts() again. A handler must not destroy the object being
  // notified, since its removal from the set would invalidate this loop's iterator.
  for (WindowTexts* texts : live_window_texts()) Q_EMIT texts->changed();
}

}  // namespace tavrin::launcher::ui
