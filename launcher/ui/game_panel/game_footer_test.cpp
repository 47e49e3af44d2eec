#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include "launcher/ui/game_panel/game_panel_model.h"
#include "launcher/ui/kit/embedded_assets.h"
#include "launcher/ui/testing/game_panel_fixture.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

using testing::PumpedExecutor;
using testing::ViewHarness;

class LanguageScope {
 public:
  explicit LanguageScope(i18n::UiLanguage language) : previous_(i18n::current_ui_language()) {
    i18n::set_current_ui_language(language);
  }
  ~LanguageScope() { i18n::set_current_ui_language(previous_); }

 private:
  i18n::UiLanguage previous_;
};

QString text_of(const ViewHarness& view, const char* name) {
  QQuickItem* item = view.find(QString::fromLatin1(name));
  return item ? item->property("text").toString() : QString("<missing %1>").arg(name);
}

QVariantMap footer_button(const GamePanelModel& model, const QString& id) {
  for (const QVariant& button : model.footer_buttons()) {
    if (button.toMap().value("id").toString() == id) return button.toMap();
  }
  return {};
}

class GameFooterView : public ::testing::Test {
 protected:
  GameFooterView() {
    testing::ensure_gui_application();
    EXPECT_TRUE(register_embedded_fonts());
  }
  ~GameFooterView() override { executor->join_all(); }

  std::unique_ptr<GamePanelModel> model_with_feed() {
    GamePanelOptions options;
    options.installation = feed.installation;
    options.executor = executor;
    options.record_event = [](const AccountedEvent&) {};
    auto model = std::make_unique<GamePanelModel>(std::move(options), nullptr);
    EXPECT_TRUE(executor->pump_until([&] { return !model->panel().run_busy(); }));
    return model;
  }

  std::unique_ptr<ViewHarness> open(GamePanelModel& model) {
    auto view = std::make_unique<ViewHarness>("game_panel/GameFooter.qml",
                                              QVariantMap{{"gamePanelModel", QVariant::fromValue(&model)}},
                                              QSize(1398, 108));
    EXPECT_TRUE(view->ok()) << view->errors().toStdString();
    view->window()->setColor(QColor("#13151C"));
    return view;
  }

  testing::ReleaseFeed feed;
  std::shared_ptr<PumpedExecutor> executor = std::make_shared<PumpedExecutor>();
};

TEST_F(GameFooterView, WithoutAFeedNothingCanBeInstalledAndSignInIsOffered) {
  LanguageScope english(i18n::UiLanguage::En);
  GamePanelModel model;
  auto view = open(model);
  EXPECT_EQ(text_of(*view, "footerTitle"), "NOT CONFIGURED");
  EXPECT_EQ(text_of(*view, "statusLine"), "Game release feed is not configured");
  EXPECT_EQ(text_of(*view, "launchLabel"), "SIGN IN");
  EXPECT_EQ(text_of(*view, "footerPercent"), "0%");
  EXPECT_FALSE(view->find("download")->isEnabled());
  EXPECT_FALSE(view->find("pause")->isVisible());
  EXPECT_FALSE(view->find("instances")->isVisible());
  view->save_grab("game-footer-unconfigured");

  std::vector<std::size_t> events;
  model.on_panel_event = [&](const GamePanelEvent& event) { events.push_back(event.value.index()); };
  EXPECT_TRUE(view->click("graphics"));
  EXPECT_TRUE(view->click("report-bug"));
  const GamePanelEvent settings{GamePanelEvent::OpenGraphicsSettings{}};
  const GamePanelEvent report{GamePanelEvent::ReportBugRequested{}};
  EXPECT_EQ(events, (std::vector{settings.value.index(), report.value.index()}));
}

TEST_F(GameFooterView, InstallFromTheFooterShowsTheDownloadAndEndsReady) {
  LanguageScope english(i18n::UiLanguage::En);
  feed.publish_packs(1, 12, 3 * 1024 * 1024);
  auto model = model_with_feed();
  auto view = open(*model);
  EXPECT_EQ(text_of(*view, "footerTitle"), "READY TO INSTALL");
  EXPECT_EQ(footer_button(*model, "download").value("caption").toString(), "Install game");

  ASSERT_TRUE(view->click("download"));
  EXPECT_EQ(text_of(*view, "statusLine"), "Contacting update server…");
  EXPECT_FALSE(view->find("download")->isEnabled());
  EXPECT_TRUE(view->find("pause")->isVisible());

  // Hold the GUI side mid-download: nothing is applied while the test does
  // not pump, so the grab shows one consistent state.
  ASSERT_TRUE(executor->pump_until([&] {
    const float fraction = model->panel().progress_fraction();
    return !model->panel().run_busy() ||
           (text_of(*view, "footerTitle") == "DOWNLOADING" && fraction > 0.3f && fraction < 0.8f);
  }));
  if (model->panel().run_busy()) {
    view->settle();
    QThread::msleep(300);  // the bar's 220 ms ease
    view->settle();
    QImage image = view->save_grab("game-footer-downloading");
    EXPECT_TRUE(text_of(*view, "statusLine").startsWith("Downloading… "))
        << text_of(*view, "statusLine").toStdString();
    QQuickItem* fill = view->find("progressFill");
    QQuickItem* track = view->find("progressTrack");
    ASSERT_TRUE(fill && track);
    EXPECT_GT(fill->width(), 0.1 * track->width());
    EXPECT_LT(fill->width(), track->width());
    EXPECT_TRUE(view->find("pause")->isEnabled());
    EXPECT_EQ(text_of(*view, "launchLabel"), "SIGN IN");
  }
  ASSERT_TRUE(executor->pump_until([&] { return !model->panel().run_busy(); }));
  view->settle();
  EXPECT_EQ(text_of(*view, "footerTitle"), "GAME READY");
  EXPECT_EQ(text_of(*view, "footerPercent"), "100%");
  EXPECT_EQ(text_of(*view, "statusLine"), "Version v1.0.0 is up to date — ready to play");
}

TEST_F(GameFooterView, LongestFrenchAndSpanishTextsFit) {
  GamePanelModel model;
  model.panel().sync_session_context(
      SessionPush{.selected_world = testing::online_world(),
                  .session = PanelSession{testing::TestAccountLink().session("s", "Ana"), nullptr},
                  .sign_in_available = true});
  for (auto language : {i18n::UiLanguage::Fr, i18n::UiLanguage::Es}) {
    LanguageScope scope(language);
    model.refresh();
    auto view = open(model);
    const QString name = language == i18n::UiLanguage::Fr ? "fr" : "es";
    view->save_grab("game-footer-" + name);
    QQuickItem* row = view->find("footerButtons");
    QQuickItem* launch = view->find("launch");
    ASSERT_TRUE(row && launch);
    EXPECT_LT(row->mapToScene(QPointF(row->width(), 0)).x(), launch->mapToScene(QPointF(0, 0)).x())
        << "the footer buttons run into the big button in " << name.toStdString();
    QQuickItem* label = view->find("launchLabel");
    EXPECT_LE(label->property("contentWidth").toDouble(), label->width());
  }
}

// The big button's label is drawn at 25 px, never shrunk: every label of
// every language fits the button's 285 px less its 14 px edges.
TEST(GameFooterLabels, EveryBigButtonLabelFitsAtItsOneSize) {
  testing::ensure_gui_application();
  QFont font(QStringLiteral("Liberation Serif"));
  font.setPixelSize(25);
  font.setWeight(QFont::Bold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
  const QFontMetricsF metrics(font);
  for (auto language : {i18n::UiLanguage::En, i18n::UiLanguage::Fr, i18n::UiLanguage::Es}) {
    LanguageScope scope(language);
    for (const char* id :
         {"main-sign-in", "main-starting", "main-running", "main-apply-update", "main-enter-world"}) {
      const QString label = QString::fromStdString(i18n::translate(id));
      EXPECT_LE(metrics.horizontalAdvance(label), 285 - 28) << label.toStdString();
    }
  }
}

}  // namespace
}  // namespace tavrin::launcher::ui
