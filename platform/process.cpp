#include "platform/process.h"

namespace tavrin::platform {

std::string ExitStatus::text() const {
  if (code) return "exit code " + std::to_string(*code);
  if (signal) return "signal " + std::to_string(*signal);
  return "unknown exit";
}

std::expected<std::optional<ExitStatus>, OsError> Process::wait_for(Duration timeout, Clock& clock,
                                                                    Duration poll) {
  const SteadyTime deadline = clock.steady_now() + timeout;
  for (;;) {
    auto status = try_wait();
    if (!status || *status) return status;
    if (clock.steady_now() >= deadline) return std::optional<ExitStatus>();
    clock.sleep_for(poll);
  }
}

}  // namespace tavrin::platform
