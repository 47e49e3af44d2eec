#include "launcher/services/output_relay.h"

#include <map>

#include "bugreport/redact.h"
#include "launcher/services/log.h"
#include "platform/utf8.h"

namespace tavrin::launcher::services {

std::vector<OutputLine> OutputLog::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void OutputLog::clear() {
  {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  ++changes_;
}

void OutputLog::store(OutputLine line) {
  {
    std::lock_guard lock(mutex_);
    if (lines_.size() >= output_log_max_entries) lines_.pop_front();
    lines_.push_back(std::move(line));
  }
  ++changes_;
}

struct OutputRelay::Carries {
  std::mutex mutex;
  std::map<std::uint8_t, bugreport::RedactCarry> streams;
};

OutputRelay::OutputRelay(std::string label, std::shared_ptr<OutputLog> log)
    : label_(std::make_shared<const std::string>(std::move(label))),
      log_(std::move(log)),
      carries_(std::make_shared<Carries>()) {}

void OutputRelay::operator()(std::uint8_t stream, std::string_view line) const {
  const std::string cleaned = [&] {
    std::lock_guard lock(carries_->mutex);
    return redact_foreign_text(line, &carries_->streams[stream]);
  }();
  // Logged whole, before the list's lock is taken.
  core::log_event(core::Level::Info, output_relay_target, "[{}] {}", *label_, cleaned);
  const std::string_view kept = platform::truncate_utf8_chars(cleaned, output_line_max_chars);
  log_->store(OutputLine{*label_, std::string(kept), stream});
}

}  // namespace tavrin::launcher::services
