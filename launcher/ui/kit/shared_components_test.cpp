/*
 * Checks the shared interface parts together with the Qt objects they drive. The first tests call
 * LinkOpener and MarkdownDocument directly, the next ones load QML files through the ViewHarness
 * and look at items, pixels and clicks, and the last ones use an engine set up by
 * prepare_qml_engine to open windows and to try a web picture. The main window set by
 * set_main_window outlasts a single test, so the test that changes it clears it before and after.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include "launcher/i18n/localization.h"
#include "launcher/ui/kit/links.h"
#include "launcher/ui/kit/markdown_document.h"
#include "launcher/ui/kit/qml_engine.h"
#include "launcher/ui/kit/window_chrome.h"
#include "launcher/ui/kit/windows.h"
#include "launcher/ui/shell/ui_actions.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

TEST(Links, OnlyAllowedHttpsAddressesAreOpened) {
  // Records what reaches the callback, so the test sees not only the returned value but also that
  // a refused address was never handed on.
  std::vector<QString> opened;
  LinkOpener opener([&](const QUrl& url) {
    opened.push_back(url.toString());
    return true;
  });
  struct Case {
    const char* address;
    bool opens;
  };
  const Case cases[] = {
      {"https://tavrin.test/news/1", true},
      {"https://tavrin.test:8443/a?b=c", true},
      {"http://tavrin.test/news/1", false},
      {"https://user:pw@tavrin.test/", false},
      {"https://tavrin.test/#top", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"tavrin.test/news", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(opener.openLink(c.address), c.opens) << c.address;
  // Two of the nine addresses pass, in table order, with port and query unchanged.
  EXPECT_EQ(opened, (std::vector<QString>{"https://tavrin.test/news/1", "https://tavrin.test:8443/a?b=c"}));
}

TEST(MarkdownDocument, BlocksAreSafeToBind) {
  // Building the HTML uses fonts, which need a running QGuiApplication.
  testing::ensure_gui_application();
  MarkdownDocument document;
  document.set_text(
      "## Patch 1.2\n"
      "Fixed ![shot](https://cdn.test/a(1).png) things.\n"
      "[![Map](https://cdn.test/map.png)](http://tavrin.test/map)\n"
      "![](icons/close.png)\n"
      "![Lost](no/such.png)\n");
  const QVariantList blocks = document.blocks();
  // The first two lines form one text block and the three images one block each. The line feeds
  // behind the images leave no blocks of their own.
  ASSERT_EQ(blocks.size(), 4);
  const QVariantMap text = blocks[0].toMap();
  EXPECT_EQ(text["kind"], "text");
  // The image candidate with "(" in its target stayed text, and the text view
  // gets no image to load.
  EXPECT_TRUE(text["html"].toString().contains("Patch 1.2"));
  // Markdown allows balanced parentheses in a target, so the parser does see an image in this
  // text; markdown_html_without_images has to take it out.
  EXPECT_FALSE(text["html"].toString().contains("<img"));
  const QVariantMap map = blocks[1].toMap();
  EXPECT_EQ(map["source"], "image://web/https://cdn.test/map.png");
  EXPECT_EQ(map["link"], "");  // http links are dropped
  EXPECT_EQ(map["fallback"], "Image unavailable: Map");
  // An embedded picture is addressed by its resource path, and its empty alt selects the fallback
  // text without a name.
  EXPECT_EQ(blocks[2].toMap()["source"], "qrc:/images/icons/close.png");
  EXPECT_EQ(blocks[2].toMap()["fallback"], "Image unavailable");
  EXPECT_EQ(blocks[3].toMap()["source"], "");
}

TEST(SharedComponents, MarkdownViewLaysOutBlocksWithFallbacks) {
  testing::ensure_gui_application();
  // The view gets plain pointers to document and opener, so both are declared before it and
  // destroyed after it.
  MarkdownDocument document;
  document.set_text("# Notes\nA line of text.\n![Lost](no/such.png)\n![](icons/check.png)\nThe end.");
  LinkOpener opener([](const QUrl&) { return true; });
  testing::ViewHarness view("kit/MarkdownView.qml",
                            {{"document", QVariant::fromValue(&document)},
                             {"linkOpener", QVariant::fromValue(&opener)},
                             {"baseId", "patch-notes"},
                             {"width", 480}},
                            {480, 720});
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  // One item per block, in order: text, the missing picture, the embedded picture, text.
  for (const char* id : {"patch-notes0", "patch-notes1", "patch-notes2", "patch-notes3"}) {
    EXPECT_NE(view.find(id), nullptr) << id;
  }
  QQuickItem* icon = view.find("patch-notes2");
  ASSERT_NE(icon, nullptr);
  // The picture may not be laid out yet when the view is ready, so the test waits until it has a
  // height.
  ASSERT_TRUE(view.wait_until([&] { return icon->height() > 0; }));
  EXPECT_EQ(icon->height(), 480);  // full width, square picture
  QQuickItem* fallback = view.find("patch-notes1");
  ASSERT_NE(fallback, nullptr);
  EXPECT_GT(fallback->height(), 0);
  const QImage image = view.save_grab("markdown-view");
  // The fallback box's border is drawn on its left edge.
  const QPointF edge = fallback->mapToScene(QPointF(0, fallback->height() / 2));
  EXPECT_EQ(image.pixelColor(edge.toPoint()), QColor(0x70, 0x59, 0x32));
}

TEST(SharedComponents, DialogWindowHasNoSystemTitleBarAndItsHeaderWorks) {
  testing::ensure_gui_application();
  testing::ViewHarness view("kit/DialogWindow.qml", {{"titleId", "settings-window-title"}}, {540, 400});
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  view.window()->requestActivate();
  EXPECT_TRUE(view.window()->flags() & Qt::FramelessWindowHint) << "no title bar of the window manager";
  EXPECT_EQ(view.window()->title(), "Tavrin settings");
  const QImage image = view.save_grab("dialog-window");
  // The point lies on the left edge, halfway down the 400 pixel high window.
  EXPECT_EQ(image.pixelColor(0, 200), QColor(0x59, 0x44, 0x24));  // the frame's border
  // The header's buttons, named in the current language, act on the window.
  EXPECT_EQ(view.find("minimize")->property("label").toString(), "Minimize");
  ASSERT_TRUE(view.click("minimize"));
  EXPECT_EQ(view.window()->visibility(), QWindow::Minimized);
  // The window is shown again because the next step clicks a button in it.
  view.window()->showNormal();
  view.settle();
  ASSERT_TRUE(view.click("close"));
  EXPECT_FALSE(view.window()->isVisible());
}

TEST(SharedComponents, WindowSpecsAndTheirOpener) {
  testing::ensure_gui_application();
  QQmlEngine engine;
  prepare_qml_engine(engine);
  // A file that is not a window fails cleanly.
  auto failed = open_secondary_window(engine, "kit/DesignCanvas.qml", {}, settings_window_spec);
  ASSERT_FALSE(failed);
  auto missing = open_secondary_window(engine, "NoSuchWindow.qml", {}, settings_window_spec);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().isEmpty());

  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const WindowSpec& spec : {notes_window_spec, settings_window_spec}) {
    auto opened = open_secondary_window(engine, "kit/DialogWindow.qml", {}, spec);
    ASSERT_TRUE(opened) << opened.error().toStdString();
    // The opener returns a plain pointer; taking ownership here destroys the window at the end of
    // each round.
    std::unique_ptr<QQuickWindow> window(*opened);
    EXPECT_TRUE(window->isVisible());
    // The expected place is worked out from the real screen, so the test also holds where the
    // screen is too small for the sizes in the spec.
    const WindowBounds expected =
        centred_window_bounds(screen, QSize(spec.width, spec.height),
                              QSize(spec.minimum_width, spec.minimum_height), WindowFit::IntoAvailableArea);
    EXPECT_EQ(window->geometry(), expected.bounds) << spec.title_id;
    EXPECT_TRUE(screen.contains(window->geometry())) << "on the screen, " << spec.title_id;
    EXPECT_EQ(window->minimumSize(), expected.minimum);
    EXPECT_EQ(window->title().toStdString(), i18n::translate(spec.title_id));
  }
  // On a fixed screen with ample room, the minimum size comes back unchanged.
  EXPECT_EQ(
      centred_window_bounds(QRect(0, 0, 1920, 1080), {680, 560}, {420, 320}, WindowFit::IntoAvailableArea)
          .minimum,
      QSize(420, 320));
}

// The launcher in the tray has no main window; a window opened then belongs to
// the main window that opens next, and to none once that one is gone.
TEST(SharedComponents, ASecondaryWindowFollowsEachNewMainWindow) {
  testing::ensure_gui_application();
  QQmlEngine engine;
  prepare_qml_engine(engine);
  // Starts from the state without a main window, whatever ran earlier.
  set_main_window(nullptr);
  auto opened = open_secondary_window(engine, "kit/DialogWindow.qml", {}, notes_window_spec);
  ASSERT_TRUE(opened) << opened.error().toStdString();
  std::unique_ptr<QQuickWindow> secondary(*opened);
  EXPECT_EQ(secondary->transientParent(), nullptr);
  {
    QWindow main;
    main.show();
    set_main_window(&main);
    // The window opened earlier is attached as soon as a main window is set, without being opened
    // again.
    EXPECT_EQ(secondary->transientParent(), &main);
    // A window opened while a main window exists belongs to it from the start.
    auto next = open_secondary_window(engine, "kit/DialogWindow.qml", {}, settings_window_spec);
    ASSERT_TRUE(next) << next.error().toStdString();
    std::unique_ptr<QQuickWindow> settings(*next);
    EXPECT_EQ(settings->transientParent(), &main);
  }
  // The main window was destroyed at the end of the block, and the secondary window lives on
  // without a parent.
  EXPECT_EQ(secondary->transientParent(), nullptr);
  // Leaves no pointer to the destroyed main window for later tests.
  set_main_window(nullptr);
}

TEST(SharedComponents, QmlElementsFetchNothingByThemselves) {
  testing::ensure_gui_application();
  QQmlEngine engine;
  prepare_qml_engine(engine);
  // A server that would see any connection the engine made.
  QTcpServer server;
  // No port is given, so the system picks a free one, and the address below is built from it.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const QString address = QStringLiteral("http://127.0.0.1:%1/picture.png").arg(server.serverPort());
  QQmlComponent component(&engine);
  component.setData(QStringLiteral("import QtQuick\nImage { source: \"%1\" }").arg(address).toUtf8(), QUrl());
  // Declared after the engine and the component, the image is destroyed before them.
  std::unique_ptr<QObject> image(component.create());
  ASSERT_NE(image, nullptr) << component.errorString().toStdString();
  // The refusal arrives through the event loop, so the status is polled, for at most 500 waits of
  // 10 ms, about 5 seconds.
  const auto status = [&] { return image->property("status").toInt(); };
  // Image.Error is 3; Image.Loading is 2.
  for (int round = 0; round < 500 && status() != 3; ++round) QTest::qWait(10);
  EXPECT_EQ(status(), 3);
  // The server notices a connection only while events are processed, so a late one gets time to
  // show up before the check.
  QTest::qWait(50);
  EXPECT_FALSE(server.hasPendingConnections());
}

}  // namespace
}  // namespace tavrin::launcher::ui
