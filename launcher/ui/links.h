// Opening web addresses in the player's browser: only https addresses
// without user name, password or fragment ever leave the launcher, whatever a
// news feed or the patch notes hold. Also the ease-out curve of the views'
// animations.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>

class QUrl;

namespace tavrin::launcher::ui {

// 1 - (1 - t)^5 for t in [0, 1]: fast start, slow finish (QML: Easing.OutQuint).
double ease_out(double t);

class LinkOpener : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The launcher creates its one LinkOpener")

 public:
  // `open` hands an address to the system (QDesktopServices by default).
  explicit LinkOpener(std::function<bool(const QUrl&)> open = {}, QObject* parent = nullptr);

  // Opens `address` when it is an allowed https address; false otherwise.
  Q_INVOKABLE bool openLink(const QString& address) const;

 private:
  std::function<bool(const QUrl&)> open_;
};

}  // namespace tavrin::launcher::ui
