// Draws a device sign-in model's QR code: an opaque white card with the
// quiet zone, one 6 x 6 px black square per dark module. Its implicit size
// is the card's; nothing is drawn when the model has no code.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointer>
#include <QQuickPaintedItem>

#include "launcher/ui/home/device_login_model.h"

namespace tavrin::launcher::ui {

class QrCardItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(tavrin::launcher::ui::DeviceLoginModel* model READ model WRITE set_model NOTIFY modelChanged)

 public:
  explicit QrCardItem(QQuickItem* parent = nullptr);

  DeviceLoginModel* model() const { return model_; }
  void set_model(DeviceLoginModel* model);

  void paint(QPainter* painter) override;

 signals:
  void modelChanged();

 private:
  QPointer<DeviceLoginModel> model_;
};

}  // namespace tavrin::launcher::ui
