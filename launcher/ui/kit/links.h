// Opening web addresses in the player's browser: only https addresses
// without user name, password or fragment ever leave the launcher, whatever a
// news feed or the patch notes hold.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>

class QUrl;

namespace tavrin::launcher::ui {

class LinkOpener : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The launcher creates its one LinkOpener")

 public:
  // `open` hands an allowed address on (to the desktop's opener).
  explicit LinkOpener(std::function<bool(const QUrl&)> open, QObject* parent = nullptr);

  // Opens `address` when it is an allowed https address; false otherwise.
  Q_INVOKABLE bool openLink(const QString& address) const;

 private:
  std::function<bool(const QUrl&)> open_;
};

}  // namespace tavrin::launcher::ui
