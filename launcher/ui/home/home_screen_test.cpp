#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <set>

#include "launcher/i18n/ui_language_testing.h"
#include "launcher/ui/game_panel/game_panel_model.h"
#include "launcher/ui/home/home_wiring.h"
#include "launcher/ui/home/launcher_model.h"
#include "launcher/ui/kit/design_canvas.h"
#include "launcher/ui/shell/ui_actions.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

using core::patch::Availability;
using i18n::LocalizedText;

// A home screen with something in every region.
void fill(LauncherModel& model, bool signed_in, core::Scene scene = core::Scene::Dusk) {
  model.update([&](LauncherState& state) {
    state.preferences.scene = scene;
    state.preferences.selected_server = "eu1";
    state.sign_in_configured = true;
    state.news_configured = true;
    state.servers_configured = true;
    state.worlds = {{"eu1", "EU-1", Availability::Online, std::nullopt},
                    {"na1", "NA-1", Availability::Maintenance, std::nullopt},
                    {"ap1", "AP-1", Availability::Unknown, std::nullopt}};
    state.worlds_status = LocalizedText("servers-status-reported");
    state.news = {
        {"Winter festival begins in the old capital", "Lanterns, duels and a new mount until the first thaw.",
         "Events", "https://tavrin.test/news/winter", "qrc:/images/backgrounds/moonlit.png"},
        {"Patch 1.4.2 notes", "Balance changes for the monk and fixes to the eastern caravans.", "Updates",
         "https://tavrin.test/news/1-4-2", "qrc:/images/servers/eu-1.png"},
        {"Guild halls open", "Found a hall, hang your banners and invite your friends.", "Community",
         "https://tavrin.test/news/halls", std::nullopt},
    };
    state.news_status = LocalizedText("news-status-latest");
    state.game.game_release_configured = true;
    state.game.installed_version = "1.4.2";
    state.game.main_action = signed_in ? HomeMainAction::EnterWorld : HomeMainAction::SignIn;
    state.issuer = *core::parse_url("https://id.tavrin.test/");
    if (signed_in) {
      state.session = AccountSessionView{"7d1c9a", "Aria Vell"};
      state.saved_accounts = {{"7d1c9a", "Aria Vell", 20}, {"b3e0f2", "Bren Ostar", 10}};
      state.profile.email = "a***@tavrin.test";
      state.profile.flags = {"staff", "vip_plus", "early_believer"};
      state.account_flags.account.set(static_cast<std::size_t>(AccountFlag::ClosedBetaAccess));
      state.launcher_update = {LauncherUpdateView::Kind::Available, "2026.10.27"};
    }
  });
}

void show_message(LauncherModel& model, const char* id) {
  model.update([&](LauncherState& state) { state.status_message = LocalizedText(id); });
}

// The scene's design box, where the canvas puts it in the window.
QRectF on_screen(QQuickItem* item) {
  return QRectF(item->mapToScene(QPointF(0, 0)), item->mapToScene(QPointF(item->width(), item->height())));
}

// The box of the pixels in which two grabs differ inside `within`; empty
// when they are the same there.
QRect changed_box(const QImage& before, const QImage& after, QRect within) {
  QRect box;
  for (int y = within.top(); y <= within.bottom(); ++y) {
    for (int x = within.left(); x <= within.right(); ++x) {
      if (before.pixel(x, y) != after.pixel(x, y)) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

class HomeScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensure_gui_application(); }

  std::unique_ptr<testing::ViewHarness> open(QSize size = {1440, 810}) {
    auto view =
        std::make_unique<testing::ViewHarness>("Main.qml",
                                               QVariantMap{{"launcherModel", QVariant::fromValue(&launcher_)},
                                                           {"gamePanelModel", QVariant::fromValue(&panel_)},
                                                           {"uiActions", QVariant::fromValue(&actions_)}},
                                               size);
    if (view->ok()) {
      view->window()->show();
      view->window()->requestActivate();
      EXPECT_TRUE(QTest::qWaitForWindowActive(view->window()));
      view->settle();
      // The scene and the character load in the background; grabs compared
      // with each other need them in.
      for (const char* picture : {"scene", "character"}) {
        EXPECT_TRUE(view->wait_until([&] { return view->find(picture)->property("status").toInt() != 2; }))
            << picture << " still loading";  // 2: Image.Loading
      }
    }
    return view;
  }

  // The named row of a popup, once it shows and stands at the same place
  // on two looks in a row: the popup has laid itself out and a click lands
  // on the row.
  static bool placed(testing::ViewHarness& view, const char* name) {
    std::optional<QPointF> last;
    return view.wait_until([&] {
      QQuickItem* row = view.find(name);
      if (row == nullptr || !row->isVisible() || row->window() == nullptr) return false;
      const QPointF here = row->mapToScene(QPointF(0, 0));
      const bool still = last == here;
      last = here;
      return still;
    });
  }

  LauncherModel launcher_;
  GamePanelModel panel_;
  UiActions actions_;
  i18n::ScopedUiLanguage english_{i18n::UiLanguage::En};
};

TEST_F(HomeScreenTest, EveryRegionIsFoundByItsId) {
  fill(launcher_, false);
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  for (const char* id : {"header",
                         "header-title",
                         "logo",
                         "window-buttons",
                         "settings",
                         "minimize",
                         "maximize",
                         "close",
                         "scene",
                         "character",
                         "hero",
                         "news-panel",
                         "feature",
                         "article-0",
                         "article-1",
                         "notes",
                         "refresh",
                         "account-panel",
                         "avatar",
                         "sign-in",
                         "sign-in-device",
                         "worlds-panel",
                         "server-cards",
                         "eu1",
                         "na1",
                         "ap1",
                         "footer",
                         "gameFooter",
                         "decorative-frame"}) {
    EXPECT_NE(view->find(id), nullptr) << id;
  }
  // Signed out: no online dot, no beta line, no message bar.
  EXPECT_FALSE(view->find("online-dot")->isVisible());
  EXPECT_FALSE(view->find("beta-line")->isVisible());
  EXPECT_FALSE(view->find("message-bar")->isVisible());
  EXPECT_EQ(view->find("sign-out"), nullptr);
}

TEST_F(HomeScreenTest, ClicksReachTheModel) {
  fill(launcher_, false);
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  QSignalSpy sign_in(&launcher_, &LauncherModel::browserSignInRequested);
  QSignalSpy device(&launcher_, &LauncherModel::deviceSignInRequested);
  QSignalSpy refresh(&launcher_, &LauncherModel::refreshFeedsRequested);
  QSignalSpy notes(&launcher_, &LauncherModel::patchNotesRequested);
  QSignalSpy world(&launcher_, &LauncherModel::worldSelected);
  QSignalSpy link(&launcher_, &LauncherModel::openLinkRequested);
  QSignalSpy settings(&launcher_, &LauncherModel::openSettingsRequested);

  EXPECT_TRUE(view->click("sign-in"));
  EXPECT_TRUE(view->click("sign-in-device"));
  EXPECT_TRUE(view->click("refresh"));
  EXPECT_TRUE(view->click("notes"));
  EXPECT_TRUE(view->click("na1"));
  EXPECT_TRUE(view->click("article-1"));
  EXPECT_TRUE(view->click("settings"));
  EXPECT_EQ(sign_in.count(), 1);
  EXPECT_EQ(device.count(), 1);
  EXPECT_EQ(refresh.count(), 1);
  EXPECT_EQ(notes.count(), 1);
  ASSERT_EQ(world.count(), 1);
  EXPECT_EQ(world[0][0].toString(), "na1");
  ASSERT_EQ(link.count(), 1);
  EXPECT_EQ(link[0][0].toString(), "https://tavrin.test/news/halls");
  EXPECT_EQ(settings.count(), 1);

  // Disabled controls are drawn and ignore clicks.
  launcher_.update([](LauncherState& state) {
    state.feeds_busy = true;
    state.game.installed_version.reset();
    state.save_in_flight = true;
  });
  view->settle();
  view->click("refresh");
  view->click("notes");
  view->click("eu1");
  EXPECT_EQ(refresh.count(), 1);
  EXPECT_EQ(notes.count(), 1);
  EXPECT_EQ(world.count(), 1);
}

// The texts drawn inside `item`.
QStringList texts_in(QQuickItem* item) {
  QStringList texts;
  if (const QVariant text = item->property("text"); text.isValid()) texts << text.toString();
  for (QQuickItem* child : item->childItems()) texts << texts_in(child);
  return texts;
}

TEST_F(HomeScreenTest, TheNewsButtonsShowTheirTooltipsOnHover) {
  fill(launcher_, false);
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  for (const auto& [id, tip] :
       {std::pair{"notes", "Patch notes"}, std::pair{"refresh", "Latest from Tavrin"}}) {
    SCOPED_TRACE(id);
    QQuickItem* button = view->find(id);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    // Off the button first, so the move onto it is a hover's start.
    QTest::mouseMove(view->window(), QPoint(5, 5));
    QTest::qWait(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return testing::visible_popup(view->window()) == nullptr; }, 5000));
    QTest::mouseMove(view->window(),
                     button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    QQuickItem* popup = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (popup = testing::visible_popup(view->window())) != nullptr; }, 5000))
        << "no tooltip after a hover; hovered " << button->property("hovered").toBool();
    EXPECT_TRUE(texts_in(popup).contains(QString::fromUtf8(tip)))
        << texts_in(popup).join(" | ").toStdString();
  }
}

// The notice of an unfinished self-update that could not be rolled back,
// with a long reason: one line, cut with an ellipsis where it would reach
// the logo. What it draws (the grab with it against the grab without)
// starts right of the logo and is one line high.
TEST_F(HomeScreenTest, ALongUpdateNoticeIsOneLineClearOfTheLogo) {
  fill(launcher_, true);
  launcher_.update([](LauncherState& state) { state.launcher_update = {}; });
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  const QImage without = view->grab();
  launcher_.update([](LauncherState& state) {
    state.launcher_update = {.kind = LauncherUpdateView::Kind::Notice,
                             .notice = LocalizedText("update-rollback-failed")
                                           .with_str_arg("reason",
                                                         "tavrin-launcher.old could not be renamed "
                                                         "to tavrin-launcher: the file is in use by "
                                                         "another program (os error 32)")};
  });
  view->settle();
  const QImage with = view->save_grab("home-long-update-notice");
  QQuickItem* logo = view->find("logo");
  QQuickItem* text = view->find("update-notice-text");
  QQuickItem* box = view->find("update-notice");
  ASSERT_TRUE(logo != nullptr && text != nullptr && box != nullptr);
  ASSERT_TRUE(text->isVisible());
  EXPECT_EQ(text->property("lineCount").toInt(), 1);
  EXPECT_TRUE(text->property("truncated").toBool());

  const QRectF logo_box = on_screen(logo);
  const QRectF notice_box = on_screen(box);
  const QRect drawn = changed_box(without, with, on_screen(view->find("header")).toRect());
  ASSERT_FALSE(drawn.isEmpty());
  EXPECT_GE(drawn.left(), logo_box.right()) << "over the logo";
  EXPECT_LE(drawn.right(), notice_box.right());
  EXPECT_GE(drawn.top(), notice_box.top());
  EXPECT_LE(drawn.bottom(), notice_box.bottom());
  EXPECT_LE(drawn.height(), 14) << "more than one line of 10-unit text";
}

TEST_F(HomeScreenTest, KeysByContext) {
  connect_ui_actions(actions_, launcher_);
  fill(launcher_, false);
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  QSignalSpy play(&launcher_, &LauncherModel::playRequested);
  QSignalSpy dismiss(&launcher_, &LauncherModel::dismissRequested);
  QSignalSpy check(&launcher_, &LauncherModel::checkForUpdatesRequested);
  QSignalSpy settings(&launcher_, &LauncherModel::openSettingsRequested);

  // The home screen holds the focus from its first render.
  QTest::keyClick(view->window(), Qt::Key_Return);
  QTest::keyClick(view->window(), Qt::Key_F5);
  QTest::keyClick(view->window(), Qt::Key_R, Qt::ControlModifier);
  QTest::keyClick(view->window(), Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(play.count(), 1);
  EXPECT_EQ(check.count(), 2);
  EXPECT_EQ(settings.count(), 1);

  show_message(launcher_, "action-game-not-installed");
  view->settle();
  EXPECT_TRUE(view->find("message-bar")->isVisible());
  QTest::keyClick(view->window(), Qt::Key_Escape);
  EXPECT_EQ(dismiss.count(), 1);

  // Another window of the launcher: Enter and Escape do nothing to the home
  // screen there, F5 still checks.
  QQuickWindow dialog;
  dialog.resize(300, 200);
  dialog.show();
  dialog.requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QTest::keyClick(&dialog, Qt::Key_Return);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  QTest::keyClick(&dialog, Qt::Key_F5);
  EXPECT_EQ(play.count(), 1);
  EXPECT_EQ(check.count(), 3);
  EXPECT_EQ(dismiss.count(), 1);
}

TEST_F(HomeScreenTest, MessageBarDismissButtonAndSignInPlacement) {
  fill(launcher_, false);
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  QSignalSpy dismiss(&launcher_, &LauncherModel::dismissRequested);

  show_message(launcher_, "action-game-not-installed");
  view->settle();
  EXPECT_TRUE(view->click("dismiss-status"));
  EXPECT_EQ(dismiss.count(), 1);

  // During a sign-in the message shows in the account panel, not the bar.
  launcher_.update([](LauncherState& state) { state.sign_in = SignInTaskView{true}; });
  show_message(launcher_, "sign-in-browser-wait");
  view->settle();
  EXPECT_FALSE(view->find("message-bar")->isVisible());
  QQuickItem* status = view->find("account-status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->property("text").toString(), "Finish signing in in your browser");
  QSignalSpy cancel(&launcher_, &LauncherModel::cancelSignInRequested);
  EXPECT_TRUE(view->click("sign-in-cancel"));
  EXPECT_EQ(cancel.count(), 1);
}

// Every item under `object` that draws text (Text, TextEdit) whose text
// contains `words`, visible or not: the items of the visual tree, the
// objects that hang off them (a tooltip, a menu, a popup) and their content,
// which lies outside the window's tree while they are closed.
void collect_texts_showing(QObject* object, const QString& words, std::set<QObject*>& seen,
                           std::vector<QQuickItem*>& out) {
  if (object == nullptr || !seen.insert(object).second) return;
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item != nullptr && (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) &&
      item->property("text").toString().contains(words)) {
    out.push_back(item);
  }
  if (item != nullptr) {
    for (QQuickItem* child : item->childItems()) collect_texts_showing(child, words, seen, out);
  }
  for (QObject* child : object->children()) collect_texts_showing(child, words, seen, out);
  collect_texts_showing(object->property("contentItem").value<QQuickItem*>(), words, seen, out);
}

// Whether the text item draws its words as the characters they are: it
// needs the room that a twin taking them as plain text needs with the same
// font. Markup read as such would drop its tags and need less.
bool drawn_as_characters(QQmlEngine& engine, QQuickItem* text) {
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nText { textFormat: Text.PlainText }", QUrl());
  std::unique_ptr<QObject> twin(component.create());
  if (!twin) return false;
  twin->setProperty("font", text->property("font"));
  twin->setProperty("text", text->property("text"));
  return qAbs(twin->property("implicitWidth").toReal() - text->implicitWidth()) < 0.5;
}

// A service's error, an account's name and a feed's words are drawn as the
// characters they are, never read as markup, wherever they are drawn:
// tooltips and closed popups included. The world's name asks for a picture
// too; taken as rich text it would be fetched.
TEST_F(HomeScreenTest, OutsideWordsHoldingMarkupAreShownAsTheirCharacters) {
  const std::string markup = R"(<b>EU</b><img src="https://127.0.0.1:1/x">)";
  fill(launcher_, true);
  launcher_.update([&](LauncherState& state) {
    state.status_message = LocalizedText("error-auth-rejected").with_str_arg("reason", markup);
    state.launcher_update = {LauncherUpdateView::Kind::Notice, "", 0.0,
                             LocalizedText("error-other").with_str_arg("detail", markup)};
    state.session->display_name = markup;
    state.saved_accounts[1].name = markup;
    state.worlds[0].name = markup;
    state.news[0].title = markup;
    state.news[1].summary = markup;
    state.news_status = LocalizedText("error-other").with_str_arg("detail", markup);
  });
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  std::set<QObject*> seen;
  std::vector<QQuickItem*> shown;
  collect_texts_showing(view->window(), QString::fromStdString(markup), seen, shown);
  std::vector<std::string> names;
  for (QQuickItem* text : shown) {
    names.push_back(text->objectName().toStdString());
    EXPECT_TRUE(drawn_as_characters(view->engine(), text)) << "drawn as markup: " << names.back();
  }
  // The message bar with the sign-in's error, the header's error notice, the
  // account's name, the world's name and its tooltip, the refresh button's
  // tooltip with the news status, among the rest.
  for (const char* name : {"message-text", "update-notice-text", "account-name", "world-name",
                           "world-tooltip-text", "refresh-tooltip-text"}) {
    EXPECT_EQ(std::ranges::count(names, name), 1) << name;
  }
  EXPECT_GE(names.size(), 9u) << "the featured title, a row's summary, the saved account";
}

TEST_F(HomeScreenTest, HeaderPressesAndAccessibleNames) {
  fill(launcher_, true);
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  EXPECT_EQ(view->find("settings")->property("label").toString(), "Settings");
  EXPECT_EQ(view->find("close")->property("label").toString(), "Close");
  EXPECT_EQ(view->find("accounts")->property("accessibleName").toString(), "Switch or add account");

  // A double press on the strip maximizes; a press on a button does not.
  QQuickItem* strip = view->find("header-strip");
  ASSERT_NE(strip, nullptr);
  QPoint point = strip->mapToScene(QPointF(300, 50)).toPoint();
  QTest::mouseDClick(view->window(), Qt::LeftButton, Qt::NoModifier, point);
  view->settle();
  EXPECT_EQ(view->window()->visibility(), QWindow::Maximized);
}

TEST_F(HomeScreenTest, ThirdWorldCardScrollsIntoTheRow) {
  fill(launcher_, false);
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  QQuickItem* row = view->find("server-cards");
  QQuickItem* third = view->find("ap1");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_DOUBLE_EQ(third->x(), 280.0);  // 128 + 12 + 128 + 12
  EXPECT_GT(row->property("contentWidth").toDouble(), row->width());
}

// The badge pills, drawn against the panel without them: each line of the
// wrapping row is centred on the row's box (28 + 270 / 2 units into the
// panel), the first line and, when they wrap, the second.
TEST_F(HomeScreenTest, EachLineOfTheBadgeRowIsCentred) {
  fill(launcher_, true);
  launcher_.update([](LauncherState& state) { state.profile.flags.clear(); });
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  const QImage bare = view->grab();
  const QRect row = on_screen(view->find("badges")).toRect();
  const double centre = 1082 + 28 + 135;
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{"vip_plus", "staff"},
        std::vector<std::string>{"vip_max", "staff", "dev", "early_believer", "beta_program", "moderator",
                                 "tester"}}) {
    launcher_.update([&](LauncherState& state) { state.profile.flags = flags; });
    view->settle();
    const QImage badges = view->save_grab(QString("home-badges-%1").arg(flags.size()));
    const QVariantList pills = view->find("badges")->property("pills").toList();
    ASSERT_EQ(pills.size(), static_cast<qsizetype>(flags.size()));
    const bool wraps = pills.back().toMap().value("y").toDouble() > 0;
    EXPECT_EQ(wraps, flags.size() > 2) << "the long list fills more than one line";
    for (int line = 0; line < (wraps ? 2 : 1); ++line) {
      const QRect band(row.left(), row.top() + line * 17, row.width(), 14);
      const QRect drawn = changed_box(bare, badges, band);
      ASSERT_FALSE(drawn.isEmpty()) << "line " << line;
      EXPECT_NEAR((drawn.left() + drawn.right() + 1) / 2.0, centre, 1.0) << "line " << line;
    }
  }
}

// A world's name wider than its card: centred and clipped to the card's
// 128 units, no ellipsis. Against the card without a name, it draws
// nothing outside the card and cuts through letters at both edges.
TEST_F(HomeScreenTest, ALongWorldNameIsClippedToItsCard) {
  fill(launcher_, false);
  launcher_.update([](LauncherState& state) { state.worlds[0].name = ""; });
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  const QImage nameless = view->grab();
  launcher_.update([](LauncherState& state) { state.worlds[0].name = "HHHHHHHHHHHHHHHH"; });
  view->settle();
  const QImage named = view->save_grab("home-long-world-name");
  QQuickItem* name = nullptr;
  for (QQuickItem* item : view->find("eu1")->findChildren<QQuickItem*>("world-name")) name = item;
  ASSERT_NE(name, nullptr);
  EXPECT_FALSE(name->property("truncated").toBool());
  const QRect line = on_screen(name).toRect();
  const QRect card = on_screen(view->find("eu1")).toRect();
  const QRect drawn = changed_box(nameless, named, line.adjusted(-20, 0, 20, 0));
  ASSERT_FALSE(drawn.isEmpty());
  EXPECT_GE(drawn.left(), card.left());
  EXPECT_LE(drawn.right(), card.right());
  // At the capitals' middle (their crossbars), letters reach both edges.
  const QRect middle = changed_box(nameless, named, QRect(card.left(), drawn.center().y(), card.width(), 1));
  EXPECT_LE(middle.left(), card.left() + 4);
  EXPECT_GE(middle.right(), card.right() - 4) << "the name ends before the card's edge (an ellipsis?)";
}

// The copy row's icon is a picture of the kit, drawn whatever fonts the
// system has: loaded, and covering a good part of its slot.
TEST_F(HomeScreenTest, TheCopyRowDrawsItsIcon) {
  fill(launcher_, true);
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  ASSERT_TRUE(view->click("account-email", Qt::RightButton));
  QQuickItem* icon = nullptr;
  ASSERT_TRUE(view->wait_until([&] {
    QQuickItem* row = view->find("menu:copy-user-id");
    if (row == nullptr || !row->isVisible()) return false;
    icon = row->findChild<QQuickItem*>("menu-row-icon");
    return icon != nullptr && icon->property("status").toInt() == 1;  // Image.Ready
  }));
  const QImage image = view->save_grab("home-copy-menu");
  const QRect slot = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height())).toRect();
  const QColor background = image.pixelColor(slot.left() - 4, slot.center().y());
  int drawn = 0;
  for (int y = slot.top(); y <= slot.bottom(); ++y) {
    for (int x = slot.left(); x <= slot.right(); ++x) drawn += image.pixelColor(x, y) != background;
  }
  EXPECT_GT(drawn, slot.width() * slot.height() / 4) << "an empty or outlined slot";
}

TEST_F(HomeScreenTest, TheAccountsLabelAndItsChevronAreFourApart) {
  fill(launcher_, true);
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  QQuickItem* chevron = view->find("accounts-chevron");
  ASSERT_NE(chevron, nullptr);
  QQuickItem* label = nullptr;
  for (QQuickItem* item : chevron->parentItem()->childItems()) {
    if (item->inherits("QQuickText")) label = item;
  }
  ASSERT_NE(label, nullptr);
  EXPECT_DOUBLE_EQ(chevron->x() - (label->x() + label->width()), 4.0);
  EXPECT_DOUBLE_EQ(chevron->height(), 12.0);
}

// In the smallest window, the right-click menu and its accounts submenu
// opened at the far right stay inside the decorative frame.
TEST_F(HomeScreenTest, TheMenusStayInsideTheFrameOfTheSmallestWindow) {
  fill(launcher_, true);
  auto view = open({1024, 576});
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  const Box area = framed_canvas_area(1024, 576);
  const QRectF inside(area.left, area.top, area.width, area.height);
  QTest::mouseClick(view->window(), Qt::RightButton, Qt::NoModifier, QPoint(1020, 560));
  QObject* menu = nullptr;
  ASSERT_TRUE(view->wait_until([&] {
    menu = view->window()->findChild<QObject*>("context-menu");
    return menu != nullptr && menu->property("opened").toBool();
  }));
  ASSERT_TRUE(placed(*view, "menu-submenu"));
  ASSERT_TRUE(view->click("menu-submenu"));
  QObject* submenu = nullptr;
  ASSERT_TRUE(view->wait_until([&] {
    submenu = view->window()->findChild<QObject*>("accounts-submenu");
    return submenu != nullptr && submenu->property("opened").toBool();
  }));
  view->save_grab("home-menus-small-window");
  for (QObject* popup : {menu, submenu}) {
    const QRectF box(popup->property("x").toReal(), popup->property("y").toReal(),
                     popup->property("width").toReal(), popup->property("height").toReal());
    EXPECT_TRUE(inside.contains(box)) << popup->objectName().toStdString() << " at " << box.x() << ", "
                                      << box.y() << " " << box.width() << " x " << box.height();
  }
}

// A world's tooltip, however long its words, stays inside the window's
// decorative frame like the menus do, wrapping where it must.
TEST_F(HomeScreenTest, ALongWorldTooltipStaysInsideTheFrameOfTheSmallestWindow) {
  fill(launcher_, true);
  launcher_.update([&](LauncherState& state) {
    state.worlds[1].name = "The Proving Grounds of the Far Western Marches, open to every guild";
  });
  auto view = open({1024, 576});
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  QQuickItem* card = view->find("na1");
  ASSERT_NE(card, nullptr);
  QTest::mouseMove(view->window(), card->mapToScene(QPointF(card->width() / 2, 20)).toPoint());
  QQuickItem* tip = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (tip = testing::visible_popup(view->window())) != nullptr; }, 5000));
  // Its place settles once the wrapped text is laid out.
  QTest::qWait(50);
  view->save_grab("home-world-tooltip-small-window");
  const Box area = framed_canvas_area(1024, 576);
  const QRectF inside(area.left, area.top, area.width, area.height);
  const QRectF box(tip->mapToScene(QPointF(0, 0)), QSizeF(tip->width(), tip->height()));
  EXPECT_TRUE(inside.contains(box)) << "at " << box.x() << ", " << box.y() << " " << box.width() << " x "
                                    << box.height();
}

// In the right-click menu and its accounts submenu every label starts in
// one column: "Accounts" lines up with the rows that have a picture, the
// checked account with "Add account…" under it.
TEST_F(HomeScreenTest, TheMenuLabelsStartInOneColumn) {
  fill(launcher_, true);
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  ASSERT_TRUE(view->click("hero", Qt::RightButton));
  ASSERT_TRUE(placed(*view, "menu-submenu"));
  ASSERT_TRUE(view->click("menu-submenu"));
  ASSERT_TRUE(placed(*view, "menu:account-add"));
  view->save_grab("home-menu-columns");
  const auto label_x = [&](const char* row) {
    QQuickItem* item = view->find(row);
    QQuickItem* label = item != nullptr ? item->findChild<QQuickItem*>("menu-row-label") : nullptr;
    return label != nullptr ? label->mapToScene(QPointF(0, 0)).x() : -1.0;
  };
  const double menu_column = label_x("menu:action:play");
  ASSERT_GT(menu_column, 0);
  for (const char* row : {"menu:action:check", "menu-submenu", "menu:action:settings"}) {
    EXPECT_DOUBLE_EQ(label_x(row), menu_column) << row;
  }
  const double submenu_column = label_x("menu:account-add");
  ASSERT_GT(submenu_column, 0);
  for (const char* row :
       {"menu:account-switch:7d1c9a", "menu:account-switch:b3e0f2", "menu:account-sign-out"}) {
    EXPECT_DOUBLE_EQ(label_x(row), submenu_column) << row;
  }
}

TEST_F(HomeScreenTest, RightPressOnTheEmailGivesTheCopyMenuOnce) {
  fill(launcher_, true);
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();
  QSignalSpy chosen(&launcher_, &LauncherModel::menuItemChosen);
  // A row counts once its popup shows it; a closed popup hides its rows.
  const auto shown = [&](const char* name) {
    QQuickItem* row = view->find(name);
    return row != nullptr && row->isVisible() && row->window() != nullptr;
  };
  EXPECT_TRUE(view->click("account-email", Qt::RightButton));
  ASSERT_TRUE(placed(*view, "menu:copy-user-id"));
  EXPECT_FALSE(shown("menu:action:play"));
  EXPECT_TRUE(view->click("menu:copy-user-id"));
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen[0][0].toString(), "copy-user-id");
  ASSERT_TRUE(view->wait_until([&] { return !shown("menu:copy-user-id"); }));

  // The next right press elsewhere gives the whole menu, without the copy row.
  EXPECT_TRUE(view->click("hero", Qt::RightButton));
  ASSERT_TRUE(placed(*view, "menu:action:check"));
  EXPECT_TRUE(shown("menu:action:play"));
  EXPECT_FALSE(shown("menu:copy-user-id"));
  EXPECT_TRUE(view->click("menu:action:check"));
  ASSERT_EQ(chosen.count(), 2);
  EXPECT_EQ(chosen[1][0].toString(), "action:check");
}

TEST_F(HomeScreenTest, DialogFrameOfSecondaryWindows) {
  testing::ViewHarness view("kit/DialogFrame.qml", {{"title", "Patch notes"}, {"maximizeAllowed", false}},
                            {680, 560});
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  view.window()->show();
  view.window()->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.window()));
  view.settle();
  // The title in capitals, one cell per letter; no maximize button here.
  QQuickItem* title = view.find("window-title");
  ASSERT_NE(title, nullptr);
  QStringList cells;
  for (QQuickItem* cell : title->childItems()) {
    if (cell->property("text").isValid()) cells << cell->property("text").toString();
  }
  EXPECT_EQ(cells.join(""), QString("PATCH") + QChar(0xA0) + "NOTES");
  EXPECT_FALSE(view.find("maximize")->isVisible());
  EXPECT_TRUE(view.find("close")->isVisible());
  QQuickItem* body = view.find("dialog-body");
  EXPECT_DOUBLE_EQ(body->y(), 35.0);  // under the 34-high header and the frame line
  // Escape is the window's (the report, device sign-in and settings windows
  // close on it), not the frame's.
}

TEST_F(HomeScreenTest, BoxesOnTheGrabAtTwoSizes) {
  fill(launcher_, true);
  show_message(launcher_, "action-game-not-installed");
  auto view = open();
  ASSERT_TRUE(view->ok()) << view->errors().toStdString();

  struct Size {
    int w, h;
    double scale, x, y;
  };
  for (Size size : {Size{1440, 810, 1.0, 0, 0}, Size{1920, 1200, 1920.0 / 1440, 0, (1200 - 1080) / 2.0}}) {
    SCOPED_TRACE(size.w);
    view->resize(size.w, size.h);
    view->settle();
    QImage image = view->grab();
    ASSERT_EQ(image.size(), QSize(size.w, size.h));
    auto at = [&](double x, double y) { return QPointF(size.x + x * size.scale, size.y + y * size.scale); };

    // Regions sit at their design boxes times the scale.
    struct Region {
      const char* id;
      QRectF box;
    };
    for (Region region :
         {Region{"account-panel", {1082, 159, 326, 194}}, Region{"worlds-panel", {1082, 370, 326, 298}},
          Region{"news-panel", {479, 159, 586, 509}}, Region{"message-bar", {508, 608.1, 528, 32}},
          Region{"footer", {21, 684, 1398, 108}}, Region{"header", {16, 13, 1408, 111}}}) {
      SCOPED_TRACE(region.id);
      QRectF actual = on_screen(view->find(region.id));
      EXPECT_NEAR(actual.left(), at(region.box.left(), 0).x(), 0.01);
      EXPECT_NEAR(actual.top(), at(0, region.box.top()).y(), 0.01);
      EXPECT_NEAR(actual.width(), region.box.width() * size.scale, 0.01);
      EXPECT_NEAR(actual.height(), region.box.height() * size.scale, 0.01);
    }

    // The letterbox above a wide canvas, the header's dark strip, the
    // account frame's ornament.
    if (size.y > 0) {
      EXPECT_EQ(image.pixelColor(size.w / 2, 10), QColor(0x09, 0x0C, 0x10));
    }
    QColor header = image.pixelColor(at(400, 90).toPoint());
    EXPECT_LT(header.lightness(), 40);
    QColor frame = image.pixelColor(at(1082 + 8, 159 + 97).toPoint());
    QColor inside = image.pixelColor(at(1082 + 40, 159 + 100).toPoint());
    EXPECT_NE(frame, inside);
    view->save_grab(QString("home-boxes-%1x%2").arg(size.w).arg(size.h));
  }
}

// The pictures of docs/screens (see docs/screens.md): each scene signed in
// and out, and the longest translations. Checks only that each one renders.
TEST_F(HomeScreenTest, ScreensForTheDocs) {
  struct Shot {
    const char* name;
    core::Scene scene;
    bool signed_in;
    i18n::UiLanguage language;
    const char* message;
  };
  const Shot shots[] = {
      {"home-dusk-signed-out", core::Scene::Dusk, false, i18n::UiLanguage::En, nullptr},
      {"home-dusk-signed-in", core::Scene::Dusk, true, i18n::UiLanguage::En, "action-sign-out-blocked"},
      {"home-moonlit-signed-out", core::Scene::Moonlit, false, i18n::UiLanguage::En, nullptr},
      {"home-moonlit-signed-in", core::Scene::Moonlit, true, i18n::UiLanguage::En, nullptr},
      {"home-moonlit-signed-in-fr", core::Scene::Moonlit, true, i18n::UiLanguage::Fr,
       "action-sign-out-blocked"},
      {"home-dusk-signed-out-es", core::Scene::Dusk, false, i18n::UiLanguage::Es,
       "action-game-not-installed"},
  };
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    i18n::set_current_ui_language(shot.language);
    LauncherModel launcher;
    GamePanelModel panel;
    UiActions actions;
    fill(launcher, shot.signed_in, shot.scene);
    if (shot.message != nullptr) show_message(launcher, shot.message);
    testing::ViewHarness view("Main.qml", {{"launcherModel", QVariant::fromValue(&launcher)},
                                           {"gamePanelModel", QVariant::fromValue(&panel)},
                                           {"uiActions", QVariant::fromValue(&actions)}});
    ASSERT_TRUE(view.ok()) << view.errors().toStdString();
    view.window()->show();
    view.settle();
    // The scene loads in the background and the message fades in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.find("scene")->property("status").toInt() == 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.find("character")->property("status").toInt() == 1; }));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shot.message == nullptr || view.find("message-bar")->opacity() == 1.0; }));
    QImage image = view.save_grab(shot.name);
    EXPECT_EQ(image.size(), QSize(1440, 810));
  }

  // The two popups, signed in: the accounts button's and the right-click menu
  // with its accounts submenu.
  i18n::set_current_ui_language(i18n::UiLanguage::En);
  fill(launcher_, true);
  launcher_.update([](LauncherState& state) { state.running_games["b3e0f2"] = 1; });
  auto opened = open();
  testing::ViewHarness& view = *opened;
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.find("scene")->property("status").toInt() == 1; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.find("character")->property("status").toInt() == 1; }));
  ASSERT_TRUE(view.click("accounts"));
  view.settle();
  ASSERT_NE(view.find("account-row-b3e0f2"), nullptr);
  view.save_grab("home-accounts-popup");
  QTest::keyClick(view.window(), Qt::Key_Escape);
  view.settle();
  QTest::mouseClick(view.window(), Qt::RightButton, Qt::NoModifier, QPoint(700, 300));
  view.settle();
  ASSERT_NE(view.find("menu-submenu"), nullptr);
  ASSERT_TRUE(view.click("menu-submenu"));
  view.settle();
  view.save_grab("home-context-menu");
}

}  // namespace
}  // namespace tavrin::launcher::ui
