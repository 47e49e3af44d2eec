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
#include "launcher/ui/report_host.h"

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

// The system's open-file dialog: files only, several at once, no filter.
class FileDialogPicker final : public ui::ScreenshotPicker {
 public:
  void pick_files(const std::string& confirm_label, std::function<void(ui::PickerAnswer)> done) override;
};

}  // namespace tavrin::launcher::app
