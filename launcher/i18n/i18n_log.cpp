/*
 * Hands each localisation log event to the installed sink, or prints it as one line on standard
 * error when there is none. The sink is shared by all threads behind a mutex.
 */
#include "launcher/i18n/i18n_log.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/debug_format.h"

namespace tavrin::launcher::i18n {
namespace {

std::mutex sink_lock;
I18nLogSink installed_sink;

void write_to_stderr(const I18nLogEvent& event) {
  std::string line = fmt::format("{} {}: {}", event.level == I18nLogLevel::Error ? "ERROR" : " WARN",
                                 i18n_log_target, event.message);
  for (const auto& field : event.fields) {
    line += fmt::format(" {}={}", field.name, platform::debug_quote(field.value));
  }
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace

void log_i18n_event(const I18nLogEvent& event) {
  I18nLogSink sink;
  {
    std::lock_guard guard(sink_lock);
    // Copied here and called after the lock is released, so a sink may itself log or be replaced
    // without a deadlock on sink_lock.
    sink = installed_sink;
  }
  if (sink) {
    sink(event);
  } else {
    write_to_stderr(event);
  }
}

I18nLogSink set_i18n_log_sink(I18nLogSink sink) {
  std::lock_guard guard(sink_lock);
  return std::exchange(installed_sink, std::move(sink));
}

}  // namespace tavrin::launcher::i18n
