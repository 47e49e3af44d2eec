/*
 * Picks a trace sampler from two environment values and decides per span whether it is sampled.
 * choose_sampler() maps the name to a root rule, a ratio and a parent flag, collecting warnings
 * instead of failing. should_sample() then asks the parent first, if that flag is set, and
 * otherwise applies the root rule.
 */
#include "launcher/services/telemetry_sampler.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/ascii.h"

namespace tavrin::launcher::services {
namespace {

// A ratio from 0 to 1, or none.
std::optional<double> parse_ratio(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars also accepts "nan" and "inf". NaN compares false with both bounds, so only the
  // isfinite test stops it.
  if (!std::isfinite(value) || value < 0.0 || value > 1.0) return std::nullopt;
  return value;
}

}  // namespace

bool Sampler::should_sample(const std::optional<SpanContext>& parent, const TraceId& trace_id) const {
  if (parent_based_ && parent) return parent->sampled;
  switch (root_) {
    case Root::AlwaysOn:
      return true;
    case Root::AlwaysOff:
      return false;
    case Root::TraceIdRatio:
      break;
  }
  // The trace id's last eight bytes are random: compare 63 of their bits with
  // the ratio's share of 2^63, as the OpenTelemetry SDKs do.
  std::uint64_t random_bits = 0;
  // Folds the bytes from index 8 on into one number, the first of them ending up highest.
  for (std::size_t i = 8; i < trace_id.size(); ++i) random_bits = (random_bits << 8) | trace_id[i];
  constexpr double two_to_63 = 9223372036854775808.0;
  if (ratio_ >= 1.0) return true;
  // With ratio 0.25 the bound is 2^61, so ids whose low 64 bits lie below 2^62 are sampled. Ratio
  // 0 gives bound 0, which no id is below.
  const auto bound = static_cast<std::uint64_t>(std::max(ratio_, 0.0) * two_to_63);
  return (random_bits >> 1) < bound;
}

SamplerChoice choose_sampler(std::optional<std::string_view> name, std::optional<std::string_view> argument) {
  using Root = Sampler::Root;
  SamplerChoice choice;
  if (!name || name->empty()) return choice;

  // Called only by the two ratio samplers, so a bad argument beside "always_on" gives no warning.
  const auto ratio = [&]() -> double {
    if (!argument || argument->empty()) return 1.0;
    if (auto parsed = parse_ratio(*argument)) return *parsed;
    choice.warnings.push_back(
        fmt::format("OTEL_TRACES_SAMPLER_ARG \"{}\" is not a ratio from 0 to 1; using 1.0", *argument));
    return 1.0;
  };

  const std::string key = platform::ascii_lower(*name);
  if (key == "always_on") {
    choice.sampler = Sampler(Root::AlwaysOn, 1.0, false);
  } else if (key == "always_off") {
    choice.sampler = Sampler(Root::AlwaysOff, 1.0, false);
  } else if (key == "traceidratio") {
    choice.sampler = Sampler(Root::TraceIdRatio, ratio(), false);
  } else if (key == "parentbased_always_on") {
    choice.sampler = Sampler(Root::AlwaysOn, 1.0, true);
  } else if (key == "parentbased_always_off") {
    choice.sampler = Sampler(Root::AlwaysOff, 1.0, true);
  } else if (key == "parentbased_traceidratio") {
    choice.sampler = Sampler(Root::TraceIdRatio, ratio(), true);
  } else {
    // choice.sampler keeps its default here: parent-based with ratio 1.0.
    choice.warnings.push_back(
        fmt::format("OTEL_TRACES_SAMPLER \"{}\" is not supported; sampling every trace", *name));
  }
  return choice;
}

}  // namespace tavrin::launcher::services
