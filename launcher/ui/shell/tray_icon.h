// The notification-area icon's pictures: the embedded game icon scaled to
// fit a transparent square and centred on it (the icon uses 64 pixels, the
// menu's first row 32).
#pragma once

#include <QImage>
#include <expected>
#include <string>

namespace tavrin::launcher::ui {

std::expected<QImage, std::string> tray_icon_image(int size);

}  // namespace tavrin::launcher::ui
