/*
 * Builds a window from one of the module's QML files, titles, sizes and centres it from the spec,
 * and only then shows it. Each failure comes back as text before anything is on screen. On success
 * the caller owns the window, which outlives the local component.
 */
#include "launcher/ui/windows.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>

#include "launcher/i18n/localization.h"
#include "launcher/ui/qml_engine.h"

namespace tavrin::launcher::ui {

std::expected<QQuickWindow*, QString> open_secondary_window(QQmlEngine& engine, const QString& file,
                                                            const QVariantMap& properties,
                                                            const WindowSpec& spec) {
  QQmlComponent component(&engine, module_file_url(file));
  if (!component.isReady()) return std::unexpected(component.errorString().trimmed());
  QObject* created = component.createWithInitialProperties(properties);
  // Null here means either that creation failed or that the root object is no window; `created`
  // tells them apart, and only the second leaves an object to delete.
  auto* window = qobject_cast<QQuickWindow*>(created);
  if (window == nullptr) {
    delete created;
    return std::unexpected(created == nullptr ? component.errorString().trimmed()
                                              : QStringLiteral("%1 is not a window").arg(file));
  }
  window->setTitle(QString::fromStdString(i18n::translate(spec.title_id)));
  window->setMinimumSize(QSize(spec.minimum_width, spec.minimum_height));
  // An 800x600 window on a 1920x1080 available area lands at (560, 240).
  QRect bounds(0, 0, spec.width, spec.height);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    bounds.moveCenter(screen->availableGeometry().center());
  window->setGeometry(bounds);
  window->show();
  window->requestActivate();
  return window;
}

}  // namespace tavrin::launcher::ui
