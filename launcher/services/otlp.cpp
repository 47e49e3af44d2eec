#include "launcher/services/otlp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/hex.h"

namespace tavrin::launcher::services {
namespace {

using nlohmann::json;

// OTLP aggregation temporality and span kind, as their enum numbers.
constexpr int cumulative_temporality = 2;
constexpr int internal_span_kind = 1;
constexpr int sampled_trace_flag = 1;

std::string unix_nanos(platform::WallTime time) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  return std::to_string(std::max<std::int64_t>(nanos, 0));
}

json encode_value(const AttributeValue& value) {
  return std::visit(
      [](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return {{"stringValue", v}};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return {{"intValue", std::to_string(v)}};
        } else if constexpr (std::is_same_v<T, bool>) {
          return {{"boolValue", v}};
        } else {
          // JSON numbers cannot carry these; protobuf's JSON form spells them.
          if (std::isnan(v)) return {{"doubleValue", "NaN"}};
          if (std::isinf(v)) return {{"doubleValue", v > 0 ? "Infinity" : "-Infinity"}};
          return {{"doubleValue", v}};
        }
      },
      value);
}

json encode_attributes(const Attributes& attributes) {
  json out = json::array();
  for (const Attribute& attribute : attributes) {
    out.push_back({{"key", attribute.key}, {"value", encode_value(attribute.value)}});
  }
  return out;
}

json encode_resource(const Attributes& resource) { return {{"attributes", encode_attributes(resource)}}; }

json encode_scope(std::string_view name) { return {{"name", name}}; }

std::string dump(const json& body) { return body.dump(-1, ' ', false, json::error_handler_t::replace); }

json encode_span(const SpanRecord& span) {
  json out = {
      {"traceId", hex_id(span.context.trace_id)},
      {"spanId", hex_id(span.context.span_id)},
  };
  if (span.parent_span_id) out["parentSpanId"] = hex_id(*span.parent_span_id);
  out["name"] = span.name;
  out["kind"] = internal_span_kind;
  out["startTimeUnixNano"] = unix_nanos(span.start);
  out["endTimeUnixNano"] = unix_nanos(span.end);
  out["attributes"] = encode_attributes(span.attributes);
  json events = json::array();
  for (const SpanEventRecord& event : span.events) {
    events.push_back({{"timeUnixNano", unix_nanos(event.time)},
                      {"name", event.name},
                      {"attributes", encode_attributes(event.attributes)}});
  }
  out["events"] = std::move(events);
  if (span.dropped_events > 0) out["droppedEventsCount"] = span.dropped_events;
  return out;
}

json encode_log(const LogRecord& record) {
  json out = {
      {"timeUnixNano", unix_nanos(record.time)},  {"observedTimeUnixNano", unix_nanos(record.observed_time)},
      {"severityNumber", record.severity_number}, {"severityText", record.severity_text},
      {"body", {{"stringValue", record.body}}},   {"attributes", encode_attributes(record.attributes)},
  };
  if (record.span && record.span->is_valid()) {
    out["traceId"] = hex_id(record.span->trace_id);
    out["spanId"] = hex_id(record.span->span_id);
    out["flags"] = record.span->sampled ? sampled_trace_flag : 0;
  }
  return out;
}

json encode_counter(const CounterPoint& point) {
  json data_point = {
      {"attributes", encode_attributes(point.attributes)},
      {"startTimeUnixNano", unix_nanos(point.start_time)},
      {"timeUnixNano", unix_nanos(point.time)},
      {"asInt", std::to_string(point.value)},
  };
  return {
      {"name", point.name},
      {"unit", point.unit},
      {"sum",
       {{"dataPoints", json::array({std::move(data_point)})},
        {"aggregationTemporality", cumulative_temporality},
        {"isMonotonic", true}}},
  };
}

}  // namespace

std::string hex_id(std::span<const std::uint8_t> bytes) { return platform::to_hex_lower(bytes); }

bool SpanContext::is_valid() const {
  const auto non_zero = [](std::uint8_t byte) { return byte != 0; };
  return std::ranges::any_of(trace_id, non_zero) && std::ranges::any_of(span_id, non_zero);
}

AttributeValue attribute_value(const core::FieldValue& value) {
  return std::visit(
      [](const auto& v) -> AttributeValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::uint64_t>) {
          if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::to_string(v);
          }
          return static_cast<std::int64_t>(v);
        } else {
          return v;
        }
      },
      value);
}

Attributes attributes_of(std::span<const core::Field> fields) {
  Attributes out;
  out.reserve(fields.size());
  for (const core::Field& field : fields) {
    out.push_back({std::string(field.name.view()), attribute_value(field.value)});
  }
  return out;
}

std::string encode_traces(const Attributes& resource, std::span<const SpanRecord> spans) {
  json encoded = json::array();
  for (const SpanRecord& span : spans) encoded.push_back(encode_span(span));
  json scope_spans = {{"scope", encode_scope(telemetry_scope)}, {"spans", std::move(encoded)}};
  json resource_spans = {{"resource", encode_resource(resource)},
                         {"scopeSpans", json::array({std::move(scope_spans)})}};
  return dump({{"resourceSpans", json::array({std::move(resource_spans)})}});
}

std::string encode_logs(const Attributes& resource, std::span<const LogRecord> records) {
  std::vector<std::string_view> scopes;
  for (const LogRecord& record : records) {
    if (std::ranges::find(scopes, record.scope) == scopes.end()) scopes.push_back(record.scope);
  }
  json scope_logs = json::array();
  for (const std::string_view scope : scopes) {
    json encoded = json::array();
    for (const LogRecord& record : records) {
      if (record.scope == scope) encoded.push_back(encode_log(record));
    }
    scope_logs.push_back({{"scope", encode_scope(scope)}, {"logRecords", std::move(encoded)}});
  }
  json resource_logs = {{"resource", encode_resource(resource)}, {"scopeLogs", std::move(scope_logs)}};
  return dump({{"resourceLogs", json::array({std::move(resource_logs)})}});
}

std::string encode_metrics(const Attributes& resource, std::span<const CounterPoint> points) {
  json metrics = json::array();
  for (const CounterPoint& point : points) metrics.push_back(encode_counter(point));
  json scope_metrics = {{"scope", encode_scope(telemetry_scope)}, {"metrics", std::move(metrics)}};
  json resource_metrics = {{"resource", encode_resource(resource)},
                           {"scopeMetrics", json::array({std::move(scope_metrics)})}};
  return dump({{"resourceMetrics", json::array({std::move(resource_metrics)})}});
}

}  // namespace tavrin::launcher::services
