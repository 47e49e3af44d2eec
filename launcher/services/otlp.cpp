/*
 * Turns finished spans, log records and counter values into OTLP JSON request bodies. Each encoder
 * creates its own Writer, lets begin_body() open the nesting shared by all three signals, writes
 * one or more scope groups inside it, and has end_body() close the nesting and take the text.
 * Nothing is kept between calls and the input is only read. The write_ helpers each emit one
 * complete piece, so every object or array they open is closed before they return.
 */
#include "launcher/services/otlp.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json/writer.h"
#include "platform/hex.h"

namespace tavrin::launcher::services {
namespace {

using core::json::Writer;

// OTLP aggregation temporality and span kind, as their enum numbers.
constexpr int cumulative_temporality = 2;
constexpr int internal_span_kind = 1;
// Lowest bit of the W3C trace flags.
constexpr int sampled_trace_flag = 1;

// Times before 1970 become "0", since the OTLP fields are unsigned. One and a half seconds after
// the epoch gives "1500000000".
std::string unix_nanos(platform::WallTime time) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  return std::to_string(std::max<std::int64_t>(nanos, 0));
}

void member(Writer& w, std::string_view key, std::string_view text) {
  w.key(key);
  w.string(text);
}

// Writes a bare JSON number. Callers use it for enums, flags and small counts; 64-bit quantities
// go through the text overload as decimal strings.
void member(Writer& w, std::string_view key, std::int64_t number) {
  w.key(key);
  w.integer(number);
}

// The member name carries the type, so exactly one is written for each value. After the three type
// tests only double is left, which is why the remaining branches can test the number itself.
void write_value(Writer& w, const AttributeValue& value) {
  w.begin_object();
  std::visit(
      [&w](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          member(w, "stringValue", v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          // A decimal string, because many JSON readers hold numbers as doubles and lose digits
          // above 2^53.
          member(w, "intValue", std::to_string(v));
        } else if constexpr (std::is_same_v<T, bool>) {
          w.key("boolValue");
          w.boolean(v);
        } else if (std::isnan(v)) {
          // JSON numbers cannot carry these; protobuf's JSON form spells them.
          member(w, "doubleValue", "NaN");
        } else if (std::isinf(v)) {
          member(w, "doubleValue", v > 0 ? "Infinity" : "-Infinity");
        } else {
          w.key("doubleValue");
          w.floating(v);
        }
      },
      value);
  w.end_object();
}

// An empty list is still written, as "attributes":[].
void write_attributes(Writer& w, const Attributes& attributes) {
  w.key("attributes");
  w.begin_array();
  for (const Attribute& attribute : attributes) {
    w.begin_object();
    member(w, "key", attribute.key);
    w.key("value");
    write_value(w, attribute.value);
    w.end_object();
  }
  w.end_array();
}

void write_resource(Writer& w, const Attributes& resource) {
  w.key("resource");
  w.begin_object();
  write_attributes(w, resource);
  w.end_object();
}

void write_scope(Writer& w, std::string_view name) {
  w.key("scope");
  w.begin_object();
  member(w, "name", name);
  w.end_object();
}

// Opens {"resource<Kind>s":[{"resource":...,"scope<Kind>s":[ for one body.
void begin_body(Writer& w, std::string_view outer, const Attributes& resource, std::string_view scopes) {
  // Leaves two objects and two arrays open, with the writer placed inside the inner array; the
  // caller adds complete scope objects there.
  w.begin_object();
  w.key(outer);
  w.begin_array();
  w.begin_object();
  write_resource(w, resource);
  w.key(scopes);
  w.begin_array();
}

// Closes what begin_body opened; the text replaces bad UTF-8 with U+FFFD.
std::string end_body(Writer&& w) {
  // The exact reverse of the order in begin_body(). The writer is used up by finish_text() and
  // must not be written to afterwards.
  w.end_array();
  w.end_object();
  w.end_array();
  w.end_object();
  return std::move(w).finish_text();
}

void write_span(Writer& w, const SpanRecord& span) {
  w.begin_object();
  member(w, "traceId", hex_id(span.context.trace_id));
  member(w, "spanId", hex_id(span.context.span_id));
  // A root span has no such member at all, rather than an empty or all-zero id.
  if (span.parent_span_id) member(w, "parentSpanId", hex_id(*span.parent_span_id));
  member(w, "name", span.name);
  member(w, "kind", internal_span_kind);
  member(w, "startTimeUnixNano", unix_nanos(span.start));
  member(w, "endTimeUnixNano", unix_nanos(span.end));
  write_attributes(w, span.attributes);
  w.key("events");
  w.begin_array();
  for (const SpanEventRecord& event : span.events) {
    w.begin_object();
    member(w, "timeUnixNano", unix_nanos(event.time));
    member(w, "name", event.name);
    write_attributes(w, event.attributes);
    w.end_object();
  }
  w.end_array();
  // Left out when zero, which a reader takes as the default.
  if (span.dropped_events > 0) member(w, "droppedEventsCount", span.dropped_events);
  w.end_object();
}

void write_log(Writer& w, const LogRecord& record) {
  w.begin_object();
  member(w, "timeUnixNano", unix_nanos(record.time));
  member(w, "observedTimeUnixNano", unix_nanos(record.observed_time));
  member(w, "severityNumber", record.severity_number);
  member(w, "severityText", record.severity_text);
  w.key("body");
  w.begin_object();
  member(w, "stringValue", record.body);
  w.end_object();
  write_attributes(w, record.attributes);
  // An id of all zeros is invalid in OTLP, so a record without a usable span carries none of the
  // three members.
  if (record.span && record.span->is_valid()) {
    member(w, "traceId", hex_id(record.span->trace_id));
    member(w, "spanId", hex_id(record.span->span_id));
    member(w, "flags", record.span->sampled ? sampled_trace_flag : 0);
  }
  w.end_object();
}

// Each point becomes a metric of its own with a single data point; points that share a name are
// not merged.
void write_counter(Writer& w, const CounterPoint& point) {
  w.begin_object();
  member(w, "name", point.name);
  member(w, "unit", point.unit);
  w.key("sum");
  w.begin_object();
  w.key("dataPoints");
  w.begin_array();
  w.begin_object();
  write_attributes(w, point.attributes);
  member(w, "startTimeUnixNano", unix_nanos(point.start_time));
  member(w, "timeUnixNano", unix_nanos(point.time));
  member(w, "asInt", std::to_string(point.value));
  w.end_object();
  w.end_array();
  // Cumulative means the value counts from startTimeUnixNano, so a lost export is made good by the
  // next one.
  member(w, "aggregationTemporality", cumulative_temporality);
  w.key("isMonotonic");
  w.boolean(true);
  w.end_object();
  w.end_object();
}

}  // namespace

std::string hex_id(std::span<const std::uint8_t> bytes) { return platform::to_hex_lower(bytes); }

// One non-zero byte is enough for an id, but both ids need it.
bool SpanContext::is_valid() const {
  const auto non_zero = [](std::uint8_t byte) { return byte != 0; };
  return std::ranges::any_of(trace_id, non_zero) && std::ranges::any_of(span_id, non_zero);
}

AttributeValue attribute_value(const core::FieldValue& value) {
  return std::visit(
      [](const auto& v) -> AttributeValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::uint64_t>) {
          // 9223372036854775807 still goes out as an integer; 9223372036854775808 becomes the text
          // of its digits instead of wrapping to a negative number.
          if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::to_string(v);
          }
          return static_cast<std::int64_t>(v);
        } else {
          // Other field types pass through unchanged; one that AttributeValue cannot be built from
          // fails to compile here.
          return v;
        }
      },
      value);
}

// Names are copied into strings, so the result does not depend on the fields staying alive. Order
// and duplicate keys are kept.
Attributes attributes_of(std::span<const core::Field> fields) {
  Attributes out;
  out.reserve(fields.size());
  for (const core::Field& field : fields) {
    out.push_back({std::string(field.name.view()), attribute_value(field.value)});
  }
  return out;
}

std::string encode_traces(const Attributes& resource, std::span<const SpanRecord> spans) {
  Writer w;
  begin_body(w, "resourceSpans", resource, "scopeSpans");
  w.begin_object();
  write_scope(w, telemetry_scope);
  w.key("spans");
  w.begin_array();
  for (const SpanRecord& span : spans) write_span(w, span);
  w.end_array();
  w.end_object();
  return end_body(std::move(w));
}

// Works in two passes: first the distinct scopes, then for each scope a scan of all records.
// Scopes A, B, A give group A with records 1 and 3, then group B with record 2. The cost is scopes
// times records, which suits a handful of scopes.
std::string encode_logs(const Attributes& resource, std::span<const LogRecord> records) {
  // These views point into the records, which the caller keeps alive during the call.
  std::vector<std::string_view> scopes;
  for (const LogRecord& record : records) {
    if (std::ranges::find(scopes, record.scope) == scopes.end()) scopes.push_back(record.scope);
  }
  Writer w;
  begin_body(w, "resourceLogs", resource, "scopeLogs");
  for (const std::string_view scope : scopes) {
    w.begin_object();
    write_scope(w, scope);
    w.key("logRecords");
    w.begin_array();
    for (const LogRecord& record : records) {
      if (record.scope == scope) write_log(w, record);
    }
    w.end_array();
    w.end_object();
  }
  return end_body(std::move(w));
}

std::string encode_metrics(const Attributes& resource, std::span<const CounterPoint> points) {
  Writer w;
  begin_body(w, "resourceMetrics", resource, "scopeMetrics");
  w.begin_object();
  write_scope(w, telemetry_scope);
  w.key("metrics");
  w.begin_array();
  for (const CounterPoint& point : points) write_counter(w, point);
  w.end_array();
  w.end_object();
  return end_body(std::move(w));
}

}  // namespace tavrin::launcher::services
