// The launcher's four UI actions, as the key bindings raise them.
//
// Main.qml binds Enter, Ctrl+, and Escape in the main window (the "Launcher"
// context) and Ctrl+R and F5 for every window of the launcher (an
// application shortcut); a secondary window closes on its own Escape. A
// binding only raises the action's signal; connect_ui_actions (home_wiring.h)
// joins the signals to the home screen's model.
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
