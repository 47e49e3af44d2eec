// The main window: one QML engine that shows Main.qml of the Tavrin.Ui module
// with the models that live for the whole run.
#pragma once

#include <QQmlApplicationEngine>
#include <QString>
#include <expected>
#include <memory>

#include "launcher/ui/game_panel/game_panel_model.h"
#include "launcher/ui/home/launcher_model.h"
#include "launcher/ui/shell/ui_actions.h"

class QQuickWindow;

namespace tavrin::launcher::app {

struct MainWindowModels {
  ui::LauncherModel* launcher;
  ui::GamePanelModel* panel;
  ui::UiActions* actions;
};

class MainWindow {
 public:
  // Loads Main.qml with the models into a new window of its own size, centred
  // on the main display (not shown yet); the error text when the window could
  // not be created.
  static std::expected<std::unique_ptr<MainWindow>, QString> open(const MainWindowModels& models);

  QQuickWindow* window() const { return window_; }
  QQmlApplicationEngine& engine() { return engine_; }

 private:
  MainWindow() = default;
  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
};

}  // namespace tavrin::launcher::app
