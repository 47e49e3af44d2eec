// The "Report a bug" window without Qt: its state, the updates that change
// it, and what its view shows, as plain functions on plain structs.
//
// The window moves Editing -> Sending (Send pressed: token check and
// assembly run) -> Submitted (handed to the uploader under its name) -> Sent
// (the uploader's first answer). A refusal or failure returns it to Editing
// with a notice, keeping the description, screenshots and consent. Late
// answers cannot change a window that has moved on: an assembled report is
// dropped unless the window is still Sending, and an uploader answer counts
// only for the name the window submitted.
//
// Also here: how the 1 s outcome poll routes the uploader's answers between
// the open window and the home screen's message bar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bugreport/uploader.h"
#include "launcher/i18n/localization.h"

namespace tavrin::launcher::ui {

inline constexpr std::size_t max_report_screenshots = 5;
// The "max" of the daily line: a fixed number, not the service's.
inline constexpr std::uint32_t reports_per_day = 50;
inline constexpr std::size_t report_description_max_chars = 1000;

// What the window reads of the home screen before it draws and sends.
struct ReportSignInState {
  std::optional<std::string> account_name;  // none when signed out
  bool reports_enabled = false;             // the account's bugreport.enabled
  bool can_start_sign_in = false;           // an OAuth client and no sign-in running
  bool sign_in_running = false;
};

struct ReportScreenshot {
  std::string jpeg;  // at most 2 MiB
  std::string file_name;
  bool operator==(const ReportScreenshot&) const = default;
};

enum class ReportPhase { Editing, Sending, Submitted, Sent };

struct ReportWindowState {
  ReportPhase phase = ReportPhase::Editing;
  std::string submitted_name;             // while Submitted
  std::optional<std::string> display_id;  // when Sent: none means saved for later
  std::vector<ReportScreenshot> screenshots;
  std::optional<i18n::LocalizedText> notice;
  std::optional<std::uint32_t> remaining_today;
  bool picker_open = false;
  bool consent = false;
};

bool report_can_send(const ReportWindowState& window, const ReportSignInState& sign_in,
                     std::string_view description);

// The attach click: true when the picker is to be opened (the notice is
// then cleared); false while one is open or the window is full.
bool start_screenshot_picking(ReportWindowState& window);
void show_picker_failure(ReportWindowState& window, std::string_view reason);
void process_picked_files(ReportWindowState& window);
// One picked file's result: a screenshot, or the refusal to show.
void add_picked_screenshot(ReportWindowState& window,
                           std::expected<ReportScreenshot, i18n::LocalizedText> result);
void finish_screenshot_picking(ReportWindowState& window);
void remove_screenshot(ReportWindowState& window, std::size_t index);

// The Send click once it passed report_can_send: Sending, notice cleared.
void start_sending(ReportWindowState& window);
// Back to Editing with the message; the window's content is kept.
void report_send_refused(ReportWindowState& window, i18n::LocalizedText message);
// True when the assembled report is to be submitted (the window was still
// Sending; it is Submitted under `name` now).
bool queue_assembled_report(ReportWindowState& window, std::string_view name);
// One of the uploader's answers meant for the window (Accepted, Queued,
// Failed, Limits); the others change nothing.
void apply_report_outcome(ReportWindowState& window, const bugreport::ReportOutcome& outcome);
// On close: the name of a submitted report still waiting for its first
// answer, which is then withdrawn.
std::optional<std::string> report_to_withdraw(const ReportWindowState& window);

// The poll's split of what the uploader sent since the last poll: the
// window's answers in order, and the message bar's last notice.
struct ReportOutcomeRouting {
  std::vector<bugreport::ReportOutcome> for_window;
  std::optional<i18n::LocalizedText> status_message;
};
ReportOutcomeRouting route_report_outcomes(std::vector<bugreport::ReportOutcome> outcomes);

enum class ReportPage { Editing, SignIn, Sent };

// Everything the window's view shows.
struct ReportWindowView {
  ReportPage page = ReportPage::Editing;
  // Editing page
  i18n::LocalizedText reporting_as;
  std::size_t characters = 0;  // of the trimmed description
  bool characters_over = false;
  bool description_enabled = true;
  bool attach_enabled = true;
  bool remove_enabled = true;
  bool consent_enabled = true;
  bool send_enabled = false;
  bool busy = false;
  bool reports_disabled = false;
  i18n::LocalizedText send_label;
  i18n::LocalizedText screenshot_count;
  std::optional<i18n::LocalizedText> left_today;
  // Sign-in page
  bool sign_in_enabled = false;
  bool finishing_sign_in = false;
  // Sent page
  i18n::LocalizedText sent_line;
};
ReportWindowView report_window_view(const ReportWindowState& window, const ReportSignInState& sign_in,
                                    std::string_view description);

}  // namespace tavrin::launcher::ui
