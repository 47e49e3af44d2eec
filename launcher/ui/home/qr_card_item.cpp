/*
 * Paints the model's QR code straight from its matrix, one square per dark module. set_model takes
 * the card's size from the model and asks for a repaint, and paint does nothing without a code.
 */
#include "launcher/ui/home/qr_card_item.h"

#include <QPainter>

namespace tavrin::launcher::ui {

QrCardItem::QrCardItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(false);
  setOpaquePainting(true);
}

void QrCardItem::set_model(DeviceLoginModel* model) {
  if (model_ == model) return;
  model_ = model;
  const int side = model_ ? model_->qr_card_size() : 0;
  setImplicitSize(side, side);
  update();
  emit modelChanged();
}

void QrCardItem::paint(QPainter* painter) {
  if (!model_ || !model_->qr()) return;
  const QrMatrix& qr = *model_->qr();
  painter->fillRect(QRectF(0, 0, qr_card_px(qr), qr_card_px(qr)), Qt::white);
  for (int y = 0; y < qr.width; ++y) {
    for (int x = 0; x < qr.width; ++x) {
      if (!qr.dark(x, y)) continue;
      // With modules of 6 px, the module at x = 2 starts 12 px right of the quiet zone.
      painter->fillRect(QRect(qr_quiet_zone_px + x * qr_module_px, qr_quiet_zone_px + y * qr_module_px,
                              qr_module_px, qr_module_px),
                        Qt::black);
    }
  }
}

}  // namespace tavrin::launcher::ui
