/*
 * Runs the telemetry setup end to end against a test collector and checks the JSON it receives. A
 * typical test starts the harness, signs in, opens spans and logs events, flushes, and then reads
 * the requests by path. Spans are closed in an inner block before the flush, since a span is
 * exported once it has ended. Time comes from the harness's clock and timer, which tests move by
 * hand. The last test needs no harness and asks the layers directly which events they accept.
 */
#include "launcher/services/telemetry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "launcher/services/build_info.h"
#include "launcher/services/log.h"
#include "launcher/services/output_relay.h"
#include "launcher/services/panic_hooks.h"
#include "launcher/services/telemetry_layers.h"
#include "launcher/services/telemetry_testing.h"
#include "testing/capture_sink.h"

namespace tavrin::launcher::services {
namespace {

using namespace std::chrono_literals;
using core::Level;
using nlohmann::json;

// Whether `text` has this shape: 'h' a lower-case hex digit, any other
// character itself ("hhhh-h" matches "0a1f-9").
bool has_shape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hex = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
    // Upper-case hex digits fail at an 'h', so the shape also pins the letter case of ids.
    if (shape[i] == 'h' ? !hex : text[i] != shape[i]) return false;
  }
  return true;
}

// A trace id is 16 bytes and a span id 8, written as two hex digits per byte. The sampler test
// also joins these shapes into that of a whole traceparent.
const std::string trace_id_shape(32, 'h');
const std::string span_id_shape(16, 'h');

// Joins the spans of several requests in the order given. Only the first resource and scope of
// each body are read, and at() throws if one is missing, which fails the test.
std::vector<json> spans_of(const std::vector<testing::CollectorRequest>& requests) {
  std::vector<json> out;
  for (const auto& request : requests) {
    for (const auto& span : request.json.at("resourceSpans").at(0).at("scopeSpans").at(0).at("spans")) {
      out.push_back(span);
    }
  }
  return out;
}

json span_named(const std::vector<json>& spans, std::string_view name) {
  for (const auto& span : spans) {
    if (span.at("name") == name) return span;
  }
  // Records the failure at once, with the missing name; the empty object only gives the caller
  // something to hold.
  ADD_FAILURE() << "no span " << name;
  return json::object();
}

// The metric's one data point in a /v1/metrics body, or null.
json data_point(const testing::CollectorRequest& request, std::string_view name) {
  for (const auto& metric : request.json.at("resourceMetrics").at(0).at("scopeMetrics").at(0).at("metrics")) {
    if (metric.at("name") == name) {
      // Checked whenever a metric is found, so each test that reads a counter also verifies its
      // kind. In OTLP, 2 stands for cumulative temporality.
      EXPECT_EQ(metric["sum"]["aggregationTemporality"], 2);
      EXPECT_EQ(metric["sum"]["isMonotonic"], true);
      return metric["sum"]["dataPoints"][0];
    }
  }
  return nullptr;
}

// Follows two nested spans from creation to the collector. The inner one must name the outer as
// its parent and share its trace id, and the traceparent read inside it must carry the same ids as
// the exported JSON.
TEST(TelemetryTest, SpanWithEventsAndAttributesArrivesWithItsIdsAndParent) {
  TelemetryHarness harness;
  harness.start();
  harness.sign_in();
  std::optional<std::string> traceparent;
  {
    core::Span launch(Level::Info, "tavrin.telemetry", "tavrin.launcher.launch_game",
                      {{"tavrin.session_id", "session-1"}});
    {
      core::Span start(Level::Info, "tavrin_start::services::game", "start_game");
      core::log_event(Level::Info, telemetry_target, "launching game")
          .field("event.name", "tavrin.launcher.game_launch")
          .field("gpu.requested_backend", "");
      // Read while "start_game" is the innermost open span, so the text holds that span's id and
      // not the id of "tavrin.launcher.launch_game".
      traceparent = current_traceparent();
    }
    // Adds an attribute after the span was created and its child has closed; it must arrive beside
    // the one given at construction.
    launch.record("game.pid", 4242);
  }
  harness.flush();

  const auto requests = harness.wait_for("/v1/traces", 1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + std::string(test_token));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  const auto spans = spans_of(requests);
  ASSERT_EQ(spans.size(), 2u);
  const json launch = span_named(spans, "tavrin.launcher.launch_game");
  const json start = span_named(spans, "start_game");

  EXPECT_TRUE(has_shape(launch["traceId"].get<std::string>(), trace_id_shape));
  EXPECT_TRUE(has_shape(launch["spanId"].get<std::string>(), span_id_shape));
  EXPECT_FALSE(launch.contains("parentSpanId"));
  EXPECT_EQ(start["traceId"], launch["traceId"]);
  EXPECT_EQ(start["parentSpanId"], launch["spanId"]);
  EXPECT_NE(start["spanId"], launch["spanId"]);
  // The parts are version 00, trace id, parent span id and flags, where 01 means sampled.
  EXPECT_EQ(traceparent,
            "00-" + start["traceId"].get<std::string>() + "-" + start["spanId"].get<std::string>() + "-01");

  EXPECT_EQ(attribute(launch["attributes"], "tavrin.session_id")["stringValue"], "session-1");
  // OTLP's JSON form writes 64-bit integers as strings, hence "4242" in quotes. The same holds for
  // the nanosecond times below, which are parsed before they are compared.
  EXPECT_EQ(attribute(launch["attributes"], "game.pid")["intValue"], "4242");
  ASSERT_EQ(start["events"].size(), 1u);
  const json& event = start["events"][0];
  EXPECT_EQ(event["name"], "launching game");
  EXPECT_EQ(attribute(event["attributes"], "event.name")["stringValue"], "tavrin.launcher.game_launch");
  EXPECT_EQ(attribute(event["attributes"], "level")["stringValue"], "INFO");
  // Equal times are accepted, because nothing in this test moves the harness clock between the
  // span's start and end.
  EXPECT_LE(std::stoull(launch["startTimeUnixNano"].get<std::string>()),
            std::stoull(launch["endTimeUnixNano"].get<std::string>()));

  EXPECT_EQ(current_traceparent(), std::nullopt);  // no span open here
}

// Sends four events that the layers treat differently and checks where each one arrives. Only the
// first becomes a log record and an error count; the debug line and the exporter's own error reach
// just the span, and the relayed line reaches nothing.
TEST(TelemetryTest, ErrorEventBecomesALogRecordASpanEventAndAnErrorCount) {
  TelemetryHarness harness;
  harness.start({}, /*count_session=*/false);
  harness.sign_in();
  {
    core::Span work(Level::Info, "tavrin.telemetry", "work");
    core::log_event(Level::Error, log_target, "disk failed").field("path", "/data").field("code", 5);
    core::log_event(Level::Debug, log_target, "below the bridge");
    core::log_event(Level::Info, output_relay_target, "[game] password=hunter2");
    core::log_event(Level::Error, otlp_target, "an exporter's own trouble");
  }
  harness.flush();

  const auto logs = log_records(harness.wait_for("/v1/logs", 1));
  ASSERT_EQ(logs.size(), 1u);
  const json& record = logs[0];
  // 17 is the first number of the ERROR range in OpenTelemetry's severity scale.
  EXPECT_EQ(record["severityNumber"], 17);
  EXPECT_EQ(record["severityText"], "ERROR");
  EXPECT_EQ(record["body"]["stringValue"], "disk failed");
  EXPECT_EQ(attribute(record["attributes"], "path")["stringValue"], "/data");
  EXPECT_EQ(attribute(record["attributes"], "code")["intValue"], "5");

  const auto traces = harness.wait_for("/v1/traces", 1);
  const json work = span_named(spans_of(traces), "work");
  EXPECT_EQ(record["traceId"], work["traceId"]);
  EXPECT_EQ(record["spanId"], work["spanId"]);
  // The log record repeats the sampled flag of the span it was written in; compare the 0 expected
  // when the sampler is off.
  EXPECT_EQ(record["flags"], 1);
  // Every level reaches the span, but never a relayed game line.
  ASSERT_EQ(work["events"].size(), 3u);
  EXPECT_EQ(work["events"][0]["name"], "disk failed");
  EXPECT_EQ(work["events"][1]["name"], "below the bridge");
  EXPECT_EQ(work["events"][2]["name"], "an exporter's own trouble");

  const auto metrics = harness.wait_for("/v1/metrics", 1);
  ASSERT_EQ(metrics.size(), 1u);
  // Two events had level Error, but the exporter's own is left out. Counting it would let a
  // failing export raise the very metric it is trying to send.
  EXPECT_EQ(data_point(metrics[0], "tavrin.client.errors")["asInt"], "1");
  // A run counts as a session only once it holds the single-instance lock.
  EXPECT_TRUE(data_point(metrics[0], "tavrin.client.sessions").is_null());

  // One resource for the whole run, on every signal.
  const json resource = traces[0].json["resourceSpans"][0]["resource"];
  // Read without waiting, since the log request was already awaited above.
  EXPECT_EQ(resource, harness.collector.requests("/v1/logs")[0].json["resourceLogs"][0]["resource"]);
  EXPECT_EQ(resource, metrics[0].json["resourceMetrics"][0]["resource"]);
  const json& attributes = resource["attributes"];
  EXPECT_EQ(attribute(attributes, "service.name")["stringValue"], "tavrin-start");
  EXPECT_EQ(attribute(attributes, "service.version")["stringValue"], launcher_version_text());
  EXPECT_EQ(attribute(attributes, "deployment.environment")["stringValue"], "main");
  EXPECT_EQ(attribute(attributes, "os.type")["stringValue"], "linux");
  const std::string instance = attribute(attributes, "service.instance.id")["stringValue"];
  EXPECT_TRUE(has_shape(instance, "hhhhhhhh-hhhh-4hhh-hhhh-hhhhhhhhhhhh")) << instance;
  // Together with the 4 in the shape, this describes a version 4 UUID: character 19, the first
  // after the third hyphen, holds the variant and must be 8, 9, a or b.
  EXPECT_NE(std::string_view("89ab").find(instance[19]), std::string_view::npos) << instance;
}

// Exports twice and compares the totals. One error before the first flush and two after it must
// read 1 and then 3; a reader that sent differences would give 2. The session count stays at 1
// although nothing is added to it in between.
TEST(TelemetryTest, CountersAreCumulativeMonotonicSums) {
  TelemetryHarness harness;
  harness.start();
  harness.sign_in();
  core::log_event(Level::Error, "tavrin_start::ui", "first");
  harness.flush();
  const auto first = harness.wait_for("/v1/metrics", 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(data_point(first[0], "tavrin.client.sessions")["asInt"], "1");
  EXPECT_EQ(data_point(first[0], "tavrin.client.errors")["asInt"], "1");
  EXPECT_TRUE(data_point(first[0], "tavrin.client.crashes").is_null());  // never counted yet
  const json sessions = data_point(first[0], "tavrin.client.sessions");
  EXPECT_EQ(attribute(sessions["attributes"], "tavrin.client.version")["stringValue"],
            launcher_version_text());
  EXPECT_EQ(attribute(sessions["attributes"], "os.type")["stringValue"], "linux");

  harness.setup->handles.crash_telemetry()->count_crash();
  core::log_event(Level::Error, "tavrin_start::ui", "second");
  core::log_event(Level::Error, "tavrin_start::ui", "third");
  // Without this step both exports could bear the same time, and the last check could not tell a
  // new timestamp from a repeated one.
  harness.clock.advance(30s);
  harness.flush();
  const auto second = harness.wait_for("/v1/metrics", 2);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(data_point(second[1], "tavrin.client.sessions")["asInt"], "1");
  EXPECT_EQ(data_point(second[1], "tavrin.client.errors")["asInt"], "3");
  EXPECT_EQ(data_point(second[1], "tavrin.client.crashes")["asInt"], "1");
  // The start time stays that of the reader, which is what tells a receiver that the second total
  // includes the first.
  EXPECT_EQ(data_point(second[1], "tavrin.client.errors")["startTimeUnixNano"],
            data_point(first[0], "tavrin.client.errors")["startTimeUnixNano"]);
  EXPECT_NE(data_point(second[1], "tavrin.client.errors")["timeUnixNano"],
            data_point(first[0], "tavrin.client.errors")["timeUnixNano"]);
}

// Produces the same kinds of data before and after sign-in. Spans and log lines flushed without a
// token are dropped, while the recorded product event stays queued and goes out once a token
// exists.
TEST(TelemetryTest, NothingIsSentBeforeATokenExistsThenEverythingCarriesIt) {
  TelemetryHarness harness;
  harness.start();
  {
    core::Span before(Level::Info, "tavrin.telemetry", "before sign-in");
    core::log_event(Level::Info, log_target, "signed out");
  }
  harness.events.record("launcher_opened");
  harness.flush();
  EXPECT_TRUE(harness.collector.requests().empty());

  harness.sign_in();
  // Called before the second log line, which puts "launcher_opened" ahead of "signed in" in the
  // expected order below.
  harness.events.send_queued();
  {
    core::Span after(Level::Info, "tavrin.telemetry", "after sign-in");
    core::log_event(Level::Info, log_target, "signed in");
  }
  harness.flush();

  EXPECT_EQ(harness.wait_for("/v1/traces", 1).size(), 1u);
  EXPECT_EQ(harness.wait_for("/v1/metrics", 1).size(), 1u);
  const auto requests = harness.collector.requests();
  // Covers the requests of all paths, not just the two awaited above.
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(test_token)) << request.path;
  }
  // Batches refused before sign-in are gone; only the product event waited.
  const auto spans = spans_of(harness.collector.requests("/v1/traces"));
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0]["name"], "after sign-in");
  std::vector<std::string> bodies;
  for (const auto& record : log_records(harness.collector.requests("/v1/logs"))) {
    bodies.push_back(record["body"]["stringValue"]);
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"launcher_opened", "signed in"}));
}

// Logs 40 records of about 10,000 bytes, some 400,000 in total, and one that cannot fit in any
// request. The 40 must arrive complete and in order over several requests, each within the limit,
// and the huge one must cost nothing but itself.
TEST(TelemetryTest, OversizedBatchIsSplitAndOnlyARecordTooLargeAloneIsDropped) {
  TelemetryHarness harness;
  harness.start();
  harness.sign_in();
  // Set up before the flush and limited to the exporter's target, so the bulk lines logged below
  // do not appear among the captured ones.
  testing::ScopedCapture exporter_lines(core::LevelFilter::Info, std::string(otlp_target.view()));
  const std::string chunk(10'000, 'x');
  for (int i = 0; i < 40; ++i) {
    core::log_event(Level::Info, log_target, "bulk {}", i).field("data", chunk);
  }
  // The field value alone fills the limit, so with the JSON around it the record is too large even
  // as the only one in a request.
  core::log_event(Level::Info, log_target, "huge").field("data", std::string(gateway_body_limit_bytes, 'y'));
  harness.flush();

  const auto requests = harness.collector.requests("/v1/logs");
  EXPECT_GT(requests.size(), 1u);
  std::vector<std::string> bodies;
  for (const auto& request : requests) {
    EXPECT_LE(request.body.size(), gateway_body_limit_bytes);
    for (const auto& record : log_records({request})) {
      bodies.push_back(record["body"]["stringValue"]);
    }
  }
  ASSERT_EQ(bodies.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(bodies[i], "bulk " + std::to_string(i));

  const auto lines = exporter_lines.events();
  // One line for one lost record: splitting the batch must not be reported as a loss.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "dropped a telemetry record over the gateway limit");
}

// A dropped span is not exported but still has ids. Log lines written inside it can therefore be
// tied together by trace id, and a traceparent passed on tells the receiver not to sample.
TEST(TelemetryTest, SamplerFromTheEnvironmentStopsSpansButKeepsTheirContext) {
  TelemetryHarness harness;
  harness.start({{"OTEL_TRACES_SAMPLER", "always_off"}});
  harness.sign_in();
  std::optional<std::string> traceparent;
  {
    core::Span span(Level::Info, "tavrin.telemetry", "unsampled");
    traceparent = current_traceparent();
    core::log_event(Level::Info, log_target, "inside");
  }
  harness.flush();

  EXPECT_TRUE(harness.collector.requests("/v1/traces").empty());
  ASSERT_TRUE(traceparent.has_value());
  // The closing 00 is the flags field with the sampled bit clear.
  EXPECT_TRUE(has_shape(*traceparent, "00-" + trace_id_shape + "-" + span_id_shape + "-00")) << *traceparent;
  const auto logs = log_records(harness.wait_for("/v1/logs", 1));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["flags"], 0);
  // Skips the three characters "00-" and takes the 32 digits of the trace id.
  EXPECT_EQ(logs[0]["traceId"], traceparent->substr(3, 32));
}

// The setup succeeds despite the unknown name and hands the warning from choose_sampler() back to
// its caller.
TEST(TelemetryTest, UnknownSamplerIsReportedForTheLog) {
  TelemetryHarness harness;
  harness.start({{"OTEL_TRACES_SAMPLER", "xray"}});
  ASSERT_EQ(harness.setup->warnings.size(), 1u);
  EXPECT_EQ(harness.setup->warnings[0],
            "OTEL_TRACES_SAMPLER \"xray\" is not supported; sampling every trace");
}

// Moves the timer to just short of 5000 ms, then onto it, then one interval further. There is
// something to export because starting the harness counts a session; with no counter touched the
// reader would send nothing.
TEST(TelemetryTest, CountersAreExportedOnTheConfiguredInterval) {
  TelemetryHarness harness;
  harness.start({{"OTEL_METRIC_EXPORT_INTERVAL", "5000"}});
  harness.sign_in();
  harness.timer.advance(4900ms);
  // Real time, unlike the timer: it gives the worker thread a chance to send a request too early,
  // which the next line would then catch.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(harness.collector.requests("/v1/metrics").empty());
  harness.timer.advance(100ms);
  EXPECT_EQ(harness.wait_for("/v1/metrics", 1).size(), 1u);
  harness.timer.advance(5s);
  EXPECT_EQ(harness.wait_for("/v1/metrics", 2).size(), 2u);
}

// Lets the collector hang and checks that shutdown still returns, after exactly the sum of its
// limits on the harness timer. The span, the log line and the session count give each of the three
// signals something to export, so three requests can stall.
TEST(TelemetryTest, ShutdownEndsWithinItsLimitsWhenTheCollectorStalls) {
  TelemetryHarness harness;
  harness.start();
  harness.sign_in();
  {
    core::Span span(Level::Info, "tavrin.telemetry", "stuck");
    core::log_event(Level::Info, log_target, "stuck too");
  }
  harness.collector.stall();

  // Once an export of each signal hangs, every wait of the shutdown runs
  // straight to its deadline.
  const std::thread::id shutting_down = std::this_thread::get_id();
  // A second thread has to move the timer, because the test's own thread is blocked inside
  // shutdown(). Declared after the harness, the jthread is stopped and joined before the harness
  // is destroyed.
  std::jthread clock_driver([&](std::stop_token stop) {
    // Time may move only after the three exports hang; otherwise a deadline could pass before a
    // request had reached the collector.
    EXPECT_TRUE(harness.collector.wait_for_stalls(3));
    while (!stop.stop_requested()) {
      const auto deadline = harness.timer.deadline_awaited_by(shutting_down);
      if (deadline && *deadline > harness.timer.now()) {
        // Jumps exactly to the deadline the blocked thread awaits and no further, which is why the
        // elapsed time can be compared for equality.
        harness.timer.advance(*deadline - harness.timer.now());
      }
      // A short real pause lets the shutting-down thread wake and reach its next wait.
      std::this_thread::sleep_for(1ms);
    }
  });
  const platform::SteadyTime began = harness.timer.now();
  const auto real_began = std::chrono::steady_clock::now();
  harness.setup->handles.shutdown();
  const platform::Duration took = harness.timer.now() - began;
  clock_driver.request_stop();

  // The flush, then traces, logs and metrics, each cut off at its limit.
  EXPECT_EQ(took, telemetry_flush_limit + 3 * telemetry_shutdown_limit);
  // Measured on the real clock, this catches a wait that runs on real time instead of the harness
  // timer.
  EXPECT_LT(std::chrono::steady_clock::now() - real_began, 10s);
}

// Calls the crash hook directly and reads the collector without a flush or a wait of its own, so
// the test fails if the hook returns before its data has gone out.
TEST(TelemetryTest, CrashHookCountsTheCrashAndPushesItsEventOut) {
  TelemetryHarness harness;
  harness.start();
  harness.sign_in();
  const crash::PanicHook hook = make_crash_hook(nullptr, harness.setup->handles.crash_telemetry());
  hook(crash::PanicInfo{"x = 3", crash::PanicLocation{"src/launcher.cpp", 12, 5}, "main"});

  // The hook returns after its flush: nothing is left to wait for.
  const auto logs = log_records(harness.collector.requests("/v1/logs"));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["body"]["stringValue"], "launcher crashed");
  // The message joins the panic text with the file, line and column of its location.
  EXPECT_EQ(attribute(logs[0]["attributes"], "exception.message")["stringValue"],
            "x = 3 at src/launcher.cpp:12:5");
  const auto metrics = harness.collector.requests("/v1/metrics");
  ASSERT_EQ(metrics.size(), 1u);
  EXPECT_EQ(data_point(metrics[0], "tavrin.client.crashes")["asInt"], "1");
  // The crash event is itself logged as an error, so one crash raises both counters by one.
  EXPECT_EQ(data_point(metrics[0], "tavrin.client.errors")["asInt"], "1");
}

// Tries a plain http address and a text that is no address. Both must give InvalidEndpoint, and
// afterwards a recorded event must not be queued and no trace context may exist, just as if
// telemetry had never been set up.
TEST(TelemetryTest, AnUnsafeEndpointLeavesTelemetryOffWithNothingChanged) {
  TelemetryHarness harness;
  for (const std::string_view endpoint : {"http://otel.tavrin.game", "not an address"}) {
    auto setup = init_telemetry(endpoint, harness.options());
    ASSERT_FALSE(setup.has_value()) << endpoint;
    EXPECT_TRUE(setup.error().is<TelemetryError::InvalidEndpoint>());
    EXPECT_TRUE(setup.error().text().starts_with("invalid telemetry endpoint ")) << setup.error().text();
  }
  harness.events.record("launcher_opened");
  EXPECT_TRUE(harness.events.pending().empty());
  EXPECT_EQ(current_traceparent(), std::nullopt);
}

// Compares the filters of the three layers on the same events. Null collaborators are enough,
// because only enabled() is called and nothing is ever passed on.
TEST(TelemetryLayersTest, EachLayerPassesOnlyItsOwnEvents) {
  const TraceLayer traces(Sampler(), nullptr);
  const LogBridge bridge(nullptr, nullptr);
  const ErrorCountLayer errors(nullptr);
  struct Case {
    Level level;
    std::string_view target;
    bool traced;
    bool bridged;
    bool counted;
  };
  // The rows differ in level and target to separate the rules. "tavrinx" is traced and "tavri" is
  // not, as traces go by the bare prefix, yet the bridge takes "tavri" at Warn. The exporter's
  // target is traced but neither bridged nor counted at Error, while relayed output at Error is
  // only counted.
  const Case cases[] = {
      {Level::Error, "tavrin_start::services::log", true, true, true},
      {Level::Debug, "tavrin_start::services::log", true, false, false},
      {Level::Info, "tavrin.launcher.game_exit", true, true, false},
      {Level::Trace, "tavrinx", true, false, false},  // a prefix test without separator
      {Level::Warn, "tavri", false, true, false},
      {Level::Error, "tavrin_start::services::otlp", true, false, false},
      {Level::Info, "tavrin_start::services::log::output", false, false, false},
      {Level::Error, "tavrin_start::services::log::output", false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(traces.enabled(c.level, c.target), c.traced) << c.target;
    EXPECT_EQ(bridge.enabled(c.level, c.target), c.bridged) << c.target;
    EXPECT_EQ(errors.enabled(c.level, c.target), c.counted) << c.target;
  }
}

}  // namespace
}  // namespace tavrin::launcher::services
