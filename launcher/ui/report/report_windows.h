// The report window as the home screen sees it: at most one open at a time,
// brought to the front when asked for again, and the 1 s poll that takes the
// uploader's answers: those for the open window go to its model, the
// delivery notices to the home screen's message bar.
//
// Closing the window in any way releases its model, which withdraws a report
// still waiting for its first answer.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
#include <expected>
#include <functional>
#include <memory>

#include "bugreport/payload.h"
#include "launcher/ui/report/bug_report_model.h"
#include "launcher/ui/report/report_host.h"

class QQmlEngine;

namespace tavrin::launcher::ui {

inline constexpr int report_poll_interval_ms = 1000;

class ReportWindows : public QObject {
  Q_OBJECT

 public:
  ReportWindows(ReportHost& host, ScreenshotPicker& picker,
                std::shared_ptr<const bugreport::ScreenshotCodec> codec,
                std::function<void(i18n::LocalizedText)> show_status, QObject* parent = nullptr);
  ~ReportWindows() override;

  // Raises the open window, or opens a new one (520 x 660, at least
  // 460 x 600) and asks the uploader for the day's limits. When the window
  // cannot be made, the message bar says so and the error's text is returned.
  std::expected<void, QString> show(QQmlEngine& engine);

  BugReportModel* model() const { return model_; }
  QQuickWindow* window() const { return window_; }

  // Every second from now on: poll_outcomes().
  void start_polling();
  // One poll: every answer the uploader sent since the last one.
  void poll_outcomes();
  // The home screen or the UI language changed.
  void refresh();

 private:
  void release();

  ReportHost& host_;
  ScreenshotPicker& picker_;
  std::shared_ptr<const bugreport::ScreenshotCodec> codec_;
  std::function<void(i18n::LocalizedText)> show_status_;
  QPointer<BugReportModel> model_;
  QPointer<QQuickWindow> window_;
  QTimer poll_;
};

}  // namespace tavrin::launcher::ui
