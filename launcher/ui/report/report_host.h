// What the "Report a bug" window needs of the world around it, each behind a
// small interface so the window runs, and is tested, without the home screen
// or the system's file dialog:
//   - ReportHost: the home screen (its account, its sign-in, the uploader,
//     the parts of a report it knows, and the report's access token);
//   - ScreenshotPicker: the system's open-file dialog.
// Every call is made on the GUI thread, and every callback runs there.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bugreport/uploader.h"
#include "launcher/i18n/localization.h"
#include "launcher/services/report_token_check.h"
#include "launcher/ui/report/report_window_state.h"

class QObject;

namespace tavrin::launcher::ui {

// The parts of a report that the home screen knows at Send.
struct ReportSendContext {
  std::filesystem::path logs_folder;         // the data folder's logs
  std::optional<std::string> game_version;   // the installed game's, if any
  std::optional<std::string> refresh_token;  // of the signed-in account, kept out of the report
  std::string subject;                       // the signed-in account
};

// The access token for one report, or the refusal to show in the window.
using ReportTokenResult = std::expected<std::string, i18n::LocalizedText>;

class ReportHost {
 public:
  virtual ~ReportHost() = default;
  virtual ReportSignInState report_sign_in_state() const = 0;
  // Starts the browser sign-in (nothing when it cannot start).
  virtual void start_browser_sign_in() = 0;
  // None when the launcher runs without an uploader.
  virtual std::shared_ptr<bugreport::UploaderHandle> report_uploader() const = 0;
  virtual ReportSendContext report_send_context() const = 0;
  // Checks for a fresh token, renewing the sign-in when needed; `done` runs
  // once, at once or after the renewal.
  virtual void obtain_report_token(std::function<void(ReportTokenResult)> done) = 0;
};

// The home screen's side of obtain_report_token: the check, and when it asks
// for one, the renewal on the background pool; `adopt` then gets the new
// session on the GUI thread (unless `owner` is gone; the token is still
// handed to `done`, which the caller guards itself).
void obtain_report_token(
    QObject* owner, const services::ReportTokenSituation& situation,
    std::function<std::expected<core::auth::AccountSession, services::TokenRefused>()> renew,
    std::function<void(core::auth::AccountSession)> adopt, std::function<void(ReportTokenResult)> done);

struct PickerDismissed {};
struct PickerFailed {
  std::string reason;
};
struct PickerChose {
  std::vector<std::filesystem::path> paths;  // in the picker's order
};
using PickerAnswer = std::variant<PickerDismissed, PickerFailed, PickerChose>;

class ScreenshotPicker {
 public:
  virtual ~ScreenshotPicker() = default;
  // Asks for files (files only, several at once, no type filter) with the
  // confirm label; `done` runs once. A picker that goes away without an
  // answer counts as dismissed.
  virtual void pick_files(const std::string& confirm_label, std::function<void(PickerAnswer)> done) = 0;
};

}  // namespace tavrin::launcher::ui
