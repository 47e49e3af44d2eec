// tavrin-fake-launcher: stands in for the launcher in the update helper's
// tests. Copies of it are the executables of fake launcher releases.
//
// Its behaviour comes from the file fake-launcher.txt beside its executable,
// which belongs to the release: "<release name> <behaviour>", where the
// behaviour is one of
//   healthy      writes "ok" to $TAVRIN_UPDATE_HEALTH after a short delay,
//                lingers a little like a running launcher, exits 0;
//   exit         exits 1 at once without the marker;
//   hang         never writes the marker and waits to be killed;
//   marker-exit  writes the marker, then exits 0 at once.
// On start it appends one line to $TAVRIN_FAKE_LAUNCHER_LOG:
//   <release>\t<pid>\t<arguments joined by spaces>\t<health>\t<rolled back>
// where an unset variable is written as "-". Then, like the launcher, it
// waits for an update helper at work beside its executable and runs the
// start-up roll-back and tidy-up there (core/selfupdate/startup_roll_back.h),
// each of their log lines appended as
//   startup\t<line>
// the wait's at once, so a test sees that it waits.
// After a roll-back that restored the previous release it exits 0 at once,
// where the launcher would start the restored one in its place.
// $TAVRIN_FAKE_LAUNCHER_KILL_AT="<checkpoint>#<n>" stops it dead at the n-th
// passing of that checkpoint of the start-up roll-back, as a crash would.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/selfupdate/startup_roll_back.h"
#include "platform/checkpoint.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/system_paths.h"
#include "platform/utf8.h"

namespace {

using namespace std::chrono_literals;

using tavrin::platform::environment_variable;
using tavrin::platform::path_from_utf8;

std::string variable(const char* name) { return environment_variable(name).value_or("-"); }

void write_marker() {
  if (const auto marker = environment_variable("TAVRIN_UPDATE_HEALTH"))
    std::ofstream(path_from_utf8(*marker)) << "ok";
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto kill_at = environment_variable("TAVRIN_FAKE_LAUNCHER_KILL_AT")) {
    if (auto point = tavrin::platform::parse_kill_point(*kill_at))
      tavrin::platform::kill_at(std::move(*point));
  }
  const auto arguments = tavrin::platform::program_arguments(argc, argv);
  auto exe = tavrin::platform::current_exe();
  if (!exe) return 2;
  std::string release;
  std::string behaviour;
  std::ifstream(exe->parent_path() / "fake-launcher.txt") >> release >> behaviour;

  std::ostringstream line;
  line << release << '\t' << tavrin::platform::current_process_id() << '\t';
  for (std::size_t i = 1; i < arguments.size(); ++i) line << (i > 1 ? " " : "") << arguments[i];
  line << '\t' << variable("TAVRIN_UPDATE_HEALTH") << '\t' << variable("TAVRIN_UPDATE_ROLLED_BACK") << '\n';
  const auto log = environment_variable("TAVRIN_FAKE_LAUNCHER_LOG");
  auto append = [&](const std::string& text) {
    if (log) std::ofstream(path_from_utf8(*log), std::ios::app | std::ios::binary) << text;
  };
  const bool health_check = environment_variable("TAVRIN_UPDATE_HEALTH").has_value();
  auto& clock = tavrin::platform::real_clock();
  auto lock = tavrin::core::selfupdate::wait_for_update_helper(
      *exe, health_check, clock, clock,
      [&](const std::string& entry) { append("startup\t" + entry + "\n"); });
  const auto startup =
      tavrin::core::selfupdate::roll_back_at_startup(*exe, health_check, lock.helper_at_work);
  lock.lock.reset();
  for (const auto& entry : startup.log) line << "startup\t" << entry << '\n';
  append(line.str());
  if (startup.restored_previous) return 0;

  if (behaviour == "healthy") {
    std::this_thread::sleep_for(50ms);
    write_marker();
    std::this_thread::sleep_for(300ms);
    return 0;
  }
  if (behaviour == "marker-exit") {
    write_marker();
    return 0;
  }
  if (behaviour == "hang") {
    // Bounded, so a test that fails to kill it leaves nothing behind for long.
    std::this_thread::sleep_for(60s);
    return 0;
  }
  return 1;
}
