// Telemetry records and their OTLP/HTTP JSON encoding.
//
// The records are what the launcher exports: finished spans with their events,
// log records, and the cumulative values of monotonic counters. The encoders
// write one request body each, in the OTLP JSON form every standard collector
// accepts: lowerCamelCase keys, trace and span ids as lower-case hexadecimal,
// 64-bit integers and nanosecond times as decimal strings, enums as integers.
// Text that is not valid UTF-8 is written with U+FFFD in place of the bad
// bytes, so a body is always valid JSON.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/events/events.h"
#include "platform/clock.h"

namespace tavrin::launcher::services {

// The instrumentation scope of the launcher's tracer, meter and product events.
inline constexpr std::string_view telemetry_scope = "tavrin-start";

using TraceId = std::array<std::uint8_t, 16>;
using SpanId = std::array<std::uint8_t, 8>;

// Lower-case hexadecimal, two digits a byte.
std::string hex_id(std::span<const std::uint8_t> bytes);

// Where a span sits in its trace: W3C trace context without trace state.
struct SpanContext {
  TraceId trace_id{};
  SpanId span_id{};
  bool sampled = false;

  // Neither id is all zeros.
  bool is_valid() const;
  bool operator==(const SpanContext&) const = default;
};

// OTLP has no unsigned integers: a value above the signed range is sent as text.
using AttributeValue = std::variant<std::string, std::int64_t, double, bool>;

struct Attribute {
  std::string key;
  AttributeValue value;

  bool operator==(const Attribute&) const = default;
};
using Attributes = std::vector<Attribute>;

AttributeValue attribute_value(const core::FieldValue& value);
Attributes attributes_of(std::span<const core::Field> fields);

struct SpanEventRecord {
  platform::WallTime time;
  std::string name;
  Attributes attributes;
};

struct SpanRecord {
  SpanContext context;
  std::optional<SpanId> parent_span_id;  // none for a root span
  std::string name;
  platform::WallTime start;
  platform::WallTime end;
  Attributes attributes;
  std::vector<SpanEventRecord> events;
  std::uint32_t dropped_events = 0;  // beyond the per-span limit
};

struct LogRecord {
  // The instrumentation scope the record is filed under.
  std::string scope;
  platform::WallTime time;
  platform::WallTime observed_time;
  int severity_number = 0;
  std::string severity_text;
  std::string body;
  Attributes attributes;
  // The span current when the record was made, if any.
  std::optional<SpanContext> span;
};

// One counter's cumulative value since start_time.
struct CounterPoint {
  std::string name;
  std::string unit;
  Attributes attributes;
  platform::WallTime start_time;
  platform::WallTime time;
  std::uint64_t value = 0;
};

// Request bodies for /v1/traces, /v1/logs and /v1/metrics. `resource` goes on
// every body. Spans and counters are filed under telemetry_scope; log records
// under their own scope, grouped in order of first appearance.
std::string encode_traces(const Attributes& resource, std::span<const SpanRecord> spans);
std::string encode_logs(const Attributes& resource, std::span<const LogRecord> records);
std::string encode_metrics(const Attributes& resource, std::span<const CounterPoint> points);

}  // namespace tavrin::launcher::services
