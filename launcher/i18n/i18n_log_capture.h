// For tests: collects the localisation code's log events while it lives.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/i18n/i18n_log.h"

namespace tavrin::launcher::i18n {

class I18nLogCapture {
 public:
  I18nLogCapture()
      : previous_(set_i18n_log_sink([this](const I18nLogEvent& event) {
          std::lock_guard guard(lock_);
          events_.push_back(event);
        })) {}
  ~I18nLogCapture() { set_i18n_log_sink(std::move(previous_)); }
  I18nLogCapture(const I18nLogCapture&) = delete;
  I18nLogCapture& operator=(const I18nLogCapture&) = delete;

  std::vector<I18nLogEvent> events() const {
    std::lock_guard guard(lock_);
    return events_;
  }

  // The messages in order, for compact assertions.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& event : events()) out.emplace_back(event.message);
    return out;
  }

  // The value of a field of the event, or "<absent>".
  static std::string field(const I18nLogEvent& event, std::string_view name) {
    for (const auto& f : event.fields) {
      if (f.name == name) return f.value;
    }
    return "<absent>";
  }

 private:
  mutable std::mutex lock_;
  std::vector<I18nLogEvent> events_;
  I18nLogSink previous_;
};

}  // namespace tavrin::launcher::i18n
