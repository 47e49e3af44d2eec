// Qt's own messages in the launcher's log: warnings of the platform plugin,
// QML loading and binding errors, and whatever else Qt and its modules say
// through their message handler. Without it they would reach standard error
// only, which a windowed program shows nobody and a bug report never carries.
//
// Each message becomes one event under qt_log_target at the matching level
// (debug, info, warn; critical is an error), with its category as a field
// when it has one, cleaned as every text the launcher did not write itself
// (services::redact_foreign_text: credentials such as a token in a quoted
// address hidden, e-mail addresses masked, the home folder hidden), so the
// log file and the telemetry log bridge get it cleaned. It also goes on to
// standard error as before. A fatal message is a panic: it is reported as a
// crash before the process ends.
#pragma once

#include <QtGlobal>

#include "core/events/events.h"

namespace tavrin::launcher::app {

inline constexpr core::StaticText qt_log_target = "qt";

// Once, right after the process-wide log subscriber was installed; a
// further call while installed changes nothing.
void forward_qt_messages();

}  // namespace tavrin::launcher::app
