// The game panel's model: the footer's install, update, repair and play state.
//
// The program creates one for the whole run and hands it to Main.qml as the
// required property `gamePanelModel`. QML cannot create one.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace tavrin::launcher::ui {

class GamePanelModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The launcher creates its one GamePanelModel")

 public:
  using QObject::QObject;
};

}  // namespace tavrin::launcher::ui
