#include "launcher/ui/report/report_window_state.h"

#include <gtest/gtest.h>

namespace tavrin::launcher::ui {
namespace {

using bugreport::ReportOutcome;
using i18n::LocalizedText;

const ReportSignInState signed_in{
    .account_name = "Alice", .reports_enabled = true, .can_start_sign_in = true};

std::string resolved(const std::optional<LocalizedText>& text) {
  return text ? i18n::resolve_localized_text(*text) : "(none)";
}

TEST(ReportWindowView, AFreshWindowWaitsForTextAndConsent) {
  ReportWindowState window;
  ReportWindowView view = report_window_view(window, signed_in, "");
  EXPECT_EQ(view.page, ReportPage::Editing);
  EXPECT_EQ(view.characters, 0u);
  EXPECT_EQ(i18n::resolve_localized_text(view.screenshot_count), "0 of 5");
  EXPECT_EQ(i18n::resolve_localized_text(view.reporting_as), "Reporting as Alice");
  EXPECT_FALSE(view.send_enabled);
  EXPECT_TRUE(view.attach_enabled);
  EXPECT_EQ(view.left_today, std::nullopt);

  apply_report_outcome(window, {ReportOutcome::Limits{.remaining_today = 7}});
  EXPECT_EQ(resolved(report_window_view(window, signed_in, "").left_today), "7 of 50 reports left today");
  EXPECT_EQ(report_window_view(window, {}, "").page, ReportPage::SignIn);
}

TEST(ReportWindowView, SendNeedsAValidTextConsentEnabledReportsAndTheEditingPhase) {
  const std::string thousand = " \t" + std::string(999, 'a') + "\u00E9\u3000\n";  // blanks do not count
  const std::string too_long = std::string(1000, 'a') + "\u00E9";
  const struct {
    const char* name;
    std::string text;
    bool consent;
    bool enabled;
    ReportPhase phase;
    bool send;
    std::size_t characters;
  } cases[] = {
      {"1000 characters", thousand, true, true, ReportPhase::Editing, true, 1000},
      {"1001 characters", too_long, true, true, ReportPhase::Editing, false, 1001},
      {"only blanks", " \u00A0\n", true, true, ReportPhase::Editing, false, 0},
      {"no consent", "broken", false, true, ReportPhase::Editing, false, 6},
      {"reports off", "broken", true, false, ReportPhase::Editing, false, 6},
      {"sending", "broken", true, true, ReportPhase::Sending, false, 6},
  };
  for (const auto& c : cases) {
    ReportWindowState window{.phase = c.phase, .consent = c.consent};
    ReportSignInState sign_in = signed_in;
    sign_in.reports_enabled = c.enabled;
    const ReportWindowView view = report_window_view(window, sign_in, c.text);
    EXPECT_EQ(view.send_enabled, c.send) << c.name;
    EXPECT_EQ(view.characters, c.characters) << c.name;
    EXPECT_EQ(view.characters_over, c.characters > 1000) << c.name;
    EXPECT_EQ(view.reports_disabled, !c.enabled) << c.name;
    EXPECT_EQ(view.description_enabled, c.phase == ReportPhase::Editing) << c.name;
  }
}

TEST(ReportWindowState, PickingKeepsAtMostFiveScreenshotsAndShowsEachRefusal) {
  ReportWindowState window;
  for (int i = 0; i < 4; ++i) window.screenshots.push_back({"jpeg", "shot-" + std::to_string(i) + ".png"});
  window.notice = LocalizedText("report-unavailable");
  ASSERT_TRUE(start_screenshot_picking(window));
  EXPECT_EQ(window.notice, std::nullopt);
  EXPECT_FALSE(start_screenshot_picking(window)) << "one picker at a time";
  EXPECT_FALSE(report_window_view(window, signed_in, "").attach_enabled);

  process_picked_files(window);
  add_picked_screenshot(window, ReportScreenshot{"jpeg", "same.png"});
  add_picked_screenshot(window, ReportScreenshot{"jpeg", "same.png"});
  EXPECT_EQ(resolved(window.notice), "A report takes at most 5 screenshots");
  add_picked_screenshot(
      window, std::unexpected(LocalizedText("report-file-too-large").with_str_arg("name", "big.png")));
  EXPECT_EQ(resolved(window.notice), "big.png is too large");
  finish_screenshot_picking(window);
  EXPECT_EQ(window.screenshots.size(), 5u);
  EXPECT_FALSE(window.picker_open);
  EXPECT_FALSE(start_screenshot_picking(window)) << "full";
  EXPECT_FALSE(report_window_view(window, signed_in, "").attach_enabled);

  remove_screenshot(window, 0);
  remove_screenshot(window, 9);
  ASSERT_EQ(window.screenshots.size(), 4u);
  EXPECT_EQ(window.screenshots[0].file_name, "shot-1.png");

  show_picker_failure(window, "no portal");
  EXPECT_EQ(resolved(window.notice), "Could not open the file picker: no portal");
}

TEST(ReportWindowState, OnlyTheAnswersForTheSubmittedNameMoveTheWindow) {
  const struct {
    const char* name;
    std::vector<ReportOutcome> outcomes;
    ReportPhase phase;
    std::optional<std::string> display_id;
    std::string notice;
    std::optional<std::uint32_t> remaining;
  } cases[] = {
      {"accepted", {{ReportOutcome::Accepted{"r1", "BR-7", 49}}}, ReportPhase::Sent, "BR-7", "(none)", 49},
      {"queued", {{ReportOutcome::Queued{"r1"}}}, ReportPhase::Sent, std::nullopt, "(none)", std::nullopt},
      {"failed",
       {{ReportOutcome::Failed{"r1", "The server did not accept the report."}}},
       ReportPhase::Editing,
       std::nullopt,
       "The server did not accept the report.",
       std::nullopt},
      {"another report's answers",
       {{ReportOutcome::Accepted{"r0", "BR-1", 12}},
        {ReportOutcome::Failed{"r0", "x"}},
        {ReportOutcome::Queued{"r0"}}},
       ReportPhase::Submitted,
       std::nullopt,
       "(none)",
       12},
      {"limits", {{ReportOutcome::Limits{3, 60}}}, ReportPhase::Submitted, std::nullopt, "(none)", 3},
  };
  for (const auto& c : cases) {
    ReportWindowState window{.consent = true};
    start_sending(window);
    ASSERT_TRUE(queue_assembled_report(window, "r1"));
    EXPECT_EQ(report_to_withdraw(window), "r1");
    for (const ReportOutcome& outcome : c.outcomes) apply_report_outcome(window, outcome);
    EXPECT_EQ(window.phase, c.phase) << c.name;
    EXPECT_EQ(window.display_id, c.display_id) << c.name;
    EXPECT_EQ(resolved(window.notice), c.notice) << c.name;
    EXPECT_EQ(window.remaining_today, c.remaining) << c.name;
    EXPECT_TRUE(window.consent) << c.name;
  }
}

TEST(ReportWindowState, LateReportsAreDroppedAndOnlyAWaitingReportIsWithdrawn) {
  ReportWindowState window{.consent = true};
  start_sending(window);
  report_send_refused(window, LocalizedText("report-token-busy"));
  EXPECT_EQ(window.phase, ReportPhase::Editing);
  EXPECT_EQ(resolved(window.notice), "Sign-in is in progress. Try again in a moment");
  EXPECT_FALSE(queue_assembled_report(window, "late")) << "no longer sending";
  EXPECT_EQ(report_to_withdraw(window), std::nullopt);

  start_sending(window);
  EXPECT_EQ(window.notice, std::nullopt);
  EXPECT_EQ(report_to_withdraw(window), std::nullopt) << "nothing was queued yet";
  ASSERT_TRUE(queue_assembled_report(window, "r2"));
  apply_report_outcome(window, {ReportOutcome::Queued{"r2"}});
  EXPECT_EQ(report_to_withdraw(window), std::nullopt) << "a sent report stays queued";
  const ReportWindowView view = report_window_view(window, {}, "");
  EXPECT_EQ(view.page, ReportPage::Sent) << "even when signed out";
  EXPECT_EQ(i18n::resolve_localized_text(view.sent_line),
            "The report is saved. It is sent as soon as the connection is back.");
}

TEST(RouteReportOutcomes, NoticesGoToTheMessageBarTheLastOneWinning) {
  ReportOutcomeRouting routing = route_report_outcomes({{ReportOutcome::Delivered{"BR-1"}},
                                                        {ReportOutcome::Limits{4, 0}},
                                                        {ReportOutcome::Delivered{"BR-2"}},
                                                        {ReportOutcome::Queued{"r"}}});
  EXPECT_EQ(resolved(routing.status_message), "Bug report BR-2 delivered. Thank you!");
  EXPECT_EQ(routing.for_window,
            (std::vector<ReportOutcome>{{ReportOutcome::Limits{4, 0}}, {ReportOutcome::Queued{"r"}}}));

  routing = route_report_outcomes({{ReportOutcome::NotSent{"pending", "The report expired."}}});
  EXPECT_EQ(resolved(routing.status_message), "Bug report pending was not sent. The report expired.");
  EXPECT_EQ(route_report_outcomes({}).status_message, std::nullopt);
}

}  // namespace
}  // namespace tavrin::launcher::ui
