/*
 * Names the installation stages for the log and decides, from the stage, the time since the last
 * passed report and the figures, how each progress report is sent.
 */
#include "launcher/services/progress_channel.h"

#include "launcher/services/log.h"

namespace tavrin::launcher::services {

std::string_view install_stage_name(core::patch::InstallStage stage) {
  using S = core::patch::InstallStage;
  switch (stage) {
    case S::Listing:
      return "Listing";
    case S::Preparing:
      return "Preparing";
    case S::Checking:
      return "Checking";
    case S::Verifying:
      return "Verifying";
    case S::Downloading:
      return "Downloading";
    case S::Installing:
      return "Installing";
  }
  return "Unknown";
}

ProgressThrottle::Decision ProgressThrottle::decide(const core::patch::InstallProgress& report,
                                                    platform::SteadyTime now) {
  // last_stage_ starts empty and an empty optional equals no stage, so the first report always
  // counts as a change.
  if (report.stage != last_stage_) {
    last_stage_ = report.stage;
    last_send_ = now;
    log_info("game installation phase: {}", install_stage_name(report.stage));
    return Decision::SendWaiting;
  }
  if (now - last_send_ < progress_forward_interval && report.done != report.total) return Decision::Drop;
  // Counts from the decision, even if the channel then turns out to be full.
  last_send_ = now;
  return Decision::TrySend;
}

}  // namespace tavrin::launcher::services
