/*
 * Drives the footer's QML view over a GamePanelModel and checks its texts, enabled states, layout
 * and drawn progress bar. Clicks reach the panel through the view, while the results of background
 * work arrive only when a test pumps the executor, so a test can hold the panel in one state and
 * look at it. Texts are compared in a language the test sets for its own scope. The bar's ease
 * runs on a stepped clock where its exact position matters.
 */
#include <gtest/gtest.h>

#include <QAnimationDriver>
#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <cmath>

#include "launcher/ui/game_panel/game_panel_model.h"
#include "launcher/ui/kit/embedded_assets.h"
#include "launcher/ui/testing/game_panel_fixture.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

using testing::PumpedExecutor;
using testing::ViewHarness;

// The interface language is shared by the whole process, so the scope puts the previous one back;
// without that a later test would compare its texts in the wrong language.
class LanguageScope {
 public:
  explicit LanguageScope(i18n::UiLanguage language) : previous_(i18n::current_ui_language()) {
    i18n::set_current_ui_language(language);
  }
  ~LanguageScope() { i18n::set_current_ui_language(previous_); }

 private:
  i18n::UiLanguage previous_;
};

// A missing item gives a text that names it, so the comparison fails with a readable message
// instead of a null dereference.
QString text_of(const ViewHarness& view, const char* name) {
  QQuickItem* item = view.find(QString::fromLatin1(name));
  return item ? item->property("text").toString() : QString("<missing %1>").arg(name);
}

// An id that is not among the buttons gives an empty map, whose caption then reads as an empty
// string and fails the comparison.
QVariantMap footer_button(const GamePanelModel& model, const QString& id) {
  for (const QVariant& button : model.footer_buttons()) {
    if (button.toMap().value("id").toString() == id) return button.toMap();
  }
  return {};
}

// The GUI thread's animation clock, moved only by the test, so an ease is
// looked at a given time into it. Its time starts again at 0 whenever
// animations start after none ran, as the animation timer's own does.
class SteppedAnimationClock final : public QAnimationDriver {
 public:
  SteppedAnimationClock() { install(); }
  ~SteppedAnimationClock() override { uninstall(); }
  // The time moves before advance(), because advance() brings the running animations to what
  // elapsed() reports at that moment.
  void step(std::chrono::milliseconds by) {
    now_ += by.count();
    advance();
  }
  qint64 elapsed() const override { return now_; }

 protected:
  void start() override {
    now_ = 0;
    QAnimationDriver::start();
  }

 private:
  qint64 now_ = 0;
};

// How far the bar's fill reaches, on a grab: the columns of the track's
// middle row drawn brighter than the empty track.
double drawn_fill_width(ViewHarness& view) {
  QQuickItem* track = view.find("progressTrack");
  const QImage image = view.grab();
  const QPointF left = track->mapToScene(QPointF(6, track->height() / 2));
  const QColor empty = image.pixelColor(track->mapToScene(QPointF(track->width() - 8, 0)).x(), left.y());
  int reach = 0;
  // The last bright column decides, so darker columns within the fill do not cut it short: if
  // columns 0 to 19 are bright the result is 20, and with no bright column it is 0.
  for (int x = static_cast<int>(left.x()); x < left.x() + track->width() - 12; ++x) {
    if (image.pixelColor(x, static_cast<int>(left.y())).lightness() > empty.lightness() + 40)
      reach = x - static_cast<int>(left.x()) + 1;
  }
  return reach;
}

class GameFooterView : public ::testing::Test {
 protected:
  GameFooterView() {
    // Qt needs the GUI application before fonts can be registered or windows opened, so this comes
    // first.
    testing::ensure_gui_application();
    EXPECT_TRUE(register_embedded_fonts());
  }
  // This body runs before the members are destroyed, so jobs still running can use the feed until
  // they are joined.
  ~GameFooterView() override { executor->join_all(); }

  // A panel with an installation is busy from its construction on, so waiting for the end of busy
  // means the check of the installed game is over and the footer shows its result.
  std::unique_ptr<GamePanelModel> model_with_feed() {
    GamePanelOptions options;
    options.installation = feed.installation;
    options.executor = executor;
    // An empty recorder keeps the panel from filling in its default one, which would pass the
    // events on to the product events.
    options.record_event = [](const AccountedEvent&) {};
    auto model = std::make_unique<GamePanelModel>(std::move(options), nullptr);
    EXPECT_TRUE(executor->pump_until([&] { return !model->panel().run_busy(); }));
    return model;
  }

  // The view holds the model by address, so a test declares the model first and lets the view go
  // before it.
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

  // Just the kind of each event is kept, as the index of its variant alternative. The expected
  // indices come from sample events, so the check survives a new order of the alternatives.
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
    // The end of the run also ends the wait, so a download that gets past the window between two
    // looks does not hang the test; the checks on the half-filled bar are then skipped.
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

// A repair after a full install takes the bar from 1 back to 0: it eases
// down from what it drew for 220 ms with 1 - (1 - t)^5, so at 110 ms it
// stands at (1 - 0.5)^5 of the track; a render that keeps the target does
// not start the ease again.
TEST_F(GameFooterView, TheBarEasesDownFromTheValueItDrew) {
  LanguageScope english(i18n::UiLanguage::En);
  // Installed before the view opens and removed after it closes, so the view's animations run on
  // this clock for their whole life.
  SteppedAnimationClock clock;
  feed.publish_packs(1, 4, 64 * 1024);
  auto model = model_with_feed();
  auto view = open(*model);
  ASSERT_TRUE(view->click("download"));
  ASSERT_TRUE(executor->pump_until([&] { return !model->panel().run_busy(); }));
  view->settle();
  ASSERT_EQ(model->progress_target(), 1.0);
  // 300 ms is past the 220 ms ease, so the bar stands still at its full width before it is
  // measured.
  clock.step(std::chrono::milliseconds(300));
  // The 12 px are the 6 px that drawn_fill_width leaves out at each end of the track.
  const double inner = view->find("progressTrack")->width() - 12;
  EXPECT_NEAR(drawn_fill_width(*view), inner, 4);

  // The repair sets the fraction to 0 within the click itself, so the target is already 0 before
  // any message of the run is applied.
  ASSERT_TRUE(view->click("repair"));
  view->settle();
  ASSERT_EQ(model->progress_target(), 0.0);
  QObject* animation = view->root()->findChild<QObject*>("progressAnimation");
  ASSERT_NE(animation, nullptr);
  EXPECT_TRUE(animation->property("running").toBool()) << "the bar dropped at once";
  clock.step(std::chrono::milliseconds(110));
  view->save_grab("game-footer-easing-down");
  // The factor is 1/32: an inner width of 640 px would leave 20 px drawn.
  EXPECT_NEAR(drawn_fill_width(*view), inner * std::pow(0.5, 5), 2);

  // The two steps of 110 ms add up to the 220 ms of one ease. Had this render started the ease
  // again, it would still have 110 ms to go and the bar would not be empty.
  model->refresh();
  view->settle();
  clock.step(std::chrono::milliseconds(110));
  EXPECT_FALSE(animation->property("running").toBool()) << "an unchanged target restarted the ease";
  EXPECT_EQ(drawn_fill_width(*view), 0);
  // The repair is still under way here; it is brought to its end while the model and the feed
  // exist.
  ASSERT_TRUE(executor->pump_until([&] { return !model->panel().run_busy(); }));
}

TEST_F(GameFooterView, LongestFrenchAndSpanishTextsFit) {
  GamePanelModel model;
  model.panel().sync_session_context(
      SessionPush{.selected_world = testing::online_world(),
                  .session = PanelSession{testing::TestAccountLink().session("s", "Ana"), nullptr},
                  .sign_in_available = true});
  for (auto language : {i18n::UiLanguage::Fr, i18n::UiLanguage::Es}) {
    LanguageScope scope(language);
    // The language has changed since the last render, so the model renders its texts again before
    // a new view is opened on them.
    model.refresh();
    auto view = open(model);
    const QString name = language == i18n::UiLanguage::Fr ? "fr" : "es";
    view->save_grab("game-footer-" + name);
    QQuickItem* row = view->find("footerButtons");
    QQuickItem* launch = view->find("launch");
    ASSERT_TRUE(row && launch);
    // Both edges are mapped to the scene, since positions relative to different parents could not
    // be compared.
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
  // Absolute spacing adds 1.6 px for each character, so a label of ten characters is 16 px wider
  // than its glyphs alone.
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
