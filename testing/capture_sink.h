// A sink that records every event and span it is given, so tests can check
// what code logged: level, target, message, fields in order and the spans
// around each event. ScopedCapture registers one for the life of a test.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/events/events.h"

namespace tavrin::testing {

struct CapturedField {
  std::string name;
  core::FieldValue value;

  friend bool operator==(const CapturedField&, const CapturedField&) = default;
};

struct CapturedEvent {
  core::Level level;
  std::string target;
  std::string message;
  std::vector<CapturedField> fields;
  platform::WallTime time;
  // Names and ids of the enclosing spans, outermost first.
  std::vector<std::string> span_names;
  std::vector<std::uint64_t> span_ids;
  std::thread::id thread;

  // The value of the first field with this name, if any.
  std::optional<core::FieldValue> field(std::string_view name) const;
};

struct CapturedSpan {
  std::uint64_t id = 0;
  std::uint64_t parent_id = 0;  // 0 for a root span
  std::string name;
  std::string target;
  core::Level level = core::Level::Info;
  std::vector<CapturedField> fields_at_open;
  std::vector<CapturedField> fields;  // as now, recorded values included
  platform::WallTime opened_at;
  std::thread::id thread;
  bool closed = false;
  platform::WallTime closed_at;
  platform::Duration elapsed{};
};

std::vector<CapturedField> capture_fields(std::span<const core::Field> fields);

class CaptureSink final : public core::Sink {
 public:
  // Passes `level` and above under targets that begin with `target_prefix`.
  explicit CaptureSink(core::LevelFilter level = core::LevelFilter::Trace, std::string target_prefix = {});

  core::LevelFilter max_level() const override { return level_; }
  bool enabled(core::Level level, std::string_view target) const override;
  void on_event(const core::Event& event) override;
  void on_span_open(const core::SpanData& span) override;
  void on_span_record(const core::SpanData& span, const core::Field& field) override;
  void on_span_close(const core::SpanData& span, const core::SpanClose& close) override;

  std::vector<CapturedEvent> events() const;
  // Spans in the order they opened.
  std::vector<CapturedSpan> spans() const;
  std::optional<CapturedSpan> span(std::uint64_t id) const;

 private:
  const core::LevelFilter level_;
  const std::string target_prefix_;
  mutable std::mutex mutex_;
  std::vector<CapturedEvent> events_;
  std::vector<CapturedSpan> spans_;
};

// A CaptureSink registered while this lives.
class ScopedCapture {
 public:
  explicit ScopedCapture(core::LevelFilter level = core::LevelFilter::Trace, std::string target_prefix = {});

  CaptureSink& sink() { return *sink_; }
  std::vector<CapturedEvent> events() const { return sink_->events(); }
  std::vector<CapturedSpan> spans() const { return sink_->spans(); }

 private:
  std::shared_ptr<CaptureSink> sink_;
  core::SinkRegistration registration_;
};

}  // namespace tavrin::testing
