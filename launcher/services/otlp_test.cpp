#include "launcher/services/otlp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tavrin::launcher::services {
namespace {

using nlohmann::json;

const platform::WallTime t0 = platform::WallTime{} + std::chrono::seconds(1'767'225'600);

TEST(OtlpEncodingTest, AttributeValuesTakeTheirOtlpForms) {
  const Attributes attributes = {
      {"text", std::string("a\"b")},
      {"signed", std::int64_t{-5}},
      {"big", attribute_value(core::FieldValue(std::numeric_limits<std::uint64_t>::max()))},
      {"small", attribute_value(core::FieldValue(std::uint64_t{7}))},
      {"ratio", 0.5},
      {"nan", std::nan("")},
      {"flag", true},
      {"bad utf8", std::string("x\xff")},
  };
  const json body = json::parse(encode_metrics(attributes, {}));
  const json& encoded = body["resourceMetrics"][0]["resource"]["attributes"];
  const json expected = json::parse(R"([
    {"key":"text","value":{"stringValue":"a\"b"}},
    {"key":"signed","value":{"intValue":"-5"}},
    {"key":"big","value":{"stringValue":"18446744073709551615"}},
    {"key":"small","value":{"intValue":"7"}},
    {"key":"ratio","value":{"doubleValue":0.5}},
    {"key":"nan","value":{"doubleValue":"NaN"}},
    {"key":"flag","value":{"boolValue":true}},
    {"key":"bad utf8","value":{"stringValue":"x\ufffd"}}
  ])");
  EXPECT_EQ(encoded, expected);
}

TEST(OtlpEncodingTest, SpansCarryHexIdsParentTimesAndEvents) {
  SpanRecord root{.context = {.trace_id = {0xab, 1}, .span_id = {0xcd, 2}, .sampled = true},
                  .name = "tavrin.launcher.launch_game",
                  .start = t0,
                  .end = t0 + std::chrono::milliseconds(1500),
                  .attributes = {{"tavrin.session_id", std::string("s")}}};
  SpanRecord child = root;
  child.context.span_id = {0xef, 3};
  child.parent_span_id = root.context.span_id;
  child.events = {{t0 + std::chrono::nanoseconds(7), "launching game", {{"level", std::string("INFO")}}}};
  child.dropped_events = 2;
  const std::vector<SpanRecord> spans = {root, child};

  const json body = json::parse(encode_traces({{"service.name", std::string("tavrin-start")}}, spans));
  const json& scope_spans = body["resourceSpans"][0]["scopeSpans"][0];
  EXPECT_EQ(scope_spans["scope"]["name"], "tavrin-start");
  const json& encoded_root = scope_spans["spans"][0];
  EXPECT_EQ(encoded_root["traceId"], "ab010000000000000000000000000000");
  EXPECT_EQ(encoded_root["spanId"], "cd02000000000000");
  EXPECT_FALSE(encoded_root.contains("parentSpanId"));
  EXPECT_EQ(encoded_root["kind"], 1);
  EXPECT_EQ(encoded_root["startTimeUnixNano"], "1767225600000000000");
  EXPECT_EQ(encoded_root["endTimeUnixNano"], "1767225601500000000");
  const json& encoded_child = scope_spans["spans"][1];
  EXPECT_EQ(encoded_child["parentSpanId"], "cd02000000000000");
  EXPECT_EQ(encoded_child["events"][0]["timeUnixNano"], "1767225600000000007");
  EXPECT_EQ(encoded_child["events"][0]["name"], "launching game");
  EXPECT_EQ(encoded_child["droppedEventsCount"], 2);
}

TEST(OtlpEncodingTest, LogRecordsAreGroupedByScopeInOrderOfFirstAppearance) {
  const SpanContext span{.trace_id = {1}, .span_id = {2}, .sampled = true};
  const std::vector<LogRecord> records = {
      {.scope = "a",
       .time = t0,
       .observed_time = t0,
       .severity_number = 9,
       .severity_text = "INFO",
       .body = "one"},
      {.scope = "b",
       .time = t0,
       .observed_time = t0,
       .severity_number = 17,
       .severity_text = "ERROR",
       .body = "two",
       .span = span},
      {.scope = "a",
       .time = t0,
       .observed_time = t0,
       .severity_number = 13,
       .severity_text = "WARN",
       .body = "three"},
  };
  const json body = json::parse(encode_logs({}, records));
  const json& scopes = body["resourceLogs"][0]["scopeLogs"];
  ASSERT_EQ(scopes.size(), 2u);
  EXPECT_EQ(scopes[0]["scope"]["name"], "a");
  EXPECT_EQ(scopes[0]["logRecords"][0]["body"]["stringValue"], "one");
  EXPECT_EQ(scopes[0]["logRecords"][1]["body"]["stringValue"], "three");
  EXPECT_FALSE(scopes[0]["logRecords"][0].contains("traceId"));
  const json& error = scopes[1]["logRecords"][0];
  EXPECT_EQ(error["severityNumber"], 17);
  EXPECT_EQ(error["severityText"], "ERROR");
  EXPECT_EQ(error["traceId"], "01000000000000000000000000000000");
  EXPECT_EQ(error["spanId"], "0200000000000000");
  EXPECT_EQ(error["flags"], 1);
}

TEST(OtlpEncodingTest, CountersAreCumulativeMonotonicSums) {
  const std::vector<CounterPoint> points = {{"tavrin.client.errors",
                                             "{error}",
                                             {{"os.type", std::string("linux")}},
                                             t0,
                                             t0 + std::chrono::seconds(60),
                                             3}};
  const json metric =
      json::parse(encode_metrics({}, points))["resourceMetrics"][0]["scopeMetrics"][0]["metrics"][0];
  EXPECT_EQ(metric["name"], "tavrin.client.errors");
  EXPECT_EQ(metric["unit"], "{error}");
  EXPECT_EQ(metric["sum"]["aggregationTemporality"], 2);
  EXPECT_EQ(metric["sum"]["isMonotonic"], true);
  const json& point = metric["sum"]["dataPoints"][0];
  EXPECT_EQ(point["asInt"], "3");
  EXPECT_EQ(point["startTimeUnixNano"], "1767225600000000000");
  EXPECT_EQ(point["timeUnixNano"], "1767225660000000000");
  EXPECT_EQ(point["attributes"][0]["value"]["stringValue"], "linux");
}

}  // namespace
}  // namespace tavrin::launcher::services
