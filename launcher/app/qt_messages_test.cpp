/*
 * Sends real Qt messages through the installed handler and checks them at two ends: as events
 * captured in the process, and as log records exported to a telemetry harness. Each test sets up
 * its capture or harness first, then forwards Qt's messages, and puts Qt's own handler back before
 * it reads the results. The handler is process-wide, so one left installed would carry over into
 * the next test.
 */
#include "launcher/app/qt_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLoggingCategory>

#include "core/auth/email_mask.h"
#include "launcher/services/telemetry_testing.h"
#include "testing/capture_sink.h"
#include "testing/scoped_env.h"

namespace tavrin::launcher::app {
namespace {

// Qt keeps the debug messages of its own "qt." categories off by default.
Q_LOGGING_CATEGORY(quick_category, "tavrin.test.quick")

TEST(QtMessages, EachLevelReachesTheLogUnderItsOwnTargetMaskedAndWithoutTheHomeFolder) {
  // The path in the warning below starts with this folder, so redaction turns /home/tester/x.qml
  // into ~/x.qml.
  const tavrin::testing::ScopedEnv home("HOME", "/home/tester");
  tavrin::testing::ScopedCapture capture(core::LevelFilter::Trace, std::string(qt_log_target));
  forward_qt_messages();

  qCDebug(quick_category, "debug line");
  qCInfo(quick_category, "info line");
  qWarning("file:///home/tester/x.qml:3: TypeError of player@example.org");
  qCCritical(quick_category, "critical line");
  qInstallMessageHandler(nullptr);

  const auto events = capture.events();
  // Stops the test on a mismatch, because the loop below indexes expected by event: a fifth event
  // would read past its end.
  ASSERT_EQ(events.size(), 4u);
  const struct {
    core::Level level;
    std::string message;
    // False only for the plain qWarning() line, whose category the handler leaves out of the
    // event.
    bool has_category;
  } expected[] = {
      {core::Level::Debug, "debug line", true},
      {core::Level::Info, "info line", true},
      {core::Level::Warn,
       "file://~/x.qml:3: TypeError of " + core::auth::mask_emails_in_text("player@example.org"), false},
      {core::Level::Error, "critical line", true},
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(expected[i].message);
    EXPECT_EQ(events[i].target, "qt");
    EXPECT_EQ(events[i].level, expected[i].level);
    EXPECT_EQ(events[i].message, expected[i].message);
    if (expected[i].has_category) {
      EXPECT_EQ(events[i].field("category"), core::FieldValue(std::string("tavrin.test.quick")));
    } else {
      EXPECT_FALSE(events[i].field("category")) << "a plain qWarning() has no category";
    }
  }
}

TEST(QtMessages, ASecondCallLeavesOneHandlerThatLogsEachMessageOnce) {
  tavrin::testing::ScopedCapture capture(core::LevelFilter::Trace, std::string(qt_log_target));
  forward_qt_messages();
  // Finds on_qt_message already installed, so the previous handler stored by the first call stays
  // as it was.
  forward_qt_messages();
  qWarning("once");
  qInstallMessageHandler(nullptr);

  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "once");
}

// Qt's messages reach the collector through the log bridge: a QML warning
// that quotes an address with a token leaves the machine without it.
TEST(QtMessages, AWarningQuotingATokenIsExportedRedacted) {
  services::TelemetryHarness harness;
  harness.start({}, /*count_session=*/false);
  harness.sign_in();
  forward_qt_messages();
  qWarning(
      "qrc:/Avatar.qml:14: QML Image: Error transferring "
      "https://id.example/cb#access_token=AT-1&code=C0DE-1&state=ST-1&size=64 - server replied: Forbidden");
  qInstallMessageHandler(nullptr);
  harness.flush();

  const auto requests = harness.wait_for("/v1/logs", 1);
  std::vector<std::string> bodies;
  for (const auto& record : services::log_records(requests)) {
    bodies.push_back(record["body"]["stringValue"].get<std::string>());
  }
  // Other records may share the export, so one match is enough. The three secret values are
  // replaced while size=64 stays, which shows that redaction picks out parameters instead of
  // dropping the whole query.
  EXPECT_THAT(bodies,
              ::testing::Contains(
                  "qrc:/Avatar.qml:14: QML Image: Error transferring https://id.example/cb#access_token="
                  "[redacted]&code=[redacted]&state=[redacted]&size=64 - server replied: Forbidden"));
  // Searches the raw request bodies, not just the message texts: a secret carried along in another
  // field would fail here too.
  for (const auto& request : requests) {
    for (const char* secret : {"C0DE-1", "ST-1", "AT-1"}) {
      EXPECT_EQ(request.body.find(secret), std::string::npos) << secret << " in " << request.body;
    }
  }
}

}  // namespace
}  // namespace tavrin::launcher::app
