#include "launcher/app/qt_messages.h"

#include <QMessageLogContext>
#include <QString>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "crash/panic.h"
#include "launcher/services/log.h"

namespace tavrin::launcher::app {
namespace {

// Stored before the handler is installed: a message from another thread
// finds it set.
std::atomic<QtMessageHandler> previous_handler = nullptr;

core::Level level_of(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return core::Level::Debug;
    case QtInfoMsg:
      return core::Level::Info;
    case QtWarningMsg:
      return core::Level::Warn;
    case QtCriticalMsg:
    case QtFatalMsg:
      break;
  }
  return core::Level::Error;
}

std::string cleaned(const QString& message) { return services::redact_foreign_text(message.toStdString()); }

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    // Qt aborts once the handler returns: end as a panic instead, so the
    // crash is logged and reported.
    crash::panic("Qt: " + cleaned(message));
  }
  const core::Level level = level_of(type);
  if (core::enabled(level, qt_log_target)) {
    auto event = core::log_event(level, qt_log_target, "{}", cleaned(message));
    // "default" is the category of plain qWarning() calls: no category at all.
    if (context.category != nullptr && std::strcmp(context.category, "default") != 0) {
      event.field("category", std::string(context.category));
    }
  }
  if (const QtMessageHandler previous = previous_handler.load(); previous != nullptr) {
    previous(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
  }
}

}  // namespace

void forward_qt_messages() {
  // Qt tells the handler in place only when another one replaces it: Qt's
  // own handler takes the messages for that moment, and the one found is
  // stored before ours is installed.
  const QtMessageHandler previous = qInstallMessageHandler(nullptr);
  // Installed already: kept as the previous handler, it would call itself
  // for ever.
  if (previous != on_qt_message) previous_handler.store(previous);
  qInstallMessageHandler(on_qt_message);
}

}  // namespace tavrin::launcher::app
