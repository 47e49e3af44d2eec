// What the launcher program starts for bug reports: the uploader thread with
// the report queue in the data folder, and the system's file dialog as the
// report window's screenshot picker.
//
// The report service is the built-in address. TAVRIN_REPORT_ENDPOINT may
// name another one (the demo services do), but only an https origin: no
// path, query, fragment or credentials, so the setting cannot point the
// account's token at anything but a service root.
#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bugreport/payload.h"
#include "bugreport/uploader.h"
#include "launcher/app/qt_texts.h"
#include "launcher/ui/report/report_host.h"
#include "launcher/ui/report/report_windows.h"

namespace tavrin::launcher::app {

inline constexpr std::string_view builtin_report_service = "https://reports.tavrin.game";

struct ReportServiceChoice {
  std::string base;                    // without a trailing slash
  std::optional<std::string> warning;  // why the variable was ignored
};
// The service for the variable's value (none when it is not set).
ReportServiceChoice choose_report_service(std::optional<std::string_view> value);

// Starts the uploader over <data folder>/bug-reports, with the report token
// slot as its token provider. None when the thread cannot start; the
// launcher then runs without bug reports. Logs a warning when
// TAVRIN_REPORT_ENDPOINT is ignored.
std::shared_ptr<bugreport::UploaderHandle> start_launcher_bug_report_uploader(
    const std::filesystem::path& data_folder);

// The picture codec of the launcher's screenshots.
std::shared_ptr<const bugreport::ScreenshotCodec> launcher_screenshot_codec();

// The system's open-file dialog: files only, several at once, no filter,
// opened in the player's pictures folder (the home folder when there is
// none), its own texts in the interface language (qt_texts.h).
class FileDialogPicker final : public ui::ScreenshotPicker {
 public:
  FileDialogPicker();
  void pick_files(const std::string& confirm_label, std::function<void(ui::PickerAnswer)> done) override;

 private:
  // Shared with a dialog still opening, which may outlive the picker.
  std::shared_ptr<QtTexts> qt_texts_;
};

// Everything the program keeps for bug reports, made once in start-up: the
// uploader (absent when its thread could not start; the window then says
// reports are unavailable), the picture codec, the file dialog, and the
// report window with its 1 s outcome poll, already running.
class BugReports {
 public:
  // `show_status` puts a text in the home screen's message bar.
  BugReports(const std::filesystem::path& data_folder, ui::ReportHost& host,
             std::function<void(i18n::LocalizedText)> show_status);

  const std::shared_ptr<bugreport::UploaderHandle>& uploader() const { return uploader_; }
  ui::ReportWindows& windows() { return *windows_; }

 private:
  std::shared_ptr<bugreport::UploaderHandle> uploader_;
  FileDialogPicker picker_;
  std::unique_ptr<ui::ReportWindows> windows_;
};

}  // namespace tavrin::launcher::app
