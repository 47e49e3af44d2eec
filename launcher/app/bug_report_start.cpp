/*
 * Sets up bug reporting for the launcher: which service reports go to, the uploader with its queue
 * folder, and the dialog that picks files to attach. The service address comes from an environment
 * variable if it passes the checks, otherwise from the built-in value, with a warning logged when
 * a given one is turned down. Picking files goes from the GUI thread to the background for disk
 * reads and back to open the dialog, which answers exactly once. BugReports ties these together
 * and starts the report windows' polling as its last step.
 */
#include "launcher/app/bug_report_start.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "bugreport/qt/qt_screenshot_codec.h"
#include "core/events/events.h"
#include "core/net/url.h"
#include "launcher/i18n/localization.h"
#include "launcher/ui/kit/background.h"
#include "platform/environment.h"

namespace tavrin::launcher::app {

namespace {

// Returns the first problem found, or nothing when the address will do. A path such as /reports, a
// query or a fragment is refused, because only the origin is used later and the rest would be lost
// silently.
std::optional<std::string> address_problem(const core::Url& url) {
  if (url.scheme() != "https") return "it is not an https address";
  if (!url.username().empty() || !url.password().empty()) return "it carries credentials";
  if (url.pathname() != "/" || url.query() || url.fragment()) return "it is more than a service root";
  return std::nullopt;
}

// Falls back to the home folder when the pictures folder is unnamed or does not exist as a folder.
// The check reads the disk, so pick_files calls this from its background job.
QString screenshot_folder(const QString& pictures, const QString& home) {
  return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : home;
}

// The system's open-file dialog in `folder`: files only, several at once,
// no filter, `label` on its confirm button. `done` gets one answer.
void open_file_dialog(const QString& folder, const QString& label,
                      std::function<void(ui::PickerAnswer)> done) {
  // The dialog has no parent and no owner here; it deletes itself when closed.
  auto* dialog = new QFileDialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setLabelText(QFileDialog::Accept, label);
  dialog->setDirectory(folder);
  // One answer: the files chosen, or dismissed however the dialog ends.
  auto answered = std::make_shared<bool>(false);
  // Both connections below hold a copy of this lambda, so the flag is shared between them. An
  // accepted dialog emits finished as well as filesSelected, and the flag drops the dismissal that
  // would follow the chosen files.
  auto answer = [answered, done = std::move(done)](ui::PickerAnswer a) {
    if (*answered) return;
    *answered = true;
    done(std::move(a));
  };
  QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [answer](const QStringList& files) {
    ui::PickerChose chose;
    for (const QString& file : files) chose.paths.emplace_back(file.toStdString());
    answer(std::move(chose));
  });
  QObject::connect(dialog, &QFileDialog::finished, dialog, [answer](int) { answer(ui::PickerDismissed{}); });
  // Returns at once, without a nested event loop; the answer arrives through the signals.
  dialog->open();
}

}  // namespace

// Unset or empty gives the built-in service without a warning, a refused value gives it with one,
// and an accepted value replaces it.
ReportServiceChoice choose_report_service(std::optional<std::string_view> value) {
  ReportServiceChoice choice{std::string(builtin_report_service), std::nullopt};
  if (!value || value->empty()) return choice;
  auto url = core::parse_url(*value);
  std::optional<std::string> problem =
      url ? address_problem(*url) : std::optional<std::string>("it is no address");
  if (problem) {
    // Names the problem but not the value, so credentials in a refused address do not get into the
    // log this way.
    choice.warning = "TAVRIN_REPORT_ENDPOINT ignored: " + *problem + "; using the built-in report service";
    return choice;
  }
  choice.base = url->origin();
  return choice;
}

std::shared_ptr<bugreport::UploaderHandle> start_launcher_bug_report_uploader(
    const std::filesystem::path& data_folder) {
  const std::optional<std::string> value = platform::environment_variable("TAVRIN_REPORT_ENDPOINT");
  // The view points into `value`, which therefore has to live until this call returns.
  ReportServiceChoice service =
      choose_report_service(value ? std::optional<std::string_view>(*value) : std::nullopt);
  if (service.warning) core::log_event(core::Level::Warn, "tavrin_start::bug_report", "{}", *service.warning);
  return bugreport::start_bug_report_uploader(
      {.queue_folder = data_folder / "bug-reports", .service_base = std::move(service.base)});
}

std::shared_ptr<const bugreport::ScreenshotCodec> launcher_screenshot_codec() {
  return std::make_shared<bugreport::QtScreenshotCodec>();
}

FileDialogPicker::FileDialogPicker() : qt_texts_(std::make_shared<QtTexts>()) {}

void FileDialogPicker::pick_files(const std::string& confirm_label,
                                  std::function<void(ui::PickerAnswer)> done) {
  // The folder is looked up, and Qt's texts of a language the dialog has
  // not spoken yet are read, off the GUI thread; the dialog opens after.
  const i18n::UiLanguage language = i18n::current_ui_language();
  // Decided once, before the job starts, so that the reading and the installing below agree even
  // if the texts change in between.
  const bool read_texts = !qt_texts_->speaks(language);
  struct Opening {
    QString folder;
    QByteArray qt_catalogue;
  };
  // The callback holds the texts by shared pointer and the application is its context object, so
  // neither depends on this picker still existing.
  ui::run_in_background(
      QCoreApplication::instance(),
      [language, read_texts] {
        return Opening{screenshot_folder(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                         QDir::homePath()),
                       read_texts ? QtTexts::read_catalogue(language) : QByteArray()};
      },
      [texts = qt_texts_, language, read_texts, label = QString::fromStdString(confirm_label),
       done = std::move(done)](Opening opening) mutable {
        // Has to come before the dialog is built, so that Qt's own labels are in the chosen
        // language from the start.
        if (read_texts) texts->install(language, std::move(opening.qt_catalogue));
        open_file_dialog(opening.folder, label, std::move(done));
      });
}

// The picker is handed to the report windows while they are constructed, so `picker_` must be
// declared before `windows_`: members are built in the order of their declaration, not of this
// list.
BugReports::BugReports(const std::filesystem::path& data_folder, ui::ReportHost& host,
                       std::function<void(i18n::LocalizedText)> show_status)
    : uploader_(start_launcher_bug_report_uploader(data_folder)),
      windows_(std::make_unique<ui::ReportWindows>(host, picker_, launcher_screenshot_codec(),
                                                   std::move(show_status))) {
  windows_->start_polling();
}

}  // namespace tavrin::launcher::app
