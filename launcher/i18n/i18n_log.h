// The log events of the localisation code, target "tavrin_start::i18n".
//
// They all pass through log_i18n_event, so moving them onto the launcher's
// structured event facade is a change to this one module. Until then they go
// to standard error, or to the sink a test installs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::launcher::i18n {

inline constexpr std::string_view i18n_log_target = "tavrin_start::i18n";

enum class I18nLogLevel { Warn, Error };

struct I18nLogField {
  std::string_view name;  // a literal
  std::string value;
};

struct I18nLogEvent {
  I18nLogLevel level;
  std::string_view message;  // a literal
  std::vector<I18nLogField> fields;
};

// May be called from any thread.
void log_i18n_event(const I18nLogEvent& event);

using I18nLogSink = std::function<void(const I18nLogEvent&)>;

// Sends every later event to `sink` (an empty sink restores standard error)
// and gives the sink it replaces.
I18nLogSink set_i18n_log_sink(I18nLogSink sink);

}  // namespace tavrin::launcher::i18n
