/*
 * Tests the patch notes at three levels: the conversion to HTML, the model's link opener with a
 * fake desktop, and the QML window in a view harness. The window tests find items by name, then
 * check their geometry, their clicks or the pixels of a grabbed image. Each declares the desktop,
 * the model and the view in that order, so they are destroyed in reverse and the view never
 * outlives its model.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "launcher/i18n/localization.h"
#include "launcher/ui/home/home_fixture_test.h"
#include "launcher/ui/home/notes_window_model.h"
#include "launcher/ui/kit/markdown_document.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

// The view gets a plain pointer to the model, so the caller must keep the model alive longer. A
// load error is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::unique_ptr<testing::ViewHarness> open_notes(NotesWindowModel& model) {
  auto view = std::make_unique<testing::ViewHarness>(
      "home/NotesWindow.qml",
      QVariantMap{{"model", QVariant::fromValue(&model)}, {"titleId", "notes-window-title"}},
      QSize(680, 560));
  EXPECT_TRUE(view->ok()) << view->errors().toStdString();
  return view;
}

// The notes hold a picture in three forms: a reference whose address comes last, a raw img tag,
// and a picture wrapped in a link.
TEST(NotesRichTextTest, PicturesAndRawHtmlNeverReachTheView) {
  const QString notes =
      "# 1.2.3\n\nSee ![map][m] and <img src=\"http://tracker.test/p.png\">.\n\n"
      "[![x](https://cdn.test/x.png)](https://tavrin.test)\n\n[m]: http://tracker.test/m.png\n";
  const QString html = markdown_html_without_images(notes);
  EXPECT_FALSE(html.contains("<img")) << html.toStdString();
  EXPECT_TRUE(html.contains("&lt;img")) << "raw HTML shows as text";
}

TEST(NotesWindowModelTest, LinksReachTheBrowserOnlyAsHttps) {
  testing::FakeDesktop desktop;
  NotesWindowModel model("text", desktop);
  EXPECT_FALSE(model.link_opener()->openLink("http://tavrin.test/notes"));
  // Only the scheme differs from the refused address, so it is the scheme that decides.
  EXPECT_TRUE(model.link_opener()->openLink("https://tavrin.test/notes"));
  EXPECT_EQ(desktop.wait_for_url(), "https://tavrin.test/notes");
}

TEST(NotesWindowTest, LongNotesScrollWhileCloseStaysVisible) {
  testing::FakeDesktop desktop;
  std::string notes =
      "# Patch 1.2.3\n\nSee [the forum](http://forum.tavrin.test) and "
      "[the site](https://tavrin.test).\n\n";
  // Sixty list items make the notes taller than the window at both sizes tried below.
  for (int i = 0; i < 60; ++i) notes += "- Fixed a long-standing problem number " + std::to_string(i) + "\n";
  NotesWindowModel model(notes, desktop);
  auto view = open_notes(model);
  EXPECT_EQ(view->window()->title(), "Tavrin patch notes");
  for (const QSize size : {QSize(680, 560), QSize(420, 320)}) {
    view->resize(size.width(), size.height());
    view->save_grab(QString("patch-notes-%1").arg(size.width()));
    QQuickItem* close = view->find("close-notes");
    QQuickItem* area = view->find("patch-notes");
    ASSERT_NE(close, nullptr);
    ASSERT_NE(area, nullptr);
    // The button's bottom right corner in scene coordinates: at 420 x 320 its y may be at most
    // 320, or the button would be cut off.
    EXPECT_LE(close->mapToScene(QPointF(close->width(), close->height())).y(), size.height());
    EXPECT_GT(area->property("contentHeight").toDouble(), area->height()) << "the notes scroll";
  }
  int closes = 0;
  QObject::connect(&model, &NotesWindowModel::closeRequested, [&] { ++closes; });
  EXPECT_TRUE(view->click("close-notes"));
  EXPECT_EQ(closes, 1);
}

TEST(NotesWindowTest, PicturesShowWithRoundCornersAndAFallbackBox) {
  testing::FakeDesktop desktop;
  for (const auto language : {i18n::UiLanguage::En, i18n::UiLanguage::Fr, i18n::UiLanguage::Es}) {
    // Set before the model and the view are built, so both start in this language.
    i18n::set_current_ui_language(language);
    NotesWindowModel model(
        "# Patch 1.2.3\n\n![The valley](backgrounds/dusk.png)\n\n![Lost map](no/such.png)\n", desktop);
    auto view = open_notes(model);
    view->resize(680, 900);  // all of the notes in sight
    // The names count blocks from 0, the heading, so 1 is the valley and 2 the lost map.
    QQuickItem* picture = view->find("patch-notes1");
    QQuickItem* fallback = view->find("patch-notes2");
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(fallback, nullptr);
    // The picture has no height until it has loaded, and the checks below need its final size.
    ASSERT_TRUE(view->wait_until([&] { return picture->height() > 0; }));
    // The height follows the 1440 x 810 shape: a width of 640 gives 640 * 810 / 1440 = 360, give
    // or take 1 for rounding.
    EXPECT_NEAR(picture->height(), picture->width() * 810 / 1440, 1);
    const QImage image = view->save_grab(
        QString("patch-notes-pictures-%1").arg(QString::fromUtf8(i18n::language_code(language).data())));
    const QPoint corner = picture->mapToScene(QPointF(0, 0)).toPoint();
    // Both points are compared with the same colour: one pixel in, the rounding must still let it
    // show, and twelve pixels in, the picture must cover it.
    EXPECT_EQ(image.pixelColor(corner + QPoint(1, 1)), QColor(0x0F, 0x11, 0x17)) << "a round corner";
    EXPECT_NE(image.pixelColor(corner + QPoint(12, 12)), QColor(0x0F, 0x11, 0x17)) << "the picture";
    const QPoint edge = fallback->mapToScene(QPointF(0, fallback->height() / 2)).toPoint();
    EXPECT_EQ(image.pixelColor(edge), QColor(0x70, 0x59, 0x32)) << "the fallback box's border";
    EXPECT_EQ(view->window()->title().toStdString(), i18n::translate("notes-window-title"));
  }
  // The language is process-wide, and the scrolling test compares an English title.
  i18n::set_current_ui_language(i18n::UiLanguage::En);
}

TEST(NotesWindowTest, EmptyNotesOpenWithTheCloseButton) {
  testing::FakeDesktop desktop;
  NotesWindowModel model("", desktop);
  auto view = open_notes(model);
  EXPECT_TRUE(model.document()->blocks().isEmpty());
  EXPECT_TRUE(view->find("close-notes")->isVisible());
}

}  // namespace
}  // namespace tavrin::launcher::ui
