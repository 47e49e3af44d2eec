/*
 * Runs the launcher's self-update against a fake release service, with one temporary folder
 * holding both the installed launcher and its data. The fixture builds an updater for release 11
 * and publishes higher or equal sequences. The tests then go through the real order of calls: the
 * check yields a signed root, staging turns that root into a generation, and the hand-over writes
 * a plan for it and starts a helper. The steps share the state file in the data folder and the
 * lock of the staged-launcher folder, so tests edit the one or hold the other to provoke refusals.
 */
#include "core/patch/launcher_release.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/install/installation.h"
#include "core/patch/pipeline_fixture_test.h"
#include "core/selfupdate/record_files.h"
#include "core/selfupdate/swap.h"
#include "testing/fake_release_service.h"
#include "testing/release_builder.h"
#include "testing/temp_dir.h"

namespace tavrin::core::patch {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A launcher 11 installed in dir/app, its data in dir/data, talking to the
// service's launcher feed.
struct LauncherFeed {
  // The body relies on the declaration order below: service, folder, app path and library bytes
  // exist before it runs. The locator captures `this`, so a feed has to stay where it was built.
  LauncherFeed() {
    updater = new_launcher_updater(dir / "data",
                                   ReleaseFeed{*parse_url(service.manifest_url(Product::Launcher)),
                                               testing::SigningKey().public_key_hex()},
                                   11, {"/app/tavrin-launcher", "--restarted", "--profile", "x"});
    // The service's certificate comes from its own CA, so the clients have to be given that CA
    // file. The check passes the same trust on when it fetches the signed root.
    auto clients =
        new_release_clients({.launcher_version = "11", .trust = TrustAnchor::file(service.ca_file())});
    EXPECT_TRUE(clients.has_value());
    updater.release_client = std::make_shared<ReleaseTransport>(std::move(*clients));
    // Without this the updater would take the test program itself for the launcher. The folder of
    // this path is also where staging looks for files to reuse and where the check assumes the
    // helper will install.
    updater.locate_executable = [this] { return app / "tavrin-launcher"; };
    write_file(app / "tavrin-launcher", "launcher 11");
    write_file(app / "lib" / "ui.so", ui_library);
  }
  // One file per group gives each file its own chunks, so a test can count downloads file by file.
  // For sequence 12 the executable reads "launcher 12" and differs from the installed one, while
  // lib/ui.so has the same bytes as the installed copy.
  testing::BuiltRelease publish(std::uint64_t sequence) {
    testing::ReleaseBuilder builder(service.objects_url());
    builder.product(Product::Launcher)
        .sequence(sequence)
        .version(std::to_string(sequence) + ".0.0")
        .files_per_group(1)
        .file("tavrin-launcher", "launcher " + std::to_string(sequence), true)
        .file("lib/ui.so", ui_library)
        .file("tavrin-update-helper", "helper " + std::to_string(sequence), true);
    testing::BuiltRelease built = builder.build();
    service.publish(built, Product::Launcher);
    return built;
  }

  testing::FakeReleaseService service;
  TempDir dir;
  const fs::path app = dir / "app";
  const std::string ui_library = test::noise(3 * test::mib, 5);
  LauncherUpdater updater;
};

// False for an InstallError of another kind, so the probe only ever sees a PatchError.
bool is_patch_error(const InstallError& error, auto probe) {
  const auto* patch = std::get_if<InstallError::Patch>(&error.value());
  return patch && probe(patch->error);
}

// The check asks the feed for at least max(floor, 11), then drops what is not above both 11 and
// the rejected sequence. With floor 11 and rejected 12, release 12 is dropped (12 <= 12) and 13 is
// offered.
TEST(LauncherReleaseCheck, OffersOnlyNewerReleasesThanRunningAndRejected) {
  const struct {
    const char* name;
    std::optional<std::string> state;
    std::optional<std::uint64_t> published;
    std::optional<std::uint64_t> offered;
    // Set where an error is expected instead of an empty answer. With floor 14 the minimum is
    // max(14, 11) = 14, so fetching release 13 fails before the comparison with the running
    // release is reached.
    bool too_old = false;
  } cases[] = {
      {"nothing published", std::nullopt, std::nullopt, std::nullopt},
      {"the running release", std::nullopt, 11, std::nullopt},
      {"a newer release", std::nullopt, 12, 12},
      {"the rejected release", R"({"floor":11,"rejected":12})", 12, std::nullopt},
      {"one after the rejected", R"({"floor":11,"rejected":12})", 13, 13},
      {"below a raised floor", R"({"floor":14})", 13, std::nullopt, true},
      {"at a raised floor", R"({"floor":14})", 14, 14},
  };
  // Each case gets its own service and data folder, so no state file or cached root carries over
  // to the next.
  for (const auto& c : cases) {
    LauncherFeed feed;
    if (c.state) write_file(feed.dir / "data" / selfupdate::state_file_name, *c.state);
    if (c.published) feed.publish(*c.published);
    auto found = check_launcher_release(feed.updater);
    if (c.too_old) {
      ASSERT_FALSE(found) << c.name;
      const auto* manifest = std::get_if<InstallError::Manifest>(&found.error().value());
      EXPECT_TRUE(manifest && manifest->error.is<ManifestError::SequenceTooOld>()) << found.error().debug();
      continue;
    }
    ASSERT_TRUE(found) << c.name << ": " << found.error().debug();
    // `found` has two layers: the outer one tells success from failure, the inner one whether
    // there is an offer.
    EXPECT_EQ(*found ? std::optional((*found)->sequence) : std::nullopt, c.offered) << c.name;
  }

  LauncherFeed feed;
  // Valid JSON, but not an object. Nothing is published here, so if the state were taken as absent
  // the check would succeed with no offer; the error shows that an unreadable state stops it.
  write_file(feed.dir / "data" / selfupdate::state_file_name, "[]");
  auto found = check_launcher_release(feed.updater);
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().is<InstallError::LauncherFiles>()) << found.error().debug();
}

// The helper could never swap these in, or the launcher never confirm its
// health: refused from the release's metadata, before any of its files.
TEST(LauncherReleaseCheck, RefusesALayoutTheHelperCannotCarryOutBeforeAnyDownload) {
  // The mixed-case names must be refused as well: the swap's names are matched without regard to
  // case.
  const struct {
    const char* name;
    std::string path;
    bool executable;
    // For a clash between two files the error names the file whose swap name is taken:
    // "Tavrin-Launcher.old" is where the swap would put the old "tavrin-launcher".
    std::string refused = "";  // the path named, when not `path`
  } cases[] = {
      {"a file under the marker's name", "update-healthy/a.txt", false},
      {"a file under the journal's name", "Self-Update.Pending/x", false},
      {"the executable in a subfolder", "bin/tavrin-launcher", true},
      {"a file at the executable's old name", "Tavrin-Launcher.old", false, "tavrin-launcher"},
      {"a file at the helper's new name", std::string(selfupdate::update_helper_program_name) + ".new",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherFeed feed;
    testing::ReleaseBuilder builder(feed.service.objects_url());
    builder.product(Product::Launcher).sequence(12).version("12.0.0").file(c.path, "x", c.executable);
    // Gives the other cases a well-placed executable, so that the path under test is the only
    // thing to refuse.
    if (!c.executable) builder.file("tavrin-launcher", "launcher 12", true);
    const testing::BuiltRelease built = builder.build();
    feed.service.publish(built, Product::Launcher);

    auto found = check_launcher_release(feed.updater);
    ASSERT_FALSE(found);
    const auto* manifest = std::get_if<InstallError::Manifest>(&found.error().value());
    ASSERT_TRUE(manifest && manifest->error.is<ManifestError::InvalidPath>()) << found.error().debug();
    const std::string& refused = c.refused.empty() ? c.path : c.refused;
    // The closing ": " makes the whole path count; without it "tavrin-launcher" would also match
    // an error about "tavrin-launcher.old".
    EXPECT_TRUE(manifest->error.text().starts_with("invalid file path " + refused + ": "))
        << manifest->error.text();
    // Only file chunks are counted. The index and the group tables are fetched, since the layout
    // is read from them.
    for (const auto& group : built.groups) {
      for (const auto& chunk : group.chunks) EXPECT_EQ(feed.service.object_requests(chunk.sha256), 0u);
    }
  }
}

TEST(LauncherReleaseStaging, StagesReusingTheRunningFilesAndHandsOverAPlan) {
  LauncherFeed feed;
  const testing::BuiltRelease built = feed.publish(12);
  auto release = check_launcher_release(feed.updater);
  ASSERT_TRUE(release && *release);
  std::vector<InstallProgress> progress;
  // The callback comes from pipeline threads, but one call at a time, so the vector needs no lock
  // of its own.
  auto staged = stage_launcher_release(feed.updater, **release,
                                       [&](const InstallProgress& p) { progress.push_back(p); });
  ASSERT_TRUE(staged) << staged.error().debug();
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(staged->sequence(), 12u);
  // The unchanged library came from the running launcher's folder.
  for (const auto& group : built.groups) {
    // Looking at the first file is enough because publish() puts one file in each group.
    if (group.files.front().path != "lib/ui.so") continue;
    for (const auto& chunk : group.chunks) EXPECT_EQ(feed.service.object_requests(chunk.sha256), 0u);
  }

  // A helper that notes its arguments and leaves at once; the note appears
  // whole (renamed into place), so the wait below never reads it half written.
  write_file(feed.app / selfupdate::update_helper_program_name,
             "#!/bin/sh\necho \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.ran\"\n");
  // The hand-over starts this script as a program, which needs the execute permission.
  fs::permissions(feed.app / selfupdate::update_helper_program_name, fs::perms::owner_all);
  ASSERT_TRUE(hand_over_launcher_update(feed.updater, *staged, feed.app));

  const fs::path plan_path = feed.dir / "data" / "launcher" / update_plan_file_name;
  auto plan = selfupdate::read_update_plan(plan_path);
  ASSERT_TRUE(plan) << plan.error().text();
  EXPECT_EQ(plan->install_dir, feed.app);
  EXPECT_TRUE(plan->staged.is_absolute());
  EXPECT_EQ(read_file(plan->staged / "tavrin-launcher"), "launcher 12");
  // Group by group in the index's order.
  std::vector<std::string> release_order;
  for (const auto& group : built.groups) {
    for (const auto& file : group.files) release_order.push_back(file.path);
  }
  EXPECT_EQ(plan->files, release_order);
  EXPECT_EQ(plan->files.size(), 3u);
  EXPECT_EQ(plan->executable, "tavrin-launcher");
  EXPECT_EQ(plan->previous_executable, feed.app / "tavrin-launcher");
  EXPECT_EQ(plan->data_root, feed.dir / "data");
  EXPECT_EQ(plan->previous.sequence, 11u);
  EXPECT_EQ(plan->target.sequence, 12u);
  // The program path is dropped and "--restarted" moves behind the other arguments.
  EXPECT_EQ(plan->arguments, (std::vector<std::string>{"--profile", "x", "--restarted"}));
  // The hand-over ignores a failure to record the pending listing, so only reading it back shows
  // that it was written.
  EXPECT_EQ(selfupdate::read_launcher_files_file(feed.dir / "data")->pending,
            (selfupdate::Listing{12, plan->files}));

  const fs::path ran = feed.app / (std::string(selfupdate::update_helper_program_name) + ".ran");
  // The hand-over does not wait for the helper. This allows 500 waits of 10 ms, about five
  // seconds, before the read below fails.
  for (int i = 0; i < 500 && !fs::exists(ran); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // echo joins its arguments and adds a newline, so this text also proves that the plan path was
  // the only argument.
  EXPECT_EQ(read_file(ran), plan_path.string() + "\n");
}

// The update helper refuses a plan over 65,536 bytes before it can log a
// line or start any launcher. At exactly the limit the check offers the
// release and the hand-over writes the plan; one byte more and the check
// refuses the release, the hand-over writes nothing.
TEST(LauncherReleaseStaging, APlanOverTheHelpersLimitIsNeitherOfferedNorHandedOver) {
  LauncherFeed feed;
  feed.publish(12);
  auto release = check_launcher_release(feed.updater);
  ASSERT_TRUE(release && *release);
  auto staged = stage_launcher_release(feed.updater, **release, {});
  ASSERT_TRUE(staged) << staged.error().debug();
  write_file(feed.app / selfupdate::update_helper_program_name, "#!/bin/sh\nexit 0\n");
  fs::permissions(feed.app / selfupdate::update_helper_program_name, fs::perms::owner_all);
  // This first hand-over is a measurement: the size of the plan it writes tells how many bytes are
  // left up to the limit.
  ASSERT_TRUE(hand_over_launcher_update(feed.updater, *staged, feed.app));
  const fs::path plan_path = feed.dir / "data" / "launcher" / update_plan_file_name;
  const fs::path listing_path = feed.dir / "data" / selfupdate::launcher_files_file_name;

  // One more argument, ahead of "--restarted": its text and `"",` in the plan.
  const std::size_t room = selfupdate::max_update_plan_bytes - fs::file_size(plan_path);
  // Kept so that each turn adds its long argument to the original command line, not to the one
  // before.
  const std::vector<std::string> command_line = feed.updater.command_line;
  for (const std::size_t over : {0, 1}) {
    SCOPED_TRACE(over);
    feed.updater.command_line = command_line;
    // The 3 stands for two quotes and a comma. If the measured plan had 1,000 bytes, room would be
    // 64,536 and the text 64,533 characters: 1,000 + 64,533 + 3 = 65,536, the limit itself. With
    // `over` at 1 it comes to 65,537.
    feed.updater.command_line.push_back(std::string(room - 3 + over, 'a'));
    // Both files are left from an earlier hand-over; unless they are removed, the existence checks
    // at the end would say nothing about this turn.
    fs::remove(plan_path);
    fs::remove(listing_path);

    auto offered = check_launcher_release(feed.updater);
    auto handed_over = hand_over_launcher_update(feed.updater, *staged, feed.app);
    if (over == 0) {
      ASSERT_TRUE(offered && *offered) << (offered ? "nothing offered" : offered.error().debug());
      ASSERT_TRUE(handed_over) << handed_over.error().debug();
      EXPECT_EQ(fs::file_size(plan_path), selfupdate::max_update_plan_bytes);
      EXPECT_TRUE(selfupdate::read_update_plan(plan_path));
      continue;
    }
    ASSERT_FALSE(offered);
    ASSERT_FALSE(handed_over);
    // Both report the same size although the check runs before any staging: it fills the random
    // part of the generation's folder name with zeros of the same length.
    for (const auto* refused : {&offered.error(), &handed_over.error()}) {
      const auto* manifest = std::get_if<InstallError::Manifest>(&refused->value());
      ASSERT_TRUE(manifest && manifest->error.is<ManifestError::TooLarge>()) << refused->debug();
      EXPECT_EQ(manifest->error.text(), "update plan exceeds its size limit: 65537 bytes > 65536");
    }
    // The size is checked before the pending listing is recorded and before the plan is written,
    // so neither file may appear.
    EXPECT_FALSE(fs::exists(plan_path));
    EXPECT_FALSE(fs::exists(listing_path));
  }
}

TEST(LauncherReleaseStaging, RefusalsLeaveNothingBehindOrSayWhatIsMissing) {
  LauncherFeed feed;
  feed.publish(12);
  auto release = check_launcher_release(feed.updater);
  ASSERT_TRUE(release && *release);

  {  // Another staging or hand-over holds store.lock.
    // The returned installation holds the lock until the end of this block, and the staging after
    // it needs it free. No transport is passed because nothing is fetched through this one.
    auto held = install::prepare_installation_folder(staged_launcher_folder(feed.updater), nullptr);
    ASSERT_TRUE(held);
    auto staged = stage_launcher_release(feed.updater, **release, {});
    ASSERT_FALSE(staged);
    EXPECT_TRUE(is_patch_error(staged.error(), [](const PatchError& e) { return e.is<PatchError::Busy>(); }));
  }
  auto staged = stage_launcher_release(feed.updater, **release, {});
  ASSERT_TRUE(staged) << staged.error().debug();
  const fs::path plan_path = feed.dir / "data" / "launcher" / update_plan_file_name;

  // The helper raised the floor past the staged release meanwhile.
  write_file(feed.dir / "data" / selfupdate::state_file_name, R"({"floor":13})");
  // Now max(13, 11) = 13 and the staged release is 12, so the hand-over stops before it opens the
  // store or writes a plan.
  auto refused = hand_over_launcher_update(feed.updater, *staged, feed.app);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(
      is_patch_error(refused.error(), [](const PatchError& e) { return e.is<PatchError::Rollback>(); }));
  EXPECT_FALSE(fs::exists(plan_path));

  // No helper beside the launcher: the plan is written, the start fails.
  write_file(feed.dir / "data" / selfupdate::state_file_name, R"({"floor":12})");
  // A staged release equal to the floor passes, as only a lower one is a rollback, so this call
  // gets as far as starting the helper.
  auto missing = hand_over_launcher_update(feed.updater, *staged, feed.app);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<InstallError::LauncherFiles>()) << missing.error().debug();
  // The plan is written before the start is tried, and a failed start leaves it in place.
  EXPECT_TRUE(fs::exists(plan_path));
}

}  // namespace
}  // namespace tavrin::core::patch
