// The launcher's four UI actions, as the key bindings raise them.
//
// Main.qml binds Enter, Ctrl+, and Escape in the main window (the "Launcher"
// context) and Ctrl+R and F5 in every window; components/DialogWindow.qml binds
// Ctrl+R / F5 in each secondary window, whose frame closes it on Escape. A binding only
// raises the action's signal; the program connects the signals to the
// models that handle them.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace tavrin::launcher::ui {

class UiActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The launcher creates its one UiActions")

 public:
  using QObject::QObject;

 signals:
  void playGame();
  void checkUpdates();
  void openSettings();
  // Escape in the main window: dismiss the message bar.
  void dismiss();
};

}  // namespace tavrin::launcher::ui
