// Small pure helpers the shared QML widgets call while binding: the cells of
// tracked text, the tiles of a border edge, the address of an embedded
// picture, and where popups, menus and scrolled rows go. They hold no
// state; every window's QML may use them.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QFont>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "launcher/ui/kit/view_rules.h"

namespace tavrin::launcher::ui {

class ViewKit : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  // Space a popup menu keeps from each side of the window.
  Q_PROPERTY(double menuMargin READ menu_margin_value CONSTANT)

 public:
  using QObject::QObject;

  static double menu_margin_value() { return menu_margin; }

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
  Q_INVOKABLE static QPointF popupPosition(QPointF at, QSizeF size, QRectF area);
  // Where the main window's popups stay in a window of this size: the
  // canvas inside its decorative frame (framed_canvas_area).
  Q_INVOKABLE static QRectF menuArea(QSizeF window);
  // The width of a popup menu whose widest row is `natural` (menu_width).
  Q_INVOKABLE static double menuWidth(double natural, double minimum, double maximum, double areaWidth);
  // Where a submenu of `size` opened from the row `row` goes inside `area`.
  Q_INVOKABLE static QPointF submenuPosition(QRectF row, QSizeF size, QRectF area);
  // A sideways row's content position after a turn of the wheel
  // (`wheel` is the event's angleDelta).
  Q_INVOKABLE static double sidewaysScroll(double position, QPointF wheel, double step, double contentWidth,
                                           double viewWidth);
  // The pills of a wrapping, centred row (centred_wrap): each as wide as its
  // text in `font` and `padding` on either side. Gives {x, y, width} per text.
  Q_INVOKABLE static QVariantList pillRow(const QStringList& texts, const QFont& font, double padding,
                                          double gap, double lineWidth, double lineHeight);
  // Where a list scrolls to show a span of its content (scroll_into_view).
  Q_INVOKABLE static double scrollIntoView(double position, double viewHeight, double top, double bottom);
  // A picture file on disk (the avatar); empty gives an empty address.
  Q_INVOKABLE static QString file(const QString& path);
};

}  // namespace tavrin::launcher::ui
