// The launcher's self-update end to end with real processes: a launcher of
// release 11 finds release 12 on the fake release service, stages it, hands
// it to the real update helper and exits; the helper swaps and starts 12.
//
// The release files are small scripts that start the two test-launcher
// builds (and the helper build), naming themselves as the launcher file, so
// a release stays a few bytes while every program that runs is real.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/selfupdate/launcher_listing.h"
#include "core/selfupdate/record_files.h"
#include "core/selfupdate/swap.h"
#include "platform/process.h"
#include "testing/fake_release_service.h"
#include "testing/release_builder.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::services {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

std::string launcher_script(const char* build) {
  return std::string("#!/bin/sh\nTAVRIN_TEST_LAUNCHER_SELF=\"$0\" exec ") + build + " \"$@\"\n";
}
const std::string helper_script = std::string("#!/bin/sh\nexec ") + TAVRIN_UPDATE_HELPER_PATH + " \"$@\"\n";

void put_program(const fs::path& path, const std::string& text) {
  write_file(path, text);
  fs::permissions(path, fs::perms::owner_all);
}

struct SelfUpdateRun : ::testing::Test {
  SelfUpdateRun() {
    put_program(install / "tavrin-launcher", launcher_script(TAVRIN_TEST_LAUNCHER_11_PATH));
    put_program(install / "tavrin-update-helper", helper_script);
    testing::ReleaseBuilder builder(service.objects_url());
    builder.product(core::Product::Launcher)
        .sequence(12)
        .version("12.0.0")
        .file("tavrin-launcher", launcher_script(TAVRIN_TEST_LAUNCHER_12_PATH), true)
        .file("tavrin-update-helper", helper_script, true)
        .executable("tavrin-launcher");
    service.publish(builder.build(), core::Product::Launcher);
  }

  // Starts the installed launcher and waits for it to end.
  platform::ExitStatus start(std::vector<std::pair<std::string, std::string>> extra = {}) {
    platform::Command command{
        .program = install / "tavrin-launcher",
        .arguments = {"--profile", "p q"},
        .remove_environment = {"TAVRIN_UPDATE_HEALTH", "TAVRIN_UPDATE_ROLLED_BACK",
                               "TAVRIN_TEST_LAUNCHER_KILL_AT", "TAVRIN_TEST_LAUNCHER_UNHEALTHY"},
        .set_environment = {{"TAVRIN_TEST_LAUNCHER_DATA", data.string()},
                            {"TAVRIN_TEST_LAUNCHER_FEED", service.manifest_url(core::Product::Launcher)},
                            {"TAVRIN_TEST_LAUNCHER_KEY", testing::SigningKey().public_key_hex()},
                            {"TAVRIN_TEST_LAUNCHER_LOG", log.string()},
                            {"SSL_CERT_FILE", service.ca_file().string()}}};
    for (auto& variable : extra) command.set_environment.push_back(std::move(variable));
    auto process = platform::Process::start(command);
    EXPECT_TRUE(process) << process.error().text();
    auto status = process->wait();
    EXPECT_TRUE(status);
    return *status;
  }

  std::vector<std::string> events() const {
    std::vector<std::string> lines;
    if (!fs::exists(log)) return lines;
    std::istringstream in(read_file(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool seen(const std::string& event) const { return std::ranges::count(events(), event) > 0; }

  // The helper works on after the launcher has gone: wait (bounded) until
  // `done` holds.
  template <typename Pred>
  bool eventually(Pred done) const {
    for (int i = 0; i < 1200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }
  bool settled_on(std::uint64_t floor, std::uint64_t rejected) const {
    auto state = core::selfupdate::read_state_file(data);
    return state && state->floor == floor && state->rejected == rejected &&
           !fs::exists(install / core::selfupdate::journal_file_name);
  }
  std::string installed_launcher() const { return read_file(install / "tavrin-launcher"); }

  testing::FakeReleaseService service;
  testing::TempDir dir;
  const fs::path install = dir / "install";
  const fs::path data = dir / "data";
  const fs::path log = dir / "events.log";
};

TEST_F(SelfUpdateRun, ElevenUpdatesToTwelveWhichConfirmsItsHealth) {
  EXPECT_EQ(start(), (platform::ExitStatus{.code = 0}));
  EXPECT_TRUE(seen("11 launcher update 12.0.0 downloaded and verified"));
  EXPECT_TRUE(seen("11 launcher update handed to the helper; exiting"));
  ASSERT_TRUE(eventually([&] { return seen("12 healthy") && settled_on(12, 0); })) << read_file(log);
  // The helper waited for the launcher's exit before it started 12.
  const auto lines = events();
  EXPECT_LT(std::ranges::find(lines, "11 exiting"), std::ranges::find(lines, "12 started"));
  EXPECT_EQ(installed_launcher(), launcher_script(TAVRIN_TEST_LAUNCHER_12_PATH));

  // The next start: 12 runs as installed, finds nothing newer and tidies up.
  EXPECT_EQ(start(), (platform::ExitStatus{.code = 0}));
  EXPECT_EQ(events().back(), "12 exiting");
  EXPECT_TRUE(seen("12 idle update-up-to-date"));
  EXPECT_EQ(core::selfupdate::read_launcher_files_file(data)->installed,
            (core::selfupdate::Listing{12, {"tavrin-launcher", "tavrin-update-helper"}}));
  EXPECT_TRUE(testing::names_in(data / "launcher" / "versions").empty());
}

TEST_F(SelfUpdateRun, AnUnhealthyTwelveIsRolledBackAndNotOfferedAgain) {
  EXPECT_EQ(start({{"TAVRIN_TEST_LAUNCHER_UNHEALTHY", "1"}}), (platform::ExitStatus{.code = 0}));
  ASSERT_TRUE(eventually([&] { return seen("11 rolled-back 12") && settled_on(11, 12); })) << read_file(log);
  EXPECT_TRUE(seen("12 unhealthy"));
  EXPECT_EQ(installed_launcher(), launcher_script(TAVRIN_TEST_LAUNCHER_11_PATH));

  EXPECT_EQ(start(), (platform::ExitStatus{.code = 0}));
  EXPECT_EQ(events().back(), "11 exiting");
  EXPECT_TRUE(seen("11 idle update-up-to-date"));
}

// A release whose files lie under a name the install folder keeps for the
// swap is never downloaded: the check says why in the log.
TEST_F(SelfUpdateRun, AReleaseUsingAReservedNameIsRefusedByTheCheck) {
  testing::ReleaseBuilder builder(service.objects_url());
  builder.product(core::Product::Launcher)
      .sequence(13)
      .version("13.0.0")
      .file("tavrin-launcher", launcher_script(TAVRIN_TEST_LAUNCHER_12_PATH), true)
      .file("tavrin-update-helper", helper_script, true)
      .file("update-healthy/a.txt", "would be taken for the health marker")
      .executable("tavrin-launcher");
  service.publish(builder.build(), core::Product::Launcher);

  EXPECT_EQ(start(), (platform::ExitStatus{.code = 5}));
  EXPECT_TRUE(
      seen("11 launcher update check failed: invalid file path update-healthy/a.txt: lies under the "
           "name of the update-healthy marker"))
      << read_file(log);
  EXPECT_EQ(installed_launcher(), launcher_script(TAVRIN_TEST_LAUNCHER_11_PATH));
  // Beside the release's files only the install folder's lock, which every start takes.
  EXPECT_EQ(testing::names_in(install),
            (std::vector<std::string>{"self-update.lock", "tavrin-launcher", "tavrin-update-helper"}));
  EXPECT_FALSE(fs::exists(data / "launcher" / "update-plan.json"));
}

// A launcher killed at any step of its side leaves a launcher that starts
// and finishes the update.
TEST_F(SelfUpdateRun, AKillAtEveryLauncherStepStillEndsOnTwelve) {
  for (const char* step : {"staging", "handover.plan_written", "handover.helper_started"}) {
    SCOPED_TRACE(step);
    fs::remove_all(data);
    put_program(install / "tavrin-launcher", launcher_script(TAVRIN_TEST_LAUNCHER_11_PATH));
    put_program(install / "tavrin-update-helper", helper_script);
    fs::remove(log);

    EXPECT_EQ(start({{"TAVRIN_TEST_LAUNCHER_KILL_AT", step}}).signal, SIGKILL);
    if (std::string_view(step) == "handover.helper_started") {
      // The helper saw the killed launcher's pipe end and went on.
      ASSERT_TRUE(eventually([&] { return seen("12 healthy") && settled_on(12, 0); })) << read_file(log);
    } else {
      EXPECT_EQ(installed_launcher(), launcher_script(TAVRIN_TEST_LAUNCHER_11_PATH));
      EXPECT_EQ(start(), (platform::ExitStatus{.code = 0}));
      ASSERT_TRUE(eventually([&] { return seen("12 healthy") && settled_on(12, 0); })) << read_file(log);
    }
    EXPECT_EQ(start(), (platform::ExitStatus{.code = 0}));
    EXPECT_EQ(events().back(), "12 exiting");
  }
}

}  // namespace
}  // namespace tavrin::launcher::services
