// Which traces are recorded and exported: the sampler, chosen once from
// OTEL_TRACES_SAMPLER and OTEL_TRACES_SAMPLER_ARG as OpenTelemetry defines
// them.
//
// Unset (or empty), every root span is sampled and children follow their
// parent. Names are compared without letter case; an unknown name, or a ratio
// that is not a number from 0 to 1, falls back to the default with a warning
// for the log. A sampler decides from the trace id alone, so every process
// that sees the same trace id with the same ratio decides alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/services/otlp.h"

namespace tavrin::launcher::services {

class Sampler {
 public:
  enum class Root : std::uint8_t { AlwaysOn, AlwaysOff, TraceIdRatio };

  // Parent-based, every root sampled: the launcher's default.
  Sampler() = default;
  Sampler(Root root, double ratio, bool parent_based)
      : root_(root), ratio_(ratio), parent_based_(parent_based) {}

  // `parent` is the enclosing span's context, none for a root span.
  bool should_sample(const std::optional<SpanContext>& parent, const TraceId& trace_id) const;

  Root root() const { return root_; }
  double ratio() const { return ratio_; }
  bool parent_based() const { return parent_based_; }

 private:
  Root root_ = Root::TraceIdRatio;
  double ratio_ = 1.0;
  bool parent_based_ = true;
};

struct SamplerChoice {
  Sampler sampler;
  std::vector<std::string> warnings;
};

// The values of OTEL_TRACES_SAMPLER and OTEL_TRACES_SAMPLER_ARG (none when unset).
SamplerChoice choose_sampler(std::optional<std::string_view> name, std::optional<std::string_view> argument);

}  // namespace tavrin::launcher::services
