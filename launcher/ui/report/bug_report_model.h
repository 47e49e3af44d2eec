// The "Report a bug" window's model: the window's state (report_window_state.h)
// behind properties for ReportWindow.qml, and its actions.
//
// Every property is recomputed from the state, the home screen's sign-in
// state and the current UI language whenever `changed` is emitted; the
// window's opener emits it (refresh()) when the home screen changes, so the
// pages follow sign-in and the texts follow the language.
//
// Blocking work never runs here: the file picker answers later, picked
// files are checked and re-encoded one at a time on the background pool, and
// the report is assembled there too; each result comes back as a queued call
// that is dropped once the model is gone. Destroying the model while its
// report waits for the uploader's first answer withdraws the report.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <filesystem>
#include <memory>
#include <vector>

#include "bugreport/payload.h"
#include "launcher/ui/report/report_host.h"
#include "launcher/ui/report/report_window_state.h"

namespace tavrin::launcher::ui {

class BugReportModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The launcher opens the report window with its model")

  Q_PROPERTY(QString page READ page NOTIFY changed)
  Q_PROPERTY(QString description READ description WRITE set_description NOTIFY descriptionChanged)
  Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
  Q_PROPERTY(QString reportingAs READ reporting_as NOTIFY changed)
  Q_PROPERTY(QString counter READ counter NOTIFY changed)
  Q_PROPERTY(bool counterOver READ counter_over NOTIFY changed)
  Q_PROPERTY(bool descriptionEnabled READ description_enabled NOTIFY changed)
  Q_PROPERTY(QStringList screenshotNames READ screenshot_names NOTIFY changed)
  Q_PROPERTY(bool attachEnabled READ attach_enabled NOTIFY changed)
  Q_PROPERTY(bool removeEnabled READ remove_enabled NOTIFY changed)
  Q_PROPERTY(QString screenshotCount READ screenshot_count NOTIFY changed)
  Q_PROPERTY(bool consent READ consent NOTIFY changed)
  Q_PROPERTY(bool consentEnabled READ consent_enabled NOTIFY changed)
  Q_PROPERTY(bool reportsDisabled READ reports_disabled NOTIFY changed)
  Q_PROPERTY(QString notice READ notice NOTIFY changed)
  Q_PROPERTY(QString leftToday READ left_today NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool sendEnabled READ send_enabled NOTIFY changed)
  Q_PROPERTY(QString sendLabel READ send_label NOTIFY changed)
  Q_PROPERTY(bool signInEnabled READ sign_in_enabled NOTIFY changed)
  Q_PROPERTY(bool finishingSignIn READ finishing_sign_in NOTIFY changed)
  Q_PROPERTY(QString sentLine READ sent_line NOTIFY changed)
  // The fixed texts, in the current language.
  Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

 public:
  BugReportModel(ReportHost& host, ScreenshotPicker& picker,
                 std::shared_ptr<const bugreport::ScreenshotCodec> codec, QObject* parent = nullptr);
  ~BugReportModel() override;

  QString page() const;
  QString description() const { return description_; }
  void set_description(const QString& text);
  QString placeholder() const;
  QString reporting_as() const;
  QString counter() const;
  bool counter_over() const { return view().characters_over; }
  bool description_enabled() const { return view().description_enabled; }
  QStringList screenshot_names() const;
  bool attach_enabled() const { return view().attach_enabled; }
  bool remove_enabled() const { return view().remove_enabled; }
  QString screenshot_count() const;
  bool consent() const { return state_.consent; }
  bool consent_enabled() const { return view().consent_enabled; }
  bool reports_disabled() const { return view().reports_disabled; }
  QString notice() const;
  QString left_today() const;
  bool busy() const { return view().busy; }
  bool send_enabled() const { return view().send_enabled; }
  QString send_label() const;
  bool sign_in_enabled() const { return view().sign_in_enabled; }
  bool finishing_sign_in() const { return view().finishing_sign_in; }
  QString sent_line() const;
  QVariantMap texts() const;

  const ReportWindowState& state() const { return state_; }

  Q_INVOKABLE void requestSignIn();
  Q_INVOKABLE void pickScreenshots();
  Q_INVOKABLE void removeScreenshot(int index);
  Q_INVOKABLE void setConsent(bool value);
  Q_INVOKABLE void send();
  // Close and Cancel: the window's opener closes the window.
  Q_INVOKABLE void close();

  // An answer of the uploader for this window (from the outcome poll).
  void apply_outcome(const bugreport::ReportOutcome& outcome);
  // The home screen or the UI language changed: draw again.
  void refresh();

 signals:
  void changed();
  void descriptionChanged();
  void closeRequested();

 private:
  ReportWindowView view() const;
  void update();
  void attach_next(std::shared_ptr<const std::vector<std::filesystem::path>> paths, std::size_t index);

  ReportHost& host_;
  ScreenshotPicker& picker_;
  std::shared_ptr<const bugreport::ScreenshotCodec> codec_;
  ReportWindowState state_;
  QString description_;
  std::shared_ptr<bugreport::UploaderHandle> submitted_to_;
};

}  // namespace tavrin::launcher::ui
