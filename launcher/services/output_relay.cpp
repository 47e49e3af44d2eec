#include "launcher/services/output_relay.h"

#include "core/auth/email_mask.h"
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
  notify();
}

std::uint64_t OutputLog::on_change(ChangeListener listener) {
  std::lock_guard lock(listeners_mutex_);
  const std::uint64_t id = next_listener_++;
  listeners_.emplace_back(id, std::make_shared<const ChangeListener>(std::move(listener)));
  return id;
}

void OutputLog::remove_listener(std::uint64_t id) {
  std::lock_guard lock(listeners_mutex_);
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void OutputLog::notify() {
  std::vector<std::shared_ptr<const ChangeListener>> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (const auto& listener : listeners) {
    if (*listener) (*listener)();
  }
}

void OutputLog::store(OutputLine line) {
  {
    std::lock_guard lock(mutex_);
    if (lines_.size() >= output_log_max_entries) lines_.pop_front();
    lines_.push_back(std::move(line));
  }
  ++changes_;
  notify();
}

OutputRelay::OutputRelay(std::string label, std::shared_ptr<OutputLog> log)
    : label_(std::make_shared<const std::string>(std::move(label))), log_(std::move(log)) {}

void OutputRelay::operator()(std::uint8_t stream, std::string_view line) const {
  const std::string cleaned = redact_home_paths(core::auth::mask_emails_in_text(line));
  // Logged whole, before the list's lock is taken.
  core::log_event(core::Level::Info, output_relay_target, "[{}] {}", *label_, cleaned);
  const std::string_view kept = platform::truncate_utf8_chars(cleaned, output_line_max_chars);
  log_->store(OutputLine{*label_, std::string(kept), stream});
}

std::string_view build_source_label() { return "build"; }

OutputSink output_line_sink(OutputRelay relay, GameLineHandler handle_game_line) {
  return [relay = OutputSink(std::move(relay)), handle = std::move(handle_game_line)](
             std::uint8_t stream, std::string_view line) { handle(stream, line, relay); };
}

}  // namespace tavrin::launcher::services
