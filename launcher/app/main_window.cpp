/*
 * Builds the main window in one pass: the engine is prepared, the models become initial
 * properties, Main.qml is loaded and its first root object is taken as the window. QML warnings
 * raised during the load are gathered, so that a failed load can return them as its error text.
 * Placement and the native helper come last, once the window is known to exist.
 */
#include "launcher/app/main_window.h"

#include <QQmlComponent>
#include <QQuickWindow>

#include "launcher/ui/kit/qml_engine.h"
#include "launcher/ui/kit/window_chrome.h"
#include "launcher/ui/kit/window_native.h"
#include "launcher/ui/kit/windows.h"

namespace tavrin::launcher::app {

std::expected<std::unique_ptr<MainWindow>, QString> MainWindow::open(const MainWindowModels& models) {
  std::unique_ptr<MainWindow> main(new MainWindow);
  ui::prepare_qml_engine(main->engine_);
  QString warnings;
  QObject::connect(&main->engine_, &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& list) {
    for (const QQmlError& error : list) warnings += error.toString() + QLatin1Char('\n');
  });
  // Initial properties reach only roots created afterwards, so they are set before the load.
  main->engine_.setInitialProperties({{"launcherModel", QVariant::fromValue(models.launcher)},
                                      {"gamePanelModel", QVariant::fromValue(models.panel)},
                                      {"uiActions", QVariant::fromValue(models.actions)}});
  main->engine_.load(ui::module_file_url(QStringLiteral("Main.qml")));
  // The lambda refers to the local warnings, and the engine outlives this function: left
  // connected, a later QML warning would write to a dead string.
  QObject::disconnect(&main->engine_, &QQmlEngine::warnings, nullptr, nullptr);
  const QList<QObject*> roots = main->engine_.rootObjects();
  // An empty root list and a root that is no QQuickWindow both give null and end in the error
  // below.
  main->window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
  if (main->window_ == nullptr) {
    return std::unexpected(warnings.isEmpty() ? QStringLiteral("Main.qml did not load") : warnings.trimmed());
  }
  // 1440 x 810, centred on the main display, whatever an earlier window did.
  const ui::WindowBounds bounds = ui::centred_on_primary_screen(
      main->window_->size(), main->window_->minimumSize(), ui::WindowFit::KeepSize);
  main->window_->setGeometry(bounds.bounds);
  new ui::WindowNative(main->window_, ui::WindowProportion::Design);  // owned by the window
  // The secondary windows belong to this window from now on.
  ui::set_main_window(main->window_);
  return main;
}

}  // namespace tavrin::launcher::app
