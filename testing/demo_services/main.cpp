// tavrin-demo-services [--folder DIR] [--data-mib N] [--approve-after SECONDS] [--game PROGRAM]
//                      [--launcher-release N]
//
// The launcher's services on this machine (demo_services.h), for ./run.sh and
// the tests that walk the launcher's main road. Writes ca.pem, services.json
// and demo.env into DIR (default: tavrin-demo in the current folder), prints
// where everything is, and serves until SIGINT or SIGTERM, then stops
// cleanly and exits 0. SIGUSR1, like a POST to TAVRIN_DEMO_UPDATE_URL,
// publishes the demo game's update.
//
//   --data-mib       size of the demo game's data packs, 1 to 2048 (default 32)
//   --approve-after  seconds until a device code approves itself (default 3)
//   --game           the program the demo game runs (default: the fake game
//                    built beside this program)
//   --launcher-release  the sequence of the release the launcher feed
//                    publishes (default: the launcher's own, so its update
//                    check finds nothing newer; 0: the feed has no release)
#include <pthread.h>

#include <QGuiApplication>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "testing/demo_services/demo_services.h"
#include "testing/fake_game/fake_game_path.h"

namespace {

using tavrin::testing::demo::DemoOptions;
using tavrin::testing::demo::DemoServices;

std::mutex output_mutex;

void say(std::string_view line) {
  std::lock_guard lock(output_mutex);
  std::cout << line << std::endl;
}

int usage() {
  std::cerr << "usage: tavrin-demo-services [--folder DIR] [--data-mib N] [--approve-after SECONDS] "
               "[--game PROGRAM] [--launcher-release N]\n";
  return 2;
}

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  // Every thread the services start inherits this mask; the signals are taken
  // here, one at a time, by sigwait.
  sigset_t taken;
  sigemptyset(&taken);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
    // A shell starts background jobs with SIGINT ignored; this program wants it.
    std::signal(s, SIG_DFL);
    sigaddset(&taken, s);
  }
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);

  DemoOptions options{.folder = "tavrin-demo",
                      .game_program = tavrin::testing::fake_game_path(),
                      .launcher_release = TAVRIN_RUNNING_RELEASE,
                      .say = say};
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string_view value = argv[++i];
    if (flag == "--folder") {
      options.folder = value;
    } else if (flag == "--game") {
      options.game_program = value;
    } else if (flag == "--data-mib") {
      const auto mib = number(value);
      if (!mib || *mib == 0 || *mib > tavrin::testing::demo::max_bulk_bytes / (1024 * 1024)) return usage();
      options.bulk_bytes = *mib * 1024 * 1024;
    } else if (flag == "--launcher-release") {
      const auto sequence = number(value);
      if (!sequence) return usage();
      options.launcher_release = *sequence;
    } else if (flag == "--approve-after") {
      const auto seconds = number(value);
      if (!seconds || *seconds > 3600) return usage();
      options.approve_after = std::chrono::seconds(*seconds);
    } else {
      return usage();
    }
  }

  std::unique_ptr<DemoServices> services;
  {
    // Fonts for the pictures' text; no window is ever shown.
    int qt_argc = 3;
    char platform_flag[] = "-platform";
    char platform_name[] = "offscreen";
    char* qt_argv[] = {argv[0], platform_flag, platform_name, nullptr};
    QGuiApplication painter(qt_argc, qt_argv);
    auto started = DemoServices::start(std::move(options));
    if (!started) {
      std::cerr << "tavrin-demo-services: " << started.error() << "\n";
      return 1;
    }
    services = std::move(*started);
  }
  say(services->summary());

  for (;;) {
    int received = 0;
    if (sigwait(&taken, &received) != 0) continue;
    if (received == SIGUSR1) {
      services->publish_update();
      continue;
    }
    break;
  }
  say("Stopping the demo services");
  services.reset();
  return 0;
}
