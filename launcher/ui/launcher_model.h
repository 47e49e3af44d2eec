// The home screen's model: the state and actions of the main view.
//
// The program creates one for the whole run and hands it to Main.qml as the
// required property `launcherModel`. QML cannot create one.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace tavrin::launcher::ui {

class LauncherModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The launcher creates its one LauncherModel")

 public:
  using QObject::QObject;
};

}  // namespace tavrin::launcher::ui
