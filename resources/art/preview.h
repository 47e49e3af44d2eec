// A rough home screen composed from the drawn pictures at their design
// boxes, to judge the pictures together (scene, logo, frames, cards, buttons).
// It is a picture for people, not a rendering of the real view.
#pragma once

#include <QImage>
#include <QString>

#include "resources/art/pictures.h"

namespace tavrin::art {

// The 1440 x 810 home screen built from the PNGs under images_dir over the
// given scene (a path under it); a null image when a picture is missing.
QImage compose_home_preview(const QString& images_dir, const QString& scene, const Fonts& fonts);

// Every picture but the scenes on the launcher's dark background: the icons
// at full size and at the sizes the views draw them, the controls in all
// their states, the border pieces; a null image when a picture is missing.
QImage compose_picture_sheet(const QString& images_dir, const Fonts& fonts);

}  // namespace tavrin::art
