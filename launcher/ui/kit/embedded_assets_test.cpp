#include "launcher/ui/kit/embedded_assets.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDirIterator>
#include <QFontDatabase>
#include <QImageReader>
#include <set>

#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

TEST(EmbeddedAssets, EveryPictureIsEmbeddedAtItsListedSizeAndNothingElse) {
  std::set<QString> listed;
  for (const EmbeddedPicture& picture : embedded_pictures) {
    SCOPED_TRACE(std::string(picture.path));
    auto bytes = load_embedded_asset(picture.path);
    ASSERT_TRUE(bytes.has_value());
    QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "png");
    EXPECT_EQ(reader.size(), QSize(picture.width, picture.height));
    EXPECT_FALSE(reader.read().isNull()) << reader.errorString().toStdString();
    listed.insert(embedded_asset_path(picture.path));
  }
  std::set<QString> embedded;
  for (QDirIterator it(":/images", QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    embedded.insert(it.next());
  }
  EXPECT_EQ(embedded, listed);
}

TEST(EmbeddedAssets, LookupIsExactAndListingKeepsTableOrder) {
  EXPECT_TRUE(load_embedded_asset("icons/close.png"));
  EXPECT_FALSE(load_embedded_asset("Icons/close.png"));
  EXPECT_FALSE(load_embedded_asset("icons/close.svg"));
  EXPECT_FALSE(load_embedded_asset("/icons/close.png"));
  EXPECT_EQ(list_embedded_assets("backgrounds/"),
            (std::vector<std::string_view>{"backgrounds/dusk.png", "backgrounds/moonlit.png"}));
  const auto border = list_embedded_assets("ui/border/");
  ASSERT_EQ(border.size(), 8u);
  EXPECT_EQ(border.front(), "ui/border/edge-top.png");
  EXPECT_EQ(border.back(), "ui/border/corner-br.png");
  EXPECT_EQ(list_embedded_assets("").size(), embedded_pictures.size());
}

TEST(EmbeddedAssets, TheFourFontsRegister) {
  testing::ensure_gui_application();
  ASSERT_TRUE(register_embedded_fonts());
  const QStringList families = QFontDatabase::families();
  EXPECT_TRUE(families.contains("Liberation Serif"));
  EXPECT_TRUE(families.contains("Liberation Sans"));
  EXPECT_TRUE(QFontDatabase::styles("Liberation Serif").contains("Bold"));
}

}  // namespace
}  // namespace tavrin::launcher::ui
