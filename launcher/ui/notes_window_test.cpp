/*
 * Checks the patch notes at three levels: the rich text made from Markdown, the model's choice of
 * links to open, and the real NotesWindow.qml in a view harness. A fake desktop stands in for the
 * browser and records the address it was given. The window tests cover both extremes, notes far
 * too long for the window and no notes.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "launcher/ui/home_fixture_test.h"
#include "launcher/ui/notes_window_model.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

// The notes hold the picture forms that a plain block split can miss: a reference-style picture
// inside a sentence, a raw img tag, and a picture nested in a link. An escaped tag in the output
// shows that the raw HTML survived as text.
TEST(NotesRichTextTest, PicturesAndRawHtmlNeverReachTheView) {
  const std::string notes =
      "# 1.2.3\n\nSee ![map][m] and <img src=\"http://tracker.test/p.png\">.\n\n"
      "[![x](https://cdn.test/x.png)](https://tavrin.test)\n\n[m]: http://tracker.test/m.png\n";
  const QString html = notes_rich_text(notes);
  EXPECT_FALSE(html.contains("<img")) << html.toStdString();
  EXPECT_TRUE(html.contains("&lt;img")) << "raw HTML shows as text";
}

TEST(NotesWindowModelTest, OnlyHttpsLinksOpen) {
  testing::FakeDesktop desktop;
  NotesWindowModel model("text", desktop);
  struct Row {
    const char* url;
    bool opens;
  };
  // The uppercase row shows that the scheme is matched without regard to case. A relative name has
  // no scheme and is refused.
  const Row rows[] = {
      {"https://tavrin.test/notes", true},
      {"http://tavrin.test/notes", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://user@tavrin.test/", false},
      {"https://tavrin.test/#top", false},
      {"notes.html", false},
      {"HTTPS://tavrin.test/", true},
  };
  for (const auto& row : rows) EXPECT_EQ(model.openLink(row.url), row.opens) << row.url;
  // Two rows open; the address expected here is that of the first.
  EXPECT_EQ(desktop.wait_for_url(), "https://tavrin.test/notes");
}

TEST(NotesWindowTest, LongNotesScrollWhileCloseStaysVisible) {
  testing::FakeDesktop desktop;
  std::string notes =
      "# Patch 1.2.3\n\nSee [the forum](http://forum.tavrin.test) and "
      "[the site](https://tavrin.test).\n\n![Map of the new region](https://cdn.test/map.png)\n\n";
  // Sixty list items make the text taller than the window at both sizes tried below.
  for (int i = 0; i < 60; ++i) notes += "- Fixed a long-standing problem number " + std::to_string(i) + "\n";
  NotesWindowModel model(notes, desktop);
  testing::ViewHarness view("NotesWindow.qml", {{"model", QVariant::fromValue(&model)}}, QSize(680, 560));
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  EXPECT_EQ(view.window()->minimumSize(), QSize(420, 320));
  for (const QSize size : {QSize(680, 560), QSize(420, 320)}) {
    view.resize(size.width(), size.height());
    view.save_grab(QString("patch-notes-%1").arg(size.width()));
    QQuickItem* close = view.find("close-notes");
    QQuickItem* area = view.find("patch-notes");
    ASSERT_NE(close, nullptr);
    ASSERT_NE(area, nullptr);
    // The button's bottom right corner is mapped to scene coordinates, so its y can be compared
    // with the window height: at most 320 in the smaller size.
    EXPECT_LE(close->mapToScene(QPointF(close->width(), close->height())).y(), size.height());
    EXPECT_GT(area->property("contentHeight").toDouble(), area->height()) << "the notes scroll";
  }
  int closes = 0;
  // The click must travel from the view through the model and arrive as exactly one signal.
  QObject::connect(&model, &NotesWindowModel::closeRequested, [&] { ++closes; });
  EXPECT_TRUE(view.click("close-notes"));
  EXPECT_EQ(closes, 1);
}

TEST(NotesWindowTest, EmptyNotesOpenWithTheCloseButton) {
  testing::FakeDesktop desktop;
  NotesWindowModel model("", desktop);
  testing::ViewHarness view("NotesWindow.qml", {{"model", QVariant::fromValue(&model)}}, QSize(680, 560));
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  // Empty notes give no blocks at all, not one empty text block, and the window must still offer
  // its close button.
  EXPECT_TRUE(model.blocks().isEmpty());
  EXPECT_TRUE(view.find("close-notes")->isVisible());
}

}  // namespace
}  // namespace tavrin::launcher::ui
