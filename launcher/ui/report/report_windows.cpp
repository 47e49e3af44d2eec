/*
 * Keeps at most one report window with its model, and carries upload answers to them. show()
 * builds the model, then a QML window bound to it, and window_ being set is what counts as "open".
 * Hiding the window leads to release(), which empties both pointers and lets a later show() start
 * afresh. Independently of that, each timer tick takes the uploader's answers and splits them
 * between the open model and the status callback.
 */
#include "launcher/ui/report/report_windows.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include "launcher/ui/kit/windows.h"

namespace tavrin::launcher::ui {

ReportWindows::ReportWindows(ReportHost& host, ScreenshotPicker& picker,
                             std::shared_ptr<const bugreport::ScreenshotCodec> codec,
                             std::function<void(i18n::LocalizedText)> show_status, QObject* parent)
    : QObject(parent),
      host_(host),
      picker_(picker),
      codec_(std::move(codec)),
      show_status_(std::move(show_status)) {
  poll_.setInterval(report_poll_interval_ms);
  connect(&poll_, &QTimer::timeout, this, &ReportWindows::poll_outcomes);
}

ReportWindows::~ReportWindows() {
  // The closing window must not call back into this half-destroyed object.
  if (QQuickWindow* window = window_.data()) {
    QObject::disconnect(window, nullptr, this, nullptr);
    delete window;
  }
  // Left to QObject's own clean-up of children, the model would outlive the members of this class.
  // Deleting a null pointer does nothing, so a closed window needs no check.
  delete model_.data();
}

std::expected<void, QString> ReportWindows::show(QQmlEngine& engine) {
  if (window_) {
    bring_to_front(*window_);
    return {};
  }
  auto* model = new BugReportModel(host_, picker_, codec_, this);
  auto opened = open_secondary_window(engine, QStringLiteral("report/ReportWindow.qml"),
                                      {{"reportModel", QVariant::fromValue(model)}}, report_window_spec);
  if (!opened) {
    // Neither member is set yet, so after a failure the next show() tries again from the start.
    delete model;
    QString errors = opened.error();
    if (errors.isEmpty()) errors = QStringLiteral("report/ReportWindow.qml did not load");
    if (show_status_) {
      show_status_(
          i18n::LocalizedText("window-error-report").with_string_arg("reason", errors.toStdString()));
    }
    return std::unexpected(errors);
  }
  QQuickWindow* window = *opened;
  model_ = model;
  window_ = window;
  connect(model, &BugReportModel::closeRequested, window, &QQuickWindow::close);
  // However the window closes, the window and its model go with it.
  connect(window, &QQuickWindow::visibleChanged, this, [this, window] {
    // The signal also fires when the window appears, hence the visibility test. The comparison
    // ignores a window already released, which may still exist while a newer one is open.
    if (!window->isVisible() && window == window_) release();
  });
  if (auto uploader = host_.report_uploader()) bugreport::refresh_report_limits(*uploader);
  return {};
}

void ReportWindows::release() {
  // Called from the window's own signal: both go once it has returned, the
  // window first so that its bindings never see the model gone.
  if (window_) window_->deleteLater();
  if (model_) model_->deleteLater();
  // deleteLater() only queues the deletion. Clearing the pointers now lets show() open a new
  // window before the old one is really gone.
  window_.clear();
  model_.clear();
}

void ReportWindows::start_polling() { poll_.start(); }

void ReportWindows::poll_outcomes() {
  auto uploader = host_.report_uploader();
  if (!uploader) return;
  // Answers are taken whether or not a window is open. Without a model, the for_window part is
  // dropped with this poll, while the status message still goes out.
  ReportOutcomeRouting routing = route_report_outcomes(bugreport::take_report_outcomes(*uploader));
  if (model_) {
    for (const bugreport::ReportOutcome& outcome : routing.for_window) model_->apply_outcome(outcome);
  }
  if (routing.status_message && show_status_) show_status_(std::move(*routing.status_message));
}

void ReportWindows::refresh() {
  if (model_) model_->refresh();
}

}  // namespace tavrin::launcher::ui
