/*
 * Checks how environment text becomes a sampler and a metric export interval, and how a sampler
 * decides for given trace ids and parents. Two tests run tables of inputs through the parsing
 * functions, and the third calls should_sample() with ids built to lie on either side of a ratio's
 * bound.
 */
#include "launcher/services/telemetry_sampler.h"

#include <gtest/gtest.h>

#include "launcher/services/telemetry_metrics.h"

namespace tavrin::launcher::services {
namespace {

using Root = Sampler::Root;

// The empty name comes with "0.5" to show that the argument is ignored unless a ratio sampler is
// named. A bad ratio keeps the named sampler at 1.0 and parent_based false, whereas an unknown
// name yields the parent-based default.
TEST(SamplerTest, EnvironmentChoosesTheStandardSamplers) {
  struct Case {
    std::optional<std::string_view> name;
    std::optional<std::string_view> argument;
    Root root;
    double ratio;
    bool parent_based;
    bool warns;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, Root::TraceIdRatio, 1.0, true, false},
      {"", "0.5", Root::TraceIdRatio, 1.0, true, false},
      {"always_on", std::nullopt, Root::AlwaysOn, 1.0, false, false},
      {"always_off", std::nullopt, Root::AlwaysOff, 1.0, false, false},
      {"ALWAYS_OFF", std::nullopt, Root::AlwaysOff, 1.0, false, false},
      {"traceidratio", "0.25", Root::TraceIdRatio, 0.25, false, false},
      {"traceidratio", std::nullopt, Root::TraceIdRatio, 1.0, false, false},
      {"traceidratio", "1.5", Root::TraceIdRatio, 1.0, false, true},
      {"traceidratio", "half", Root::TraceIdRatio, 1.0, false, true},
      {"parentbased_always_on", std::nullopt, Root::AlwaysOn, 1.0, true, false},
      {"parentbased_always_off", std::nullopt, Root::AlwaysOff, 1.0, true, false},
      {"parentbased_traceidratio", "0", Root::TraceIdRatio, 0.0, true, false},
      {"jaeger_remote", std::nullopt, Root::TraceIdRatio, 1.0, true, true},
  };
  for (const Case& c : cases) {
    const SamplerChoice choice = choose_sampler(c.name, c.argument);
    // Names the failing row, since the loop reports the same source position for each case.
    const std::string label =
        std::string(c.name.value_or("<unset>")) + " " + std::string(c.argument.value_or(""));
    EXPECT_EQ(choice.sampler.root(), c.root) << label;
    EXPECT_EQ(choice.sampler.ratio(), c.ratio) << label;
    EXPECT_EQ(choice.sampler.parent_based(), c.parent_based) << label;
    EXPECT_EQ(!choice.warnings.empty(), c.warns) << label;
  }
}

// Writes `low` big-endian into bytes 8 to 15, the ones should_sample() reads back; the first eight
// bytes stay zero.
TraceId trace_id_with_low_bits(std::uint64_t low) {
  TraceId id{};
  for (int i = 0; i < 8; ++i) id[15 - i] = static_cast<std::uint8_t>(low >> (8 * i));
  return id;
}

TEST(SamplerTest, RatioDecidesByTheTraceIdAndChildrenFollowTheirParent) {
  const Sampler half(Root::TraceIdRatio, 0.5, true);
  // Ratio 0.5 gives the bound 2^62. Halved, 0x7fff'ffff'ffff'ffff is 2^62 - 1 and just below it,
  // while 0x8000'0000'0000'0000 on the next line is exactly 2^62 and so is dropped.
  EXPECT_TRUE(half.should_sample(std::nullopt, trace_id_with_low_bits(0x7fff'ffff'ffff'ffffULL)));
  EXPECT_FALSE(half.should_sample(std::nullopt, trace_id_with_low_bits(0x8000'0000'0000'0000ULL)));
  EXPECT_TRUE(Sampler().should_sample(std::nullopt, trace_id_with_low_bits(~0ULL)));
  // Even the smallest id is dropped at ratio 0, as the comparison with the bound is strict.
  EXPECT_FALSE(
      Sampler(Root::TraceIdRatio, 0.0, false).should_sample(std::nullopt, trace_id_with_low_bits(0)));

  const SpanContext sampled_parent{.trace_id = {1}, .span_id = {1}, .sampled = true};
  const SpanContext dropped_parent{.trace_id = {1}, .span_id = {1}, .sampled = false};
  // Each root rule contradicts its parent's flag, so the expected answer can only have come from
  // the parent.
  EXPECT_TRUE(Sampler(Root::AlwaysOff, 1.0, true).should_sample(sampled_parent, {}));
  EXPECT_FALSE(Sampler(Root::AlwaysOn, 1.0, true).should_sample(dropped_parent, {}));
  // Without the parent rule the root sampler decides for children too.
  EXPECT_FALSE(Sampler(Root::AlwaysOff, 1.0, false).should_sample(sampled_parent, {}));
}

TEST(MetricExportIntervalTest, WholeMillisecondsOrSixtySeconds) {
  using std::chrono::milliseconds;
  // from_chars skips no leading space and takes no plus sign, and for an unsigned target no minus
  // sign either, so "+5", " 5" and "-5" get the default. The last value overflows 64 bits and is
  // cut to a year instead.
  const std::pair<std::optional<std::string_view>, platform::Duration> cases[] = {
      {std::nullopt, std::chrono::seconds(60)},
      {"5000", milliseconds(5000)},
      {"5s", std::chrono::seconds(60)},
      {"", std::chrono::seconds(60)},
      {"0", std::chrono::seconds(60)},
      {"-5", std::chrono::seconds(60)},
      {"+5", std::chrono::seconds(60)},
      {" 5", std::chrono::seconds(60)},
      {"99999999999999999999999", std::chrono::days(365)},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(metric_export_interval(value), expected) << value.value_or("<unset>");
  }
}

}  // namespace
}  // namespace tavrin::launcher::services
