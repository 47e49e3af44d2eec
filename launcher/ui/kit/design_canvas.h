// The design canvas: every screen of the main window is drawn on one fixed
// design of 1440 x 810 units, scaled as a whole to the window and centred on a
// dark letterbox. Children use design units only.
//
// place_design_canvas is the pure rule; CanvasFit hands its result to QML
// (DesignCanvas.qml binds the window's size in and the placement out).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "launcher/ui/kit/view_rules.h"

namespace tavrin::launcher::ui {

inline constexpr double design_width = 1440.0;
inline constexpr double design_height = 810.0;

struct CanvasPlacement {
  double scale = 0.0;  // s = min(width / 1440, height / 810)
  double x = 0.0;      // left edge of the scaled canvas in the area
  double y = 0.0;      // top edge
  bool operator==(const CanvasPlacement&) const = default;
};

// Where the canvas sits in an area of width x height pixels. A size that is
// not a positive finite number gives scale 0 at the origin (nothing drawn).
CanvasPlacement place_design_canvas(double width, double height);

// The decorative frame's edges end this far (in design units) inside each
// side of the canvas.
inline constexpr double frame_inset = 13.0;

// The canvas inside its decorative frame, in pixels of an area of width x
// height: where the main window's popups stay.
Box framed_canvas_area(double width, double height);

class CanvasFit : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double areaWidth READ area_width WRITE set_area_width NOTIFY placement_changed)
  Q_PROPERTY(double areaHeight READ area_height WRITE set_area_height NOTIFY placement_changed)
  Q_PROPERTY(double scale READ scale NOTIFY placement_changed)
  Q_PROPERTY(double x READ x NOTIFY placement_changed)
  Q_PROPERTY(double y READ y NOTIFY placement_changed)

 public:
  using QObject::QObject;

  double area_width() const { return width_; }
  double area_height() const { return height_; }
  void set_area_width(double width);
  void set_area_height(double height);
  double scale() const { return placement_.scale; }
  double x() const { return placement_.x; }
  double y() const { return placement_.y; }

 signals:
  void placement_changed();

 private:
  void update();

  double width_ = 0.0;
  double height_ = 0.0;
  CanvasPlacement placement_;
};

}  // namespace tavrin::launcher::ui
