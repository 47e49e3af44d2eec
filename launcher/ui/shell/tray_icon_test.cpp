#include "launcher/ui/shell/tray_icon.h"

#include <gtest/gtest.h>

#include "launcher/ui/kit/embedded_assets.h"

namespace tavrin::launcher::ui {
namespace {

// The game icon is 96 x 92: wider than tall, so it fills the width and is
// centred vertically, the half row rounded down.
TEST(TrayIcon, GameIconIsCentredOnATransparentSquare) {
  const QImage source =
      QImage(embedded_asset_path("icons/game.png")).convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(source.size(), QSize(96, 92));
  for (int size : {64, 32}) {
    SCOPED_TRACE(size);
    auto image = tray_icon_image(size);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->size(), QSize(size, size));
    const QImage scaled = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ASSERT_EQ(scaled.width(), size);
    const int top = (size - scaled.height()) / 2;
    for (int y = 0; y < top; ++y) {
      for (int x = 0; x < size; ++x) ASSERT_EQ(qAlpha(image->pixel(x, y)), 0) << x << "," << y;
    }
    for (int y = top + scaled.height(); y < size; ++y) {
      for (int x = 0; x < size; ++x) ASSERT_EQ(qAlpha(image->pixel(x, y)), 0) << x << "," << y;
    }
    // Where the picture is opaque it is drawn unchanged at its offset.
    const QPoint centre(size / 2, scaled.height() / 2);
    ASSERT_EQ(qAlpha(scaled.pixel(centre)), 255);
    EXPECT_EQ(image->pixel(centre + QPoint(0, top)), scaled.pixel(centre));
  }
}

}  // namespace
}  // namespace tavrin::launcher::ui
