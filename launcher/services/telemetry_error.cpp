/*
 * Renders a telemetry error three ways: a sentence for people, a structured form for diagnostics,
 * and a link to the system error beneath it where one is held. Both renderings visit the variant
 * with one lambda for each alternative and no catch-all, so a new alternative does not compile
 * until both handle it.
 */
#include "launcher/services/telemetry_error.h"

#include <fmt/format.h>

#include "platform/debug_format.h"

namespace tavrin::launcher::services {

using platform::DebugRecord;
using platform::Overloaded;

std::string TelemetryError::text() const {
  // std::visit needs one return type from all the lambdas, so those that return a literal spell
  // out std::string.
  return std::visit(
      Overloaded{
          [](const InvalidEndpoint& v) {
            return fmt::format("invalid telemetry endpoint {}: {}", v.endpoint, v.reason);
          },
          [](const StartThread&) -> std::string { return "could not start a telemetry thread"; },
          [](const OverLimit&) -> std::string { return "telemetry batch over the gateway limit"; },
          [](const NoToken&) -> std::string { return "no access token yet"; },
          [](const InvalidHeaderValue&) -> std::string { return "invalid header value"; },
          [](const Transport& v) { return fmt::format("telemetry request failed: {}", v.reason); },
          [](const Status& v) { return fmt::format("the collector answered HTTP {}", v.status); },
      },
      value_);
}

// The pointer leads into this error's own variant, so it must not outlive the error. text() leaves
// the system error out; this is where a caller finds it.
const platform::Error* TelemetryError::source() const {
  const auto* start = get<StartThread>();
  return start ? &start->error : nullptr;
}

std::string TelemetryError::debug() const {
  return std::visit(
      Overloaded{
          [](const InvalidEndpoint& v) {
            return DebugRecord("InvalidEndpoint")
                .field("endpoint", v.endpoint)
                .field("reason", v.reason)
                .finish();
          },
          [](const StartThread& v) { return platform::debug_tuple("StartThread", v.error); },
          [](const OverLimit& v) { return DebugRecord("OverLimit").field("bytes", v.bytes).finish(); },
          [](const NoToken&) -> std::string { return "NoToken"; },
          [](const InvalidHeaderValue&) -> std::string { return "InvalidHeaderValue"; },
          [](const Transport& v) { return DebugRecord("Transport").field("reason", v.reason).finish(); },
          [](const Status& v) { return DebugRecord("Status").field("status", v.status).finish(); },
      },
      value_);
}

}  // namespace tavrin::launcher::services
