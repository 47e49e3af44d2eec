/*
 * Drives the event queue through a telemetry harness and checks the log records that reach its
 * collector. The delivery tests record events while signed out, then sign in, call send_queued()
 * and read the records back through product_records(). A fake clock sets the event ages exactly,
 * so the lateness limit can be tested on both sides. The last two tests need no collector: one
 * checks a queue without a logger, the other captures the feature-flag event from the log.
 */
#include "launcher/services/product_events.h"

#include <gtest/gtest.h>

#include "launcher/services/log.h"
#include "launcher/services/telemetry_testing.h"
#include "testing/capture_sink.h"

namespace tavrin::launcher::services {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Any positive count is passed on as 1, so count only says whether something is expected; the
// callers check the number of records themselves. The flush comes first so that records still held
// for export get sent.
std::vector<json> product_records(TelemetryHarness& harness, std::size_t count) {
  harness.flush();
  return log_records(harness.wait_for("/v1/logs", count > 0 ? 1 : 0), telemetry_scope);
}

TEST(ProductEventsTest, TheThirtyThirdEventPushesOutTheFirstAndAllLeaveOldestFirstAfterSignIn) {
  TelemetryHarness harness;
  harness.start();
  // Each record() also attempts a send, which stops at the missing token before the queue is
  // taken, so the events pile up to the limit.
  for (int i = 1; i <= 33; ++i) harness.events.record("event-" + std::to_string(i));
  harness.flush();
  EXPECT_TRUE(harness.collector.requests("/v1/logs").empty());
  ASSERT_EQ(harness.events.pending().size(), pending_event_limit);
  // Events 1 to 32 fill the queue, and adding event-33 removes event-1.
  EXPECT_EQ(harness.events.pending().front().name, "event-2");

  harness.sign_in();
  harness.events.send_queued();
  const auto records = product_records(harness, 1);
  ASSERT_EQ(records.size(), 32u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The survivors are event-2 to event-33, so record 0 pairs with event-2 and record 31 with
    // event-33.
    const std::string name = "event-" + std::to_string(i + 2);
    EXPECT_EQ(records[i]["body"]["stringValue"], name);
    EXPECT_EQ(records[i]["severityNumber"], 9);
    EXPECT_EQ(records[i]["severityText"], "INFO");
    // Index 0 is fixed because the event name is added to the record before the event's own
    // attributes.
    EXPECT_EQ(records[i]["attributes"][0],
              json::parse(R"({"key":"event.name","value":{"stringValue":")" + name + "\"}}"));
    EXPECT_EQ(attribute(records[i]["attributes"], "tavrin.client.version")["stringValue"], test_version_text);
  }
  EXPECT_TRUE(harness.events.pending().empty());
  for (const auto& request : harness.collector.requests("/v1/logs")) {
    EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(test_token));
  }
}

TEST(ProductEventsTest, AnEventSentMoreThanHalfAnHourLateCarriesItsRecordingTime) {
  TelemetryHarness harness;
  harness.start();
  const auto millis = [](platform::WallTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  const auto nanos = [](platform::WallTime t) {
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  };
  const platform::WallTime late_at = harness.clock.wall_now();
  harness.events.record("late", {{"tavrin.duration_ms", std::int64_t{42}}});
  // The steps of 0.5 s, 1 s and 1,799 s put "edge" exactly on the limit, with "late" half a second
  // beyond it and "fresh" one second short of it.
  harness.clock.advance(500ms);
  const platform::WallTime edge_at = harness.clock.wall_now();
  harness.events.record("edge");
  harness.clock.advance(1s);
  const platform::WallTime fresh_at = harness.clock.wall_now();
  harness.events.record("fresh");
  harness.clock.advance(1799s);  // ages now 1,800.5 s, 1,800 s and 1,799 s
  const platform::WallTime sent_at = harness.clock.wall_now();

  harness.sign_in();
  harness.events.send_queued();
  const auto records = product_records(harness, 1);
  ASSERT_EQ(records.size(), 3u);

  const json& late = records[0];
  EXPECT_EQ(late["timeUnixNano"], nanos(sent_at));
  const json& attributes = late["attributes"];
  // In order: event.name, the caller's tavrin.duration_ms, the client version added by record(),
  // and the recording time added at sending.
  ASSERT_EQ(attributes.size(), 4u);
  EXPECT_EQ(attributes[1]["key"], "tavrin.duration_ms");
  EXPECT_EQ(attributes[2]["key"], "tavrin.client.version");
  EXPECT_EQ(attributes[3]["key"], "tavrin.occurred_ms");
  // The expected value is text because OTLP's JSON form writes 64-bit integers as strings.
  EXPECT_EQ(attributes[3]["value"]["intValue"], std::to_string(millis(late_at)));

  // Neither record is late: each keeps its own recording time, while the observed time is the
  // shared moment of sending.
  for (const auto& [record, recorded_at] :
       {std::pair{records[1], edge_at}, std::pair{records[2], fresh_at}}) {
    EXPECT_EQ(record["timeUnixNano"], nanos(recorded_at));
    EXPECT_EQ(record["observedTimeUnixNano"], nanos(sent_at));
    EXPECT_TRUE(attribute(record["attributes"], "tavrin.occurred_ms").is_null());
  }
}

TEST(ProductEventsTest, WithoutTelemetryNothingIsQueued) {
  testing::FakeClock clock;
  TelemetryAuth auth(clock);
  ProductEvents events(auth, clock, "1.0");
  // No logger was set, so record() returns before queueing. A missing token alone would have left
  // the event pending.
  events.record("launcher_opened");
  EXPECT_TRUE(events.pending().empty());
}

TEST(ProductEventsTest, FeatureFlagEventNamesTheVariantOrTheBit) {
  // The capture is limited to the telemetry target at Info level, so unrelated log lines cannot
  // change the count of three.
  testing::ScopedCapture capture(core::LevelFilter::Info, std::string(telemetry_target.view()));
  emit_feature_flag_event({.key = "bugreport.enabled", .variant = std::nullopt, .enabled = true});
  emit_feature_flag_event({.key = "worlds.beta", .variant = std::nullopt, .enabled = false});
  emit_feature_flag_event({.key = "theme", .variant = "winter", .enabled = true});

  const auto events = capture.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].message, "feature flag evaluated");
  EXPECT_EQ(events[0].level, core::Level::Info);
  EXPECT_EQ(events[0].fields, (std::vector<testing::CapturedField>{
                                  {"event.name", std::string("feature_flag.evaluation")},
                                  {"feature_flag.key", std::string("bugreport.enabled")},
                                  {"feature_flag.variant", std::string("on")},
                              }));
  EXPECT_EQ(events[1].field("feature_flag.variant"), core::FieldValue(std::string("off")));
  EXPECT_EQ(events[2].field("feature_flag.variant"), core::FieldValue(std::string("winter")));
}

}  // namespace
}  // namespace tavrin::launcher::services
