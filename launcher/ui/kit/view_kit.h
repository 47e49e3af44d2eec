// Small pure helpers the shared QML widgets call while binding: the cells of
// tracked text, the tiles of a border edge and the address of an embedded
// picture. They hold no state; every window's QML may use them.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>

namespace tavrin::launcher::ui {

class ViewKit : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // One cell per code point, a space turned into a no-break space.
  Q_INVOKABLE static QStringList styledCells(const QString& text);
  // {tile, offset, count} of an edge `length` long and `thickness` thick
  // tiled with a picture of tileLength x tileThickness pixels.
  Q_INVOKABLE static QVariantMap edgeTiling(double length, double thickness, double tileLength,
                                            double tileThickness);
  // The address of an embedded picture ("icons/close.png"); an empty path
  // gives an empty address (the empty slot).
  Q_INVOKABLE static QString picture(const QString& path);
  // Where a popup of `size` opened at `at` goes inside `area` (place_popup).
  Q_INVOKABLE static QPointF popupPosition(QPointF at, QSizeF size, QSizeF area);
  // A picture file on disk (the avatar); empty gives an empty address.
  Q_INVOKABLE static QString file(const QString& path);
};

}  // namespace tavrin::launcher::ui
