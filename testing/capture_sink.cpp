/*
 * Turns the events and spans that the logging core reports into owned copies a test can inspect
 * later. Opening a span appends a copy to spans_, and later record and close calls find that copy
 * by id and update it in place; events are only appended. Callbacks and accessors share one mutex,
 * and accessors return copies, so a result is a snapshot that later logging does not change.
 */
#include "testing/capture_sink.h"

#include <algorithm>

namespace tavrin::testing {

std::vector<CapturedField> capture_fields(std::span<const core::Field> fields) {
  std::vector<CapturedField> out;
  out.reserve(fields.size());
  for (const auto& field : fields) out.push_back({std::string(field.name.view()), field.value});
  return out;
}

std::optional<core::FieldValue> CapturedEvent::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return f.value;
  }
  return std::nullopt;
}

CaptureSink::CaptureSink(core::LevelFilter level, std::string target_prefix)
    : level_(level), target_prefix_(std::move(target_prefix)) {}

bool CaptureSink::enabled(core::Level level, std::string_view target) const {
  // The prefix is compared as plain text, not by name segment: "net" admits "net.http" and also
  // "network".
  return core::level_passes(level_, level) && target.starts_with(target_prefix_);
}

void CaptureSink::on_event(const core::Event& event) {
  // Initialisers follow the member order of CapturedEvent. The two empty ones are span_names and
  // span_ids, which the loop below fills in step, so the same index in both means the same span.
  CapturedEvent captured{event.level,
                         std::string(event.target),
                         std::string(event.message),
                         capture_fields(event.fields),
                         event.time,
                         {},
                         {},
                         std::this_thread::get_id()};
  for (const core::SpanData* span : core::span_scope(event.span)) {
    captured.span_names.emplace_back(span->name());
    captured.span_ids.push_back(span->id());
  }
  // Locked only once the copy is complete, so other threads wait just for the move.
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(captured));
}

void CaptureSink::on_span_open(const core::SpanData& span) {
  CapturedSpan captured;
  captured.id = span.id();
  captured.parent_id = span.parent() ? span.parent()->id() : 0;
  captured.name = span.name();
  captured.target = span.target();
  captured.level = span.level();
  captured.fields_at_open = capture_fields(*span.fields());
  // Two copies, because on_span_record replaces fields while fields_at_open must keep the opening
  // values.
  captured.fields = captured.fields_at_open;
  captured.opened_at = span.opened_at();
  captured.thread = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  spans_.push_back(std::move(captured));
}

void CaptureSink::on_span_record(const core::SpanData& span, const core::Field&) {
  // Reads the span's whole field list again and ignores the single field passed in, so the stored
  // list is replaced, not appended to.
  auto fields = capture_fields(*span.fields());
  std::lock_guard lock(mutex_);
  for (auto& captured : spans_) {
    if (captured.id == span.id()) captured.fields = fields;
  }
}

void CaptureSink::on_span_close(const core::SpanData& span, const core::SpanClose& close) {
  std::lock_guard lock(mutex_);
  for (auto& captured : spans_) {
    if (captured.id != span.id()) continue;
    captured.closed = true;
    captured.closed_at = close.closed_at;
    captured.elapsed = close.elapsed;
  }
}

std::vector<CapturedEvent> CaptureSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<CapturedSpan> CaptureSink::spans() const {
  std::lock_guard lock(mutex_);
  return spans_;
}

std::optional<CapturedSpan> CaptureSink::span(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(spans_.begin(), spans_.end(), [&](const auto& s) { return s.id == id; });
  if (it == spans_.end()) return std::nullopt;
  return *it;
}

// sink_ is declared before registration_, so it exists when it is registered, and the registration
// is destroyed before this object's reference to the sink.
ScopedCapture::ScopedCapture(core::LevelFilter level, std::string target_prefix)
    : sink_(std::make_shared<CaptureSink>(level, std::move(target_prefix))),
      registration_(core::register_sink(sink_)) {}

}  // namespace tavrin::testing
