// First: its ServiceReport has a member that Qt's headers make a keyword.
#include "testing/fake_report_service.h"
// The rest.
#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <thread>

#include "bugreport/qt/qt_screenshot_codec.h"
#include "launcher/ui/kit/background.h"
#include "launcher/ui/kit/qml_engine.h"
#include "launcher/ui/kit/windows.h"
#include "launcher/ui/report/bug_report_model.h"
#include "launcher/ui/report/report_windows.h"
#include "launcher/ui/testing/view_harness.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::ui {
namespace {

using namespace std::chrono_literals;
using bugreport::ReportOutcome;

// The home screen of a signed-in account whose token is at hand, or refused.
class FakeHost final : public ReportHost {
 public:
  ReportSignInState sign_in{.account_name = "Alice", .reports_enabled = true, .can_start_sign_in = true};
  std::shared_ptr<bugreport::UploaderHandle> uploader;
  std::filesystem::path logs;
  ReportTokenResult token = std::string("tok-1");
  int sign_ins = 0;

  ReportSignInState report_sign_in_state() const override { return sign_in; }
  void start_browser_sign_in() override { ++sign_ins; }
  std::shared_ptr<bugreport::UploaderHandle> report_uploader() const override { return uploader; }
  ReportSendContext report_send_context() const override {
    return {.logs_folder = logs,
            .game_version = "1.2.3",
            .refresh_token = "refresh-secret-1",
            .subject = "acct-1"};
  }
  void obtain_report_token(std::function<void(ReportTokenResult)> done) override { done(token); }
};

// Answers only when the test says so.
class FakePicker final : public ScreenshotPicker {
 public:
  std::string label;
  std::function<void(PickerAnswer)> pending;
  void pick_files(const std::string& confirm_label, std::function<void(PickerAnswer)> done) override {
    label = confirm_label;
    pending = std::move(done);
  }
  void answer(PickerAnswer answer) {
    auto done = std::move(pending);
    pending = nullptr;
    done(std::move(answer));
  }
};

class ReportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    i18n::set_current_ui_language(i18n::UiLanguage::En);
    service.accept_token("tok-1");
    host.logs = dir / "logs";
    host.uploader = bugreport::start_bug_report_uploader(
        {.queue_folder = dir / "bug-reports",
         .service_base = service.base_url(),
         .tokens =
             [] {
               return std::optional(bugreport::ReportToken{"acct-1", "tok-1"});
             },
         .http = {.trust = service.trust()}});
    ASSERT_TRUE(host.uploader);
    host.uploader->set_enabled(true);
    std::filesystem::create_directories(dir / "logs");
    tavrin::testing::write_file(dir / "logs" / "launcher.2026-12-17.log",
                                "2026-12-17T08:00:00Z  WARN launcher: retrying with refresh-secret-1\n");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / "castle.png").string())));
    tavrin::testing::write_file(dir / "notes.txt", "not a picture");
  }

  // Lets background work and its queued results run until `done` holds.
  template <typename Done>
  bool settle_until(testing::ViewHarness& view, Done done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      wait_for_background_work();
      view.settle();
      if (!done()) std::this_thread::sleep_for(10ms);
    }
    return done();
  }

  // The uploader's answers for the window, as the poll hands them on.
  void poll(BugReportModel& model) {
    for (const ReportOutcome& outcome :
         route_report_outcomes(bugreport::take_report_outcomes(*host.uploader)).for_window) {
      model.apply_outcome(outcome);
    }
  }

  // The report window over `model`, at its size.
  static testing::ViewHarness open_window(BugReportModel& model) {
    return {"report/ReportWindow.qml",
            {{"reportModel", QVariant::fromValue(&model)}, {"titleId", "report-window-title"}},
            {520, 660}};
  }

  // The text of the named item.
  QString text(testing::ViewHarness& view, const char* name) {
    QQuickItem* item = view.find(name);
    return item != nullptr ? item->property("text").toString() : QStringLiteral("(missing)");
  }
  bool enabled(testing::ViewHarness& view, const char* name) {
    QQuickItem* item = view.find(name);
    return item != nullptr && item->isEnabled();
  }

  // The program's report windows over this host; what they hand the message
  // bar lands in `notices`.
  std::unique_ptr<ReportWindows> report_windows() {
    testing::ensure_gui_application();
    return std::make_unique<ReportWindows>(host, picker, codec, [this](i18n::LocalizedText text) {
      notices.push_back(i18n::resolve_localized_text(text));
    });
  }

  tavrin::testing::TempDir dir;
  tavrin::testing::FakeReportService service;
  FakeHost host;
  FakePicker picker;
  std::shared_ptr<const bugreport::ScreenshotCodec> codec = std::make_shared<bugreport::QtScreenshotCodec>();
  std::vector<std::string> notices;
};

TEST_F(ReportWindowTest, TypeAttachSendAndSeeTheReportId) {
  BugReportModel model(host, picker, codec);
  testing::ViewHarness view = open_window(model);
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  EXPECT_EQ(view.window()->title(), "Report a bug");
  EXPECT_EQ(text(view, "counter"), "0 / 1000");
  EXPECT_EQ(text(view, "screenshotCount"), "0 of 5");
  EXPECT_FALSE(enabled(view, "send-report"));
  view.save_grab("report-window-empty");

  // Type: the counter counts characters of the trimmed text.
  ASSERT_TRUE(view.click("description"));
  testing::type_text(view.window(), QStringLiteral("  The map does not open \u00E9"));
  view.settle();
  EXPECT_EQ(text(view, "counter"), "23 / 1000");

  // Attach a picture and a text file through the picker.
  ASSERT_TRUE(view.click("attach-screenshot"));
  ASSERT_TRUE(picker.pending);
  EXPECT_EQ(picker.label, "Attach");
  EXPECT_FALSE(enabled(view, "attach-screenshot"));
  picker.answer(PickerChose{{dir / "castle.png", dir / "notes.txt"}});
  ASSERT_TRUE(settle_until(view, [&] { return !model.state().picker_open; }));
  EXPECT_EQ(model.screenshot_names(), QStringList{"castle.png"});
  EXPECT_EQ(text(view, "screenshot0"), "castle.png");
  EXPECT_EQ(text(view, "notice"), "notes.txt is not a picture the report can take");
  EXPECT_EQ(text(view, "screenshotCount"), "1 of 5");
  EXPECT_TRUE(model.state().screenshots[0].jpeg.starts_with("\xFF\xD8"));

  // Consent, then Send.
  EXPECT_FALSE(enabled(view, "send-report")) << "no consent yet";
  ASSERT_TRUE(view.click("consent"));
  view.settle();
  EXPECT_TRUE(model.consent());
  ASSERT_TRUE(enabled(view, "send-report"));
  view.save_grab("report-window-editing");
  ASSERT_TRUE(view.click("send-report"));
  EXPECT_EQ(text(view, "notice"), "") << "Send clears the notice";
  EXPECT_FALSE(enabled(view, "description"));
  ASSERT_TRUE(settle_until(view, [&] { return model.state().phase == ReportPhase::Submitted; }));
  EXPECT_EQ(model.send_label(), "Sending\u2026");
  EXPECT_FALSE(enabled(view, "remove-screenshot0"));

  // The uploader's first answer turns the window to the sent page.
  ASSERT_TRUE(service.wait_for_requests(tavrin::testing::ReportRequest::Create, 1));
  ASSERT_TRUE(settle_until(view, [&] {
    poll(model);
    return model.state().phase == ReportPhase::Sent;
  }));
  ASSERT_TRUE(model.state().display_id);
  EXPECT_EQ(text(view, "sentLine"), QString::fromStdString("Your report ID: " + *model.state().display_id));
  EXPECT_TRUE(view.find("sentPage")->isVisible());
  EXPECT_FALSE(view.find("editingPage")->isVisible());
  view.save_grab("report-window-sent");

  const auto reports = service.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].body.find("\"text\":\"The map does not open \u00E9\""), std::string::npos)
      << reports[0].body;
  EXPECT_EQ(reports[0].body.find("refresh-secret-1"), std::string::npos) << "known secrets are redacted";
  EXPECT_NE(reports[0].body.find(R"("game_version":"1.2.3")"), std::string::npos);
}

// A log whose launcher lines, Qt's messages and game output hold
// credentials in every shape they take there: what the window queues holds
// none of them, and the text around them stays.
TEST_F(ReportWindowTest, NoSecretOfTheLogOrTheGamesOutputIsQueued) {
  const std::string output = "tavrin_start::services::log::output: [game 1] ";
  tavrin::testing::write_file(
      dir / "logs" / "launcher.2026-12-18.log",
      "2026-12-18T08:01:00.000000Z  INFO tavrin_start::auth: posted "
      "grant_type=refresh_token&refresh_token=S1-refresh&client_id=tavrin-launcher\n"
      "2026-12-18T08:01:01.000000Z  WARN qt: qrc:/Avatar.qml:14: QML Image: Error transferring "
      "https://cdn.example/a.png?access_token=S2-access&size=64 - server replied: Forbidden\n"
      R"(2026-12-18T08:01:02.000000Z  INFO tavrin_start::auth: answer {"token_type":"bearer","refresh_token":"S3-refresh"})"
      "\n"
      R"(2026-12-18T08:01:03.000000Z  WARN qt: settings {"refreshToken":\n    "S4-refresh"})"
      "\n"
      R"(2026-12-18T08:01:04.000000Z  WARN qt: sent access_token = "word S6-access" and {"id_token":"ab\"S7-id"})"
      "\n"
      "2026-12-18T08:01:05.000000Z  INFO " +
          output +
          "X-Auth-Token: v1:S5-tail\n"
          "2026-12-18T08:01:06.000000Z  INFO " +
          output +
          "{\"refreshToken\":\n"
          "2026-12-18T08:01:07.000000Z  INFO " +
          output +
          "  \"S9-refresh\"}\n"
          "2026-12-18T08:01:08.000000Z  INFO " +
          output +
          "GET /cb%3Faccess_token%3DS8-access\n"
          "2026-12-18T08:01:09.000000Z  INFO " +
          output +
          "secretKey: S10-key private_key=S11-key pwd=S12-pwd\n"
          // A list separator after the key, a key whose value is a key,
          // addresses with a password, escaped JSON, flags, any scheme.
          "2026-12-18T08:01:10.000000Z  WARN tavrin_start::auth: retry with password, S13-pass "
          R"(["password","S14-pass"] client_secret;S15-secret ('Authorization', 'Basic S16dXNlcjpw'))"
          "\n"
          "2026-12-18T08:01:11.000000Z  WARN tavrin_start::net: proxy "
          "http://bob:S17-pass@proxy.example:8080/x "
          "failed: Connection refused\n"
          "2026-12-18T08:01:12.000000Z  WARN tavrin_start::auth: Signed out here, but the sign-in service "
          "could "
          "not revoke the token: Connection refused\n"
          "2026-12-18T08:01:13.000000Z  INFO " +
          output +
          R"(pwd: X-Auth-Token: S18-tok code= "refresh_token":"S19-refresh")"
          "\n"
          "2026-12-18T08:01:14.000000Z  INFO " +
          output +
          R"({\u0022refresh_token\u0022:\u0022S20-refresh\u0022} run --password S21-pwd --refresh-token=S22-rt)"
          "\n"
          "2026-12-18T08:01:15.000000Z  INFO " +
          output + "Authorization: DPoP S23-dpop passphrase: S24-pass phrase\n" +
          "2026-12-18T08:01:16.000000Z  INFO " + output +
          "game exit: exit_code=unknown name=none reason=failed\n");
  // The service holds its answer to the create request: meanwhile the
  // report lies in the queue as it was saved.
  service.queue_reply(tavrin::testing::ReportRequest::Create,
                      tavrin::testing::Reply::ok(
                          R"({"report_id":"r-7","display_id":"BR-7","uploads":[],"remaining_today":3})")
                          .stall_after(5));
  BugReportModel model(host, picker, codec);
  testing::ViewHarness view = open_window(model);
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  ASSERT_TRUE(view.click("description"));
  testing::type_text(view.window(), QStringLiteral("The avatar does not load"));
  ASSERT_TRUE(view.click("consent"));
  view.settle();
  ASSERT_TRUE(view.click("send-report"));
  ASSERT_TRUE(settle_until(view, [&] { return model.state().phase == ReportPhase::Submitted; }));
  ASSERT_TRUE(service.server().wait_for_stalls(1));

  const std::filesystem::path queue = dir / "bug-reports";
  ASSERT_EQ(tavrin::testing::names_in(queue).size(), 1u);
  const std::filesystem::path report = queue / tavrin::testing::names_in(queue)[0];
  const std::string log = tavrin::testing::read_file(report / "log.txt");
  const std::string record = tavrin::testing::read_file(report / "record.json");
  for (const char* secret : {"S1-refresh",  "S2-access", "S3-refresh", "S4-refresh",  "S5-tail",
                             "S6-access",   "S7-id",     "S8-access",  "S9-refresh",  "S10-key",
                             "S11-key",     "S12-pwd",   "S13-pass",   "S14-pass",    "S15-secret",
                             "S16dXNlcjpw", "S17-pass",  "S18-tok",    "S19-refresh", "S20-refresh",
                             "S21-pwd",     "S22-rt",    "S23-dpop",   "S24-pass",    "refresh-secret-1"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    EXPECT_EQ(record.find(secret), std::string::npos) << secret << " in\n" << record;
  }
  for (const char* kept :
       {"posted grant_type=refresh_token&[redacted]=[redacted]&client_id=tavrin-launcher",
        "a.png?access_token=[redacted]&size=64 - server replied: Forbidden",
        R"({"token_type":"bearer","[redacted]":"[redacted]"})",
        R"(settings {"refreshToken":\n    "[redacted]"})", "[game 1] X-Auth-Token: [redacted]",
        R"([game 1]   "[redacted]"})", "GET /cb%3Faccess_token%3D[redacted]",
        "secretKey: [redacted] private_key=[redacted] pwd=[redacted]",
        "http://bob:[redacted]@proxy.example:8080/x failed: Connection refused",
        "could not revoke the token: Connection refused", R"(code= "[redacted]":"[redacted]")",
        "Authorization: [redacted] [redacted]", "game exit: exit_code=unknown name=none reason=failed"}) {
    EXPECT_NE(log.find(kept), std::string::npos) << kept << " not in\n" << log;
  }
  EXPECT_NE(record.find("The avatar does not load"), std::string::npos) << record;
  service.server().release_stalls();
  EXPECT_TRUE(settle_until(view, [&] {
    poll(model);
    return model.state().phase == ReportPhase::Sent;
  }));
}

TEST_F(ReportWindowTest, ARefusedTokenReturnsToEditingWithItsMessageAndSendsNothing) {
  host.token = std::unexpected(i18n::LocalizedText("report-token-game-running"));
  BugReportModel model(host, picker, codec);
  testing::ViewHarness view = open_window(model);
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  model.set_description("Crash on start");
  model.setConsent(true);
  view.settle();
  ASSERT_TRUE(view.click("send-report"));
  EXPECT_EQ(model.state().phase, ReportPhase::Editing);
  EXPECT_EQ(text(view, "notice"),
            "A game of this account is running. Close it, or report from inside the game (F9)");
  EXPECT_EQ(model.description(), "Crash on start");
  EXPECT_TRUE(model.consent());
  wait_for_background_work();
  EXPECT_EQ(service.requests(tavrin::testing::ReportRequest::Create).size(), 0u);

  // Without an uploader the window says so and stays editable.
  host.uploader.reset();
  ASSERT_TRUE(view.click("send-report"));
  EXPECT_EQ(text(view, "notice"), "Bug reports are unavailable on this computer");
  EXPECT_EQ(model.state().phase, ReportPhase::Editing);
}

TEST_F(ReportWindowTest, PagesFollowTheAccountAndTextsTheLanguage) {
  BugReportModel model(host, picker, codec);
  testing::ViewHarness view = open_window(model);
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();

  host.sign_in = {.can_start_sign_in = true};
  model.refresh();
  view.settle();
  EXPECT_TRUE(view.find("signInPage")->isVisible());
  EXPECT_FALSE(view.find("editingPage")->isVisible());
  ASSERT_TRUE(view.click("report-sign-in"));
  EXPECT_EQ(host.sign_ins, 1);
  view.save_grab("report-window-sign-in");

  host.sign_in = {.account_name = "Alice", .reports_enabled = false};
  model.set_description(QString(1001, 'a'));
  for (const auto language : {i18n::UiLanguage::Fr, i18n::UiLanguage::Es}) {
    i18n::set_current_ui_language(language);
    model.refresh();
    WindowTexts::retranslate_all();
    view.settle();
    EXPECT_TRUE(view.find("reportsDisabled")->isVisible());
    EXPECT_EQ(text(view, "counter"), "1001 / 1000");
    const QImage grab =
        view.save_grab(language == i18n::UiLanguage::Fr ? "report-window-fr" : "report-window-es");
    // The footer's buttons stay inside the window.
    QQuickItem* send = view.find("send-report");
    const QPointF right = send->mapToScene(QPointF(send->width(), send->height()));
    EXPECT_LE(right.x(), 520 - 31);
    EXPECT_LE(right.y(), 660 - 31);
  }
  EXPECT_EQ(view.window()->title(), "Informar de un error");
  i18n::set_current_ui_language(i18n::UiLanguage::En);
}

// However full the window gets (five screenshots, the longest refusal, in
// the longest language), the body scrolls and the footer stays: the consent
// box, Send and Cancel lie inside the window at its opening size and take
// their clicks.
TEST_F(ReportWindowTest, TheFooterStaysInViewWithFiveScreenshotsAndTheLongestNotice) {
  host.token = std::unexpected(i18n::LocalizedText("report-token-game-running"));
  for (const auto language : {i18n::UiLanguage::En, i18n::UiLanguage::Es, i18n::UiLanguage::Fr}) {
    i18n::set_current_ui_language(language);
    const std::string name = std::string(i18n::language_code(language));
    BugReportModel model(host, picker, codec);
    testing::ViewHarness view = open_window(model);
    ASSERT_TRUE(view.ok()) << view.errors().toStdString();
    ASSERT_TRUE(view.click("attach-screenshot"));
    picker.answer(PickerChose{std::vector<std::filesystem::path>(5, dir / "castle.png")});
    ASSERT_TRUE(settle_until(view, [&] { return !model.state().picker_open; }));
    ASSERT_EQ(model.screenshot_names().size(), 5);
    model.set_description("The gate stays shut");

    ASSERT_TRUE(view.click("consent")) << name;
    view.settle();
    EXPECT_TRUE(model.consent()) << name;
    ASSERT_TRUE(view.click("send-report")) << name;
    view.settle();
    EXPECT_EQ(text(view, "notice").toStdString(), i18n::translate("report-token-game-running"));
    view.save_grab(QString::fromStdString("report-window-full-" + name));

    QQuickItem* body = view.find("reportBody");
    ASSERT_NE(body, nullptr);
    EXPECT_GT(body->property("contentHeight").toDouble(), body->height()) << name << ": nothing to scroll";
    const double body_bottom = body->mapToScene(QPointF(0, body->height())).y();
    for (const char* control : {"consent", "send-report", "cancel-report"}) {
      QQuickItem* item = view.find(control);
      ASSERT_NE(item, nullptr) << control;
      const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
      EXPECT_TRUE(QRectF(0, 0, 520, 660).contains(box)) << name << ": " << control << " leaves the window";
      EXPECT_GE(box.top(), body_bottom) << name << ": " << control << " lies under the body";
    }
    // The body followed the attaching: the attach row is in view.
    QQuickItem* attach = view.find("attach-screenshot");
    EXPECT_GE(attach->mapToScene(QPointF(0, 0)).y(), body->mapToScene(QPointF(0, 0)).y()) << name;
    EXPECT_LE(attach->mapToScene(QPointF(0, attach->height())).y(), body_bottom) << name;

    QSignalSpy closing(&model, &BugReportModel::closeRequested);
    ASSERT_TRUE(view.click("cancel-report")) << name;
    EXPECT_EQ(closing.count(), 1) << name;
  }
  i18n::set_current_ui_language(i18n::UiLanguage::En);
}

// Six screenshots picked (five kept, the refusal's notice under them): the
// body has scrolled the description's box almost out of sight; a click on
// what is left of it and typing bring the typed line back into view, where
// its letters are drawn.
TEST_F(ReportWindowTest, TheTypedLineComesIntoViewWhenTheBodyHadScrolledItAway) {
  i18n::set_current_ui_language(i18n::UiLanguage::Fr);
  BugReportModel model(host, picker, codec);
  testing::ViewHarness view = open_window(model);
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  ASSERT_TRUE(view.click("attach-screenshot"));
  picker.answer(PickerChose{std::vector<std::filesystem::path>(6, dir / "castle.png")});
  ASSERT_TRUE(settle_until(view, [&] { return !model.state().picker_open; }));
  QQuickItem* body = view.find("reportBody");
  QQuickItem* description = view.find("description");
  ASSERT_NE(body, nullptr);
  ASSERT_NE(description, nullptr);
  const QRectF shown = body->mapRectToScene(QRectF(0, 0, body->width(), body->height()));
  const auto first_line = [&] {
    const QRectF cursor = description->property("cursorRectangle").toRectF();
    return description->mapRectToScene(QRectF(0, cursor.y(), description->width(), cursor.height()));
  };
  ASSERT_LE(first_line().bottom(), shown.top()) << "the body did not scroll the first line away";

  // What is left in sight of the box takes the click.
  const QRectF box = description->mapRectToScene(QRectF(0, 0, description->width(), description->height()));
  const QPointF left_in_sight((box.left() + box.right()) / 2, (shown.top() + box.bottom()) / 2);
  ASSERT_LT(left_in_sight.y(), box.bottom());
  QTest::mouseClick(view.window(), Qt::LeftButton, Qt::NoModifier, left_in_sight.toPoint());
  testing::type_text(view.window(), QStringLiteral("Le pont-levis reste fermé"));
  view.settle();
  EXPECT_EQ(model.description(), "Le pont-levis reste fermé");

  const QRectF line = first_line();
  EXPECT_GE(line.top(), shown.top());
  EXPECT_LE(line.bottom(), shown.bottom());
  // The letters are drawn in the body: light pixels on the dark box.
  const QImage image = view.save_grab("report-window-typing-fr");
  const QRect seen = line.intersected(shown).toRect();
  int light = 0;
  for (int y = seen.top(); y <= seen.bottom(); ++y) {
    for (int x = seen.left(); x <= seen.right(); ++x) light += qGray(image.pixel(x, y)) > 150;
  }
  EXPECT_GT(light, 40) << "the typed line is not drawn in view";
  i18n::set_current_ui_language(i18n::UiLanguage::En);
}

// While the browser sign-in runs, the sign-in page's indicator turns: drawn,
// and drawn differently a moment later.
TEST_F(ReportWindowTest, TheSignInPagesIndicatorTurnsWhileASignInRuns) {
  BugReportModel model(host, picker, codec);
  testing::ViewHarness view = open_window(model);
  ASSERT_TRUE(view.ok()) << view.errors().toStdString();
  host.sign_in = {.sign_in_running = true};
  model.refresh();
  view.window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.window()));
  view.settle();
  QQuickItem* indicator = view.find("signInIndicator");
  ASSERT_NE(indicator, nullptr);
  ASSERT_TRUE(indicator->isVisible());
  const QRect box = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height())).toRect();
  ASSERT_FALSE(box.isEmpty());
  const auto pixels = [&] {
    const QImage image = view.grab();
    return image.copy(QRect(box.topLeft() * image.devicePixelRatio(), box.size() * image.devicePixelRatio()));
  };
  QTest::qWait(300);  // faded in
  const QImage first = pixels();
  const QColor background = first.pixelColor(0, 0);
  int drawn = 0;
  for (int y = 0; y < first.height(); ++y) {
    for (int x = 0; x < first.width(); ++x) drawn += first.pixelColor(x, y) != background;
  }
  EXPECT_GT(drawn, 20) << "an empty gap where the indicator is";
  QTest::qWait(250);
  EXPECT_NE(pixels(), first) << "the indicator stands still";
  view.save_grab("report-window-signing-in");
}

TEST_F(ReportWindowTest, TheOpenerRaisesOneWindowAndThePollSendsNoticesToTheMessageBar) {
  auto windows = report_windows();
  QQmlEngine engine;
  prepare_qml_engine(engine);
  ASSERT_TRUE(windows->show(engine));
  QQuickWindow* first = windows->window();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(windows->show(engine));
  EXPECT_EQ(windows->window(), first) << "at most one report window";

  // The opening asked for the limits; the answer reaches the window.
  ASSERT_TRUE(service.wait_for_requests(tavrin::testing::ReportRequest::Limits, 1));
  for (int i = 0; i < 400 && !windows->model()->state().remaining_today; ++i) {
    windows->poll_outcomes();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(windows->model()->state().remaining_today, 50u);

  // A report queued by an earlier window is delivered: the message bar says so.
  bugreport::submit_report(
      *host.uploader,
      {.name = "earlier", .body = bugreport::build_report_payload({.text = "x"}), .subject = "acct-1"});
  for (int i = 0; i < 400 && notices.empty(); ++i) {
    windows->poll_outcomes();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("Bug report ")) << notices[0];
  EXPECT_TRUE(notices[0].ends_with(" delivered. Thank you!")) << notices[0];

  // The escape key closes the window, which releases the window and its model.
  first->requestActivate();
  QCoreApplication::processEvents();
  QTest::keyClick(first, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(windows->model(), nullptr);
  EXPECT_EQ(windows->window(), nullptr);
}

TEST_F(ReportWindowTest, CancelWhileTheCreateIsInFlightDeletesTheReportAndNothingIsFinalized) {
  using tavrin::testing::ReportRequest;
  tavrin::launcher::ui::testing::ensure_gui_application();
  // The service creates the report; its answer is held back until the
  // window has been cancelled.
  service.queue_reply(ReportRequest::Create,
                      tavrin::testing::Reply::ok(
                          R"({"report_id":"r-9","display_id":"BR-9","uploads":[],"remaining_today":3})")
                          .stall_after(5));
  auto windows = report_windows();
  QQmlEngine engine;
  prepare_qml_engine(engine);
  ASSERT_TRUE(windows->show(engine));
  QQuickWindow* window = windows->window();
  windows->model()->set_description("The gate stays shut");
  windows->model()->setConsent(true);
  windows->model()->send();
  for (int i = 0; i < 400 && windows->model()->state().phase != ReportPhase::Submitted; ++i) {
    wait_for_background_work();
    QCoreApplication::processEvents();
  }
  ASSERT_EQ(windows->model()->state().phase, ReportPhase::Submitted);
  ASSERT_TRUE(service.server().wait_for_stalls(1));

  QQuickItem* cancel = testing::find_item(window, "cancel-report");
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(windows->model(), nullptr);
  service.server().release_stalls();

  const std::filesystem::path queue = dir / "bug-reports";
  for (int i = 0; i < 400 && !tavrin::testing::names_in(queue).empty(); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(tavrin::testing::names_in(queue).empty());
  // The uploader is idle once the next limits answer is back.
  bugreport::refresh_report_limits(*host.uploader);
  ASSERT_TRUE(service.wait_for_requests(ReportRequest::Limits, 2));
  windows->poll_outcomes();
  EXPECT_EQ(service.requests(ReportRequest::Finalize).size(), 0u);
  EXPECT_TRUE(notices.empty());
}

}  // namespace
}  // namespace tavrin::launcher::ui
