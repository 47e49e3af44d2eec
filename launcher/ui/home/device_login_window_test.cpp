/*
 * Loads the real DeviceLoginWindow.qml with a DeviceLoginModel and checks what is laid out and
 * drawn. The tests find items by object name, measure them in window coordinates and read pixels
 * from a grabbed image. No sign-in flow runs: the model gets fixed strings, and closing is
 * observed only as its signal.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "launcher/i18n/localization.h"
#include "launcher/ui/home/device_login_model.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

constexpr const char* complete = "https://id.tavrin.test/activate?user_code=WDJB-MJHT";  // version 4

class DeviceLoginWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensure_gui_application(); }
  // The UI language is shared by the whole process, so it is put back even when a failed ASSERT
  // leaves the language loop early.
  void TearDown() override { i18n::set_current_ui_language(i18n::UiLanguage::En); }
};

// The bottom of an item in window coordinates.
double bottom_of(QQuickItem* item) { return item->mapToScene(QPointF(0, item->height())).y(); }

TEST_F(DeviceLoginWindowTest, ShowsTheCodeAndAQrCardOfSixPixelModules) {
  testing::ensure_gui_application();
  DeviceLoginModel model("WDJB-MJHT", "https://id.tavrin.test/activate", complete);
  testing::ViewHarness view("home/DeviceLoginWindow.qml",
                            {{"model", QVariant::fromValue(&model)}, {"titleId", "device-window-title"}},
                            QSize(460, 620));
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  EXPECT_EQ(view.window()->size(), QSize(460, 620));

  QQuickItem* qr = view.find("deviceQr");
  ASSERT_NE(qr, nullptr);
  // A version 4 code has 33 modules a side: 33 x 6 = 198 pixels, plus a quiet zone of 4 modules,
  // 24 pixels, on both sides makes 246.
  EXPECT_EQ(qr->width(), 246);
  EXPECT_EQ(qr->height(), 246);
  const QImage image = view.save_grab("device-login-en");
  const QPoint card = qr->mapToScene(QPointF(0, 0)).toPoint();
  EXPECT_EQ(image.pixelColor(card + QPoint(2, 2)), QColor(Qt::white)) << "quiet zone";
  // Adding 3 lands in the middle of a 6-pixel module. The first module past the quiet zone is the
  // finder pattern's dark outer ring; one module further in, diagonally, is its light ring.
  EXPECT_EQ(image.pixelColor(card + QPoint(24 + 3, 24 + 3)), QColor(Qt::black)) << "finder pattern";
  EXPECT_EQ(image.pixelColor(card + QPoint(24 + 6 + 3, 24 + 6 + 3)), QColor(Qt::white));
  EXPECT_TRUE(view.find("deviceScan")->isVisible());

  // One click must give exactly one closeRequested, since the model only asks and the host does
  // the closing.
  int closes = 0;
  QObject::connect(&model, &DeviceLoginModel::closeRequested, [&] { ++closes; });
  EXPECT_TRUE(view.click("cancel-device"));
  EXPECT_EQ(closes, 1);
}

TEST_F(DeviceLoginWindowTest, LongestTranslationsFitAndTheCodeStaysAsGiven) {
  testing::ensure_gui_application();
  for (const auto language : {i18n::UiLanguage::Fr, i18n::UiLanguage::Es}) {
    i18n::set_current_ui_language(language);
    DeviceLoginModel model("WDJB-MJHT", "https://id.tavrin.test/activate", complete);
    testing::ViewHarness view("home/DeviceLoginWindow.qml",
                              {{"model", QVariant::fromValue(&model)}, {"titleId", "device-window-title"}},
                              QSize(460, 620));
    ASSERT_TRUE(view.ok()) << view.errors().toStdString();
    // The window's opening size and its minimum, the same numbers as the constants in
    // device_login_model.h.
    for (const QSize size : {QSize(460, 620), QSize(420, 560)}) {
      view.resize(size.width(), size.height());
      view.save_grab(QString("device-login-%1-%2")
                         .arg(QString::fromStdString(std::string(i18n::language_code(language))))
                         .arg(size.height()));
      QQuickItem* instructions = view.find("deviceInstructions");
      ASSERT_NE(instructions, nullptr);
      EXPECT_LE(instructions->property("lineCount").toInt(), 3);
      // At the minimum width of 420 the instructions may take up to 356 pixels.
      EXPECT_LE(instructions->width(), size.width() - 64);
      EXPECT_EQ(view.find("deviceCode")->property("text").toString(), "WDJB-MJHT");
      EXPECT_LE(bottom_of(view.find("cancel-device")), size.height()) << "Cancel is always reachable";
    }
    EXPECT_EQ(view.window()->title().toStdString(), i18n::translate("device-window-title"));
  }
}

// 3000 bytes are more than the largest QR code can hold, so the model has no matrix. The card and
// its scan hint must then both hide, while Cancel stays visible inside the window.
TEST_F(DeviceLoginWindowTest, AnAddressTooLongForACodeShowsNoCard) {
  testing::ensure_gui_application();
  DeviceLoginModel model("WDJB-MJHT", "https://id.tavrin.test/activate", std::string(3000, 'x'));
  testing::ViewHarness view("home/DeviceLoginWindow.qml",
                            {{"model", QVariant::fromValue(&model)}, {"titleId", "device-window-title"}},
                            QSize(460, 620));
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  EXPECT_FALSE(view.find("deviceQr")->isVisible());
  EXPECT_FALSE(view.find("deviceScan")->isVisible());
  EXPECT_TRUE(view.find("cancel-device")->isVisible());
  EXPECT_LE(bottom_of(view.find("cancel-device")), 620);
}

}  // namespace
}  // namespace tavrin::launcher::ui
