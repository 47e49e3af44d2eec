/*
 * Holds the rules of the report window as plain functions over one state value, without Qt objects
 * or input and output. The phase runs from Editing through Sending and Submitted to Sent, and
 * falls back to Editing on a refusal or failure. The picker flag runs beside it and covers both
 * the dialog and the checks of the chosen files. report_window_view() derives everything the
 * window shows from the state, the sign-in and the description.
 */
#include "launcher/ui/report/report_window_state.h"

#include "bugreport/refusals.h"
#include "bugreport/text.h"

namespace tavrin::launcher::ui {

using bugreport::ReportOutcome;
using i18n::LocalizedText;

namespace {

// Ties an outcome to this window by report name, so an answer about another report cannot move its
// phase.
bool waiting_for(const ReportWindowState& window, std::string_view name) {
  return window.phase == ReportPhase::Submitted && window.submitted_name == name;
}

}  // namespace

bool report_can_send(const ReportWindowState& window, const ReportSignInState& sign_in,
                     std::string_view description) {
  return window.phase == ReportPhase::Editing && window.consent && sign_in.reports_enabled &&
         bugreport::report_text_is_valid(description);
}

bool start_screenshot_picking(ReportWindowState& window) {
  // A full list is refused before the dialog opens, not after the user has chosen files.
  if (window.picker_open || window.screenshots.size() >= max_report_screenshots) return false;
  window.picker_open = true;
  window.notice.reset();
  return true;
}

void show_picker_failure(ReportWindowState& window, std::string_view reason) {
  window.picker_open = false;
  window.notice = LocalizedText("report-picker-failed").with_str_arg("reason", reason);
}

// The flag stays set until finish_screenshot_picking(), which keeps Attach disabled while files
// are checked.
void process_picked_files(ReportWindowState& window) { window.picker_open = true; }

void add_picked_screenshot(ReportWindowState& window, std::expected<ReportScreenshot, LocalizedText> result) {
  if (!result) {
    window.notice = std::move(result.error());
    return;
  }
  // The limit is tested again for each file because the user may choose several at once. With one
  // place left and three good files, the first is stored and the other two only set the notice. A
  // later notice replaces an earlier one.
  if (window.screenshots.size() >= max_report_screenshots) {
    window.notice = LocalizedText("report-too-many").with_u64_arg("max", max_report_screenshots);
    return;
  }
  window.screenshots.push_back(std::move(*result));
}

void finish_screenshot_picking(ReportWindowState& window) { window.picker_open = false; }

void remove_screenshot(ReportWindowState& window, std::size_t index) {
  if (index < window.screenshots.size()) {
    window.screenshots.erase(window.screenshots.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

void start_sending(ReportWindowState& window) {
  window.phase = ReportPhase::Sending;
  window.notice.reset();
}

// Only the phase and the notice change. Screenshots and consent stay, so the user can send again
// at once.
void report_send_refused(ReportWindowState& window, LocalizedText message) {
  window.phase = ReportPhase::Editing;
  window.notice = std::move(message);
}

bool queue_assembled_report(ReportWindowState& window, std::string_view name) {
  // False tells the caller not to submit: the report no longer belongs to a send in progress.
  if (window.phase != ReportPhase::Sending) return false;
  window.phase = ReportPhase::Submitted;
  window.submitted_name = std::string(name);
  return true;
}

void apply_report_outcome(ReportWindowState& window, const ReportOutcome& outcome) {
  if (const auto* accepted = std::get_if<ReportOutcome::Accepted>(&outcome.value)) {
    // The remaining count is taken whichever report was accepted; the phase and the id change only
    // for the one this window waits for.
    window.remaining_today = accepted->remaining_today;
    if (waiting_for(window, accepted->name)) {
      window.phase = ReportPhase::Sent;
      window.display_id = accepted->display_id;
    }
  } else if (const auto* queued = std::get_if<ReportOutcome::Queued>(&outcome.value)) {
    if (waiting_for(window, queued->name)) {
      window.phase = ReportPhase::Sent;
      // A queued report counts as sent for the window but has no id yet. Clearing it makes the
      // view choose the "saved" line.
      window.display_id.reset();
    }
  } else if (const auto* failed = std::get_if<ReportOutcome::Failed>(&outcome.value)) {
    if (waiting_for(window, failed->name)) {
      window.phase = ReportPhase::Editing;
      window.notice = LocalizedText("common-plain").with_str_arg("text", failed->message);
    }
  } else if (const auto* limits = std::get_if<ReportOutcome::Limits>(&outcome.value)) {
    window.remaining_today = limits->remaining_today;
  }
}

std::optional<std::string> report_to_withdraw(const ReportWindowState& window) {
  // Once the phase is Sent, closing the window withdraws nothing, even if the report is merely
  // queued.
  if (window.phase != ReportPhase::Submitted) return std::nullopt;
  return window.submitted_name;
}

// Splits the outcomes: Delivered and NotSent become the status message, and the rest go to the
// window in their order. There is one status message, so the last such outcome in a batch wins.
ReportOutcomeRouting route_report_outcomes(std::vector<ReportOutcome> outcomes) {
  ReportOutcomeRouting routing;
  for (ReportOutcome& outcome : outcomes) {
    if (const auto* delivered = std::get_if<ReportOutcome::Delivered>(&outcome.value)) {
      routing.status_message = LocalizedText("report-delivered").with_str_arg("id", delivered->display_id);
    } else if (const auto* not_sent = std::get_if<ReportOutcome::NotSent>(&outcome.value)) {
      routing.status_message = LocalizedText("report-not-sent")
                                   .with_str_arg("id", not_sent->display_id)
                                   .with_str_arg("reason", not_sent->reason);
    } else {
      routing.for_window.push_back(std::move(outcome));
    }
  }
  return routing;
}

ReportWindowView report_window_view(const ReportWindowState& window, const ReportSignInState& sign_in,
                                    std::string_view description) {
  ReportWindowView view;
  // Sent is tested first, so signing out afterwards does not replace the thanks page with the
  // sign-in page.
  if (window.phase == ReportPhase::Sent) {
    view.page = ReportPage::Sent;
  } else if (!sign_in.account_name) {
    view.page = ReportPage::SignIn;
  }
  const bool editing = window.phase == ReportPhase::Editing;
  // Submitted still shows as sending, because the uploader has not answered yet.
  const bool sending = window.phase == ReportPhase::Sending || window.phase == ReportPhase::Submitted;

  view.reporting_as = LocalizedText("report-as").with_str_arg("name", sign_in.account_name.value_or(""));
  // White space around the text does not count towards the limit, and a text of exactly the
  // maximum length is not over it.
  view.characters = bugreport::count_scalars(bugreport::trim_white_space(description));
  view.characters_over = view.characters > report_description_max_chars;
  view.description_enabled = editing;
  view.attach_enabled = editing && !window.picker_open && window.screenshots.size() < max_report_screenshots;
  view.remove_enabled = editing;
  view.consent_enabled = editing;
  view.send_enabled = report_can_send(window, sign_in, description);
  view.busy = sending;
  view.reports_disabled = !sign_in.reports_enabled;
  view.send_label = LocalizedText(sending ? "report-sending" : "report-send");
  view.screenshot_count = LocalizedText("report-screenshot-count")
                              .with_u64_arg("count", window.screenshots.size())
                              .with_u64_arg("max", max_report_screenshots);
  // Until an outcome has brought a count, there is no line about the reports left, rather than a
  // guessed number.
  if (window.remaining_today) {
    view.left_today = LocalizedText("report-left-today")
                          .with_u32_arg("left", *window.remaining_today)
                          .with_u32_arg("max", reports_per_day);
  }
  view.sign_in_enabled = sign_in.can_start_sign_in;
  view.finishing_sign_in = sign_in.sign_in_running;
  view.sent_line = window.display_id ? LocalizedText("report-id").with_str_arg("id", *window.display_id)
                                     : LocalizedText("report-saved");
  return view;
}

}  // namespace tavrin::launcher::ui
