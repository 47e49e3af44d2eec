/*
 * Runs start-up against real files in a temporary folder and checks both the value it returns and
 * what it leaves on disk. A fixture lays out config, data and program folders, and its inputs()
 * fills the program folder and builds the StartupInputs; a test then plants files or sets
 * arguments or a hand-over and calls prepare_launcher. The fake clock takes the place of real
 * waiting, so retries are counted instead of slept through. The remaining tests call the smaller
 * functions directly: folder privacy, the services.json search, the restart flag and the health
 * path.
 */
#include "launcher/app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/patch/launcher_startup.h"
#include "core/selfupdate/record_files.h"
#include "core/selfupdate/swap.h"
#include "testing/capture_sink.h"
#include "testing/child_process.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::app {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

constexpr std::string_view valid_services = R"({"news_url": "https://news.test/feed.json"})";

// A real config, data and program folder; the program folder holds the
// launcher with leftover swap copies of it and of the update helper.
struct StartupFixture {
  tavrin::testing::TempDir root;
  // Serves as clock and sleeper at once and keeps the list of sleeps, from which the lock tests
  // read how often start-up tried again.
  tavrin::testing::FakeClock clock;
  UpdateHandover handover;
  // Need not match the executable that inputs() sets: prepare_launcher searches this list for the
  // restart flag and passes it on, but takes the program's place from `executable`.
  std::vector<std::string> arguments = {"/opt/tavrin/tavrin-launcher"};

  fs::path config() const { return root / "config"; }
  fs::path data() const { return root / "data"; }
  fs::path program() const { return root / "program"; }
  // One .old and one .new, on two different programs, so tidying that missed either suffix or
  // either program would show.
  const std::vector<std::string> leftovers = {
      "tavrin-launcher.old", std::string(core::selfupdate::update_helper_program_name) + ".new"};
  // Also true while the program folder does not exist, so it proves something only after inputs()
  // has planted the copies.
  bool leftovers_tidied() const {
    return std::ranges::none_of(leftovers,
                                [&](const std::string& name) { return fs::exists(program() / name); });
  }
  // Nothing means no state file was written, which tests keep apart from a file whose contents
  // stayed the same.
  std::optional<std::string> state_file() const {
    const fs::path state = data() / core::selfupdate::state_file_name;
    return fs::exists(state) ? std::optional(read_file(state)) : std::nullopt;
  }

  StartupInputs inputs() {
    // Planted once only. A second call must not bring back leftovers that start-up has already
    // tidied, and files a test adds to the program folder later stay as they are.
    if (!fs::exists(program())) {
      write_file(program() / "tavrin-launcher", "launcher");
      for (const std::string& name : leftovers) write_file(program() / name, "leftover");
    }
    StartupInputs in;
    // `above` stays empty: only keep_user_folders_private walks it, and prepare_launcher does not
    // call that.
    in.folders = {config(), data()};
    in.arguments = arguments;
    in.executable = program() / "tavrin-launcher";
    in.handover = handover;
    // Both pointers refer to the fixture's own clock, so the inputs must not outlive the fixture.
    in.clock = &clock;
    in.sleeper = &clock;
    // Fixed here in place of the build's own number, so the expected floor is 11 whichever release
    // the tests are built as.
    in.running_release = 11;
    return in;
  }
};

TEST(Startup, NormalStartTakesTheLockTidiesAndReadsTheConfiguration) {
  StartupFixture f;
  fs::create_directories(f.config());
  write_file(f.config() / "services.json", valid_services);
  auto context = prepare_launcher(f.inputs());
  ASSERT_TRUE(context) << context.error().text;
  // The outer result holds an error or a value; the inner optional is empty when a restored
  // launcher took over. Both need checking before the context is used.
  ASSERT_TRUE(*context);
  EXPECT_TRUE(fs::exists(f.config() / "preferences.lock"));
  EXPECT_FALSE(fs::exists(f.config() / "preferences.json"));  // defaults are never written here
  ASSERT_TRUE((*context)->services.news_url);
  EXPECT_EQ((*context)->accounts_path, f.config() / "accounts.json");
  EXPECT_EQ((*context)->data_folder, f.data());
  EXPECT_FALSE((*context)->rollback_error);
  EXPECT_TRUE(f.leftovers_tidied());
  EXPECT_EQ(f.state_file(), R"({"floor":11,"rejected":0})");
  // The lock is held as long as the context lives.
  auto second = prepare_launcher(f.inputs());
  // Refused although it is the same process: `context` still owns the store through
  // preferences_lock. Without --restarted there is no waiting for it.
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text, "Another launcher is already using these preferences");
}

// The mask keeps the set-id and sticky bits besides the ordinary ones, so a folder with one of
// those set would not compare equal to 0700.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// Folders an earlier release left open to everyone are closed, those above
// them that the launcher names too; one that cannot be a folder is a
// warning for the log, and the start goes on.
TEST(Startup, TheUsersFoldersAreMadeOrClosedToOthers) {
  StartupFixture f;
  const UserFolders folders{f.config(), f.data(), {f.root / "tavrin", f.root / "tavrin" / "start"}};
  fs::create_directories(f.config());
  fs::create_directories(f.root / "tavrin" / "start");
  // This is 0755; the folder above gets 0757 below. The data folder is not created at all, so one
  // call covers both closing and making.
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(f.config(), open);
  fs::permissions(f.root / "tavrin", open | fs::perms::others_write);
  auto kept = keep_user_folders_private(folders);
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_TRUE(kept->empty());
  for (const fs::path& folder : {f.config(), f.data(), f.root / "tavrin", f.root / "tavrin" / "start"}) {
    EXPECT_EQ(mode_of(folder), fs::perms::owner_all) << folder;
  }

  // The plain file still belongs to this user, so the ownership pass lets it through and only
  // making the folder fails. The other three folders are fine by now, hence exactly one warning.
  fs::remove_all(f.data());
  write_file(f.data(), "not a folder");
  kept = keep_user_folders_private(folders);
  ASSERT_TRUE(kept) << kept.error().text;
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_TRUE(kept->front().starts_with("Could not keep " + f.data().string() + " to this user: "))
      << kept->front();
}

// A folder that another user owns (made so here by root; skipped for anyone
// else) could be read and changed by that user: start-up ends naming it,
// and neither it nor anything beside it is made or changed.
TEST(Startup, AFolderOfAnotherUserEndsStartUpNamingItAndIsLeftAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  // The number only has to differ from the user running the test; chown takes it whether or not an
  // account has it.
  constexpr uid_t nobody = 65534;
  struct Case {
    const char* name;
    // A function instead of a path, because each case gets a fresh fixture with its own temporary
    // folder.
    fs::path (*foreign)(const StartupFixture&);
  };
  // The data folder is looked at last. If folders were made one by one as they were checked, that
  // case would find config and tavrin already there.
  const Case cases[] = {
      {"the data folder", [](const StartupFixture& f) { return f.data(); }},
      {"the config folder", [](const StartupFixture& f) { return f.config(); }},
      {"a folder above them", [](const StartupFixture& f) { return f.root / "tavrin"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupFixture f;
    const fs::path foreign = c.foreign(f);
    fs::create_directories(foreign);
    // Wide open, so that closing the folder to 0700 would show in the mode check below.
    fs::permissions(foreign, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    ASSERT_EQ(::chown(foreign.c_str(), nobody, nobody), 0);
    auto kept = keep_user_folders_private({f.config(), f.data(), {f.root / "tavrin"}});
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().text, "The folder " + foreign.string() + " belongs to another user");
    EXPECT_EQ(i18n::resolve_localized_text(kept.error().message), kept.error().text);
    EXPECT_EQ(mode_of(foreign), fs::perms::all);
    EXPECT_TRUE(fs::is_empty(foreign));
    for (const fs::path& folder : {f.config(), f.data(), f.root / "tavrin"}) {
      EXPECT_TRUE(folder == foreign || !fs::exists(folder)) << folder << " was made";
    }
  }
}

// record_running_launcher gives back only lines for the log, so a state file it cannot parse does
// not stop the start, and the broken text is not overwritten.
TEST(Startup, AFailedReleaseRecordIsOnlyLogged) {
  StartupFixture f;
  write_file(f.data() / core::selfupdate::state_file_name, "{broken");
  auto context = prepare_launcher(f.inputs());
  ASSERT_TRUE(context) << context.error().text;
  EXPECT_TRUE(*context);
  EXPECT_EQ(f.state_file(), "{broken");
}

TEST(Startup, WithTheHealthPathOnlyTheLeftoversAreTidied) {
  StartupFixture f;
  // Set directly, past accepted_health_path. prepare_launcher turns its presence into
  // health_check, and the release is then not recorded, so no state file appears.
  f.handover.health_path = f.program() / "update-healthy";
  auto context = prepare_launcher(f.inputs());
  ASSERT_TRUE(context) << context.error().text;
  ASSERT_TRUE(*context);
  EXPECT_EQ((*context)->health_path, f.program() / "update-healthy");
  EXPECT_TRUE(f.leftovers_tidied());
  EXPECT_EQ(f.state_file(), std::nullopt);
}

TEST(Startup, LockHeldByAnotherProcessEndsStartUpBeforeAnyFileIsRead) {
  for (bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "restarted" : "started by the player");
    StartupFixture f;
    if (restarted) f.arguments.push_back("--restarted");
    fs::create_directories(f.config());
    // Broken on purpose: if the preferences were read before the lock was taken, the error would
    // be about invalid preferences and not about another launcher.
    write_file(f.config() / "preferences.json", "{ not json");
    auto holder = tavrin::testing::ChildProcess::spawn(
        tavrin::testing::lock_holder_path(), {(f.config() / "preferences.lock").string(), "exclusive"});
    ASSERT_TRUE(holder);
    // The child reports once it holds the lock; going on sooner would let start-up win the race.
    ASSERT_EQ(holder->read_line(), "locked");

    auto context = prepare_launcher(f.inputs());
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().text, "Another launcher is already using these preferences");
    EXPECT_EQ(context.error().message, i18n::LocalizedText("error-preferences-in-use"));
    // The roll-back step that tidies leftovers runs after the lock, so a launcher turned away
    // leaves them in place.
    EXPECT_TRUE(fs::exists(f.program() / "tavrin-launcher.old"));
    EXPECT_EQ(f.state_file(), std::nullopt);
    EXPECT_EQ(read_file(f.config() / "preferences.json"), "{ not json");
    // --restarted tries again every 100 ms for 15 s; the player's own start gives up at once.
    const auto sleeps = f.clock.sleeps();
    if (restarted) {
      EXPECT_EQ(sleeps.size(), 150u);
      EXPECT_EQ(sleeps.front(), std::chrono::milliseconds(100));
    } else {
      // The wait for the update helper uses the same sleeper, so an empty list shows that it did
      // not wait either.
      EXPECT_TRUE(sleeps.empty());
    }
  }
}

TEST(Startup, RestartedLaunchGetsTheLockOnceTheOldLauncherLetsGo) {
  StartupFixture f;
  f.arguments = {"--restarted", "/opt/tavrin/tavrin-launcher"};  // any position
  fs::create_directories(f.config());
  std::optional<core::PreferencesStore> old = *core::open_preferences_store(f.config());
  // The old launcher lets go after two seconds of the new one's waiting.
  struct ReleasingSleeper : platform::Sleeper {
    tavrin::testing::FakeClock& clock;
    std::optional<core::PreferencesStore>& old;
    ReleasingSleeper(tavrin::testing::FakeClock& c, std::optional<core::PreferencesStore>& o)
        : clock(c), old(o) {}
    // Passes the sleep on to the fake clock, which records it, then drops the old store during the
    // 20th: 20 times 100 ms is the two seconds. The next attempt gets the lock, so the count ends
    // at 20.
    bool sleep_or_stop(platform::Duration d, const std::stop_token& stop) override {
      clock.sleep_for(d, stop);
      if (clock.sleeps().size() == 20) old.reset();
      return true;
    }
  } sleeper(f.clock, old);
  StartupInputs inputs = f.inputs();
  // Only the sleeper is replaced. The clock stays the fixture's, which this sleeper forwards to,
  // so both keep the same time.
  inputs.sleeper = &sleeper;
  auto context = prepare_launcher(inputs);
  ASSERT_TRUE(context) << context.error().text;
  EXPECT_EQ(f.clock.sleeps().size(), 20u);
}

TEST(Startup, CorruptFilesEndStartUpAndAreLeftUntouched) {
  struct Case {
    const char* name;
    std::string preferences;  // empty: none
    std::string services;     // empty: none
    std::string error;
    std::string_view message;  // the box's, in the player's language once that is known
    std::optional<core::Language> language;
    bool recorded;  // the running release: after the preferences, before services.json
  };
  // The second case has both files broken and expects the preferences error, which fixes the
  // order. The third has no preferences file: defaults load, the release is recorded, and the
  // language stays unset.
  const Case cases[] = {
      {"corrupt preferences", "{\"schema\": ", "",
       "Launcher preferences are invalid; existing file was preserved", "error-preferences-invalid",
       std::nullopt, false},
      {"preferences come before services.json", "{\"schema\": 99}", "nonsense",
       "Launcher preferences require a newer launcher", "error-preferences-schema", std::nullopt, false},
      {"corrupt services.json", "", "{\"news_url\": null} {}",
       "Invalid services.json; existing configuration was preserved", "error-startup-services-invalid",
       std::nullopt, true},
      {"services.json with an unknown key", R"({"language": "fr"})", R"({"extra": 1})",
       "Invalid services.json; existing configuration was preserved", "error-startup-services-invalid",
       core::Language::Fr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupFixture f;
    fs::create_directories(f.config());
    // Called before the next file is written: inputs() plants the launcher and leftovers only
    // while the program folder is missing, and writing there first would create it.
    const StartupInputs inputs = f.inputs();
    // Release 11 was handed over; its confirmation would delete what 10 alone had.
    write_file(f.program() / "only-in-10.dll", "10");
    ASSERT_TRUE(core::selfupdate::write_launcher_files_file(
        {.installed = core::selfupdate::Listing{10, {"tavrin-launcher", "only-in-10.dll"}},
         .pending = core::selfupdate::Listing{11, {"tavrin-launcher"}}},
        f.data()));
    if (!c.preferences.empty()) write_file(f.config() / "preferences.json", c.preferences);
    if (!c.services.empty()) write_file(f.config() / "services.json", c.services);
    auto context = prepare_launcher(inputs);
    ASSERT_FALSE(context);
    // The message, then its causes.
    EXPECT_TRUE(context.error().text.starts_with(c.error)) << context.error().text;
    EXPECT_EQ(context.error().message, i18n::LocalizedText(c.message));
    // Start-up copies the language into the error only after the preferences have loaded, so the
    // two preferences cases expect none.
    EXPECT_EQ(context.error().language, c.language);
    if (!c.preferences.empty()) {
      EXPECT_EQ(read_file(f.config() / "preferences.json"), c.preferences);
    }
    if (!c.services.empty()) {
      EXPECT_EQ(read_file(f.config() / "services.json"), c.services);
    }
    // The self-update leftovers are tidied before the player's files are read.
    EXPECT_TRUE(f.leftovers_tidied());
    EXPECT_EQ(f.state_file().has_value(), c.recorded);
    // The traces of recording go together: with it the state file exists, the file listed only by
    // release 10 is gone and `pending` is empty; without it all three are the other way round.
    EXPECT_EQ(fs::exists(f.program() / "only-in-10.dll"), !c.recorded);
    EXPECT_EQ(core::selfupdate::read_launcher_files_file(f.data())->pending.has_value(), !c.recorded);
  }
}

TEST(Startup, ServicesJsonIsLookedForInTheConfigFolderThenBesideTheProgram) {
  tavrin::testing::TempDir root;
  const fs::path config = root / "config";
  const fs::path program = root / "program" / "tavrin-launcher";
  fs::create_directories(config);
  fs::create_directories(program.parent_path());

  auto defaults = load_service_config(config, program);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(*defaults, core::ServiceConfig{});

  // Found second: the config folder has no services.json yet, and a missing file moves the search
  // on instead of ending it.
  write_file(program.parent_path() / "services.json", R"({"servers_url": "https://beside.test/"})");
  auto beside = load_service_config(config, program);
  ASSERT_TRUE(beside);
  EXPECT_EQ(beside->servers_url->serialize(), "https://beside.test/");

  // Both files exist now, and the first one found is used whole; nothing is merged from the one
  // beside the program.
  write_file(config / "services.json", R"({"servers_url": "https://config.test/"})");
  auto own = load_service_config(config, program);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->servers_url->serialize(), "https://config.test/");

  // One that exists but cannot be read ends the search, whatever lies beside the program.
  fs::remove(config / "services.json");
  // A folder under the file's name exists but cannot be read as a file, and this holds for root
  // too, whom removed permissions would not stop.
  fs::create_directory(config / "services.json");
  auto unreadable = load_service_config(config, program);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text, "Could not read services.json");
  EXPECT_EQ(unreadable.error().message, i18n::LocalizedText("error-startup-services-unreadable"));
}

TEST(Startup, RestartedFlagIsOneExactArgument) {
  struct Case {
    std::vector<std::string> arguments;
    bool restarted;
  };
  // The comparison is of the whole string, case included, so a prefix, an added value or a leading
  // space does not count; the position does not matter.
  const Case cases[] = {
      {{"launcher"}, false},
      {{"launcher", "--restarted"}, true},
      {{"--restarted", "launcher", "--other"}, true},
      {{"launcher", "--Restarted"}, false},
      {{"launcher", "--restarted=1"}, false},
      {{"launcher", " --restarted"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_restarted_argument(c.arguments), c.restarted) << ::testing::PrintToString(c.arguments);
  }
}

TEST(Startup, HealthPathCountsOnlyForTheMarkerBesideTheProgram) {
  // Nothing here needs to exist on disk, since the paths are compared as text after normalising.
  const fs::path program = "/opt/tavrin/tavrin-launcher";
  struct Case {
    std::optional<std::string> value;
    std::optional<fs::path> expected;
  };
  // For example, /opt/tavrin/./sub/../update-healthy loses "." and "sub/.." and equals the marker,
  // while the bare update-healthy is refused because it is not absolute.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"/opt/tavrin/update-healthy", fs::path("/opt/tavrin/update-healthy")},
      {"/opt/tavrin/./sub/../update-healthy", fs::path("/opt/tavrin/update-healthy")},
      {"/home/player/.bashrc", std::nullopt},
      {"/opt/tavrin/tavrin-launcher", std::nullopt},
      {"/opt/update-healthy", std::nullopt},
      {"update-healthy", std::nullopt},
      {"/opt/tavrin/Update-Healthy", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accepted_health_path(c.value, program), c.expected) << c.value.value_or("(unset)");
  }
  // Without a known executable there is no folder to expect the marker in, so even a well-formed
  // path is refused.
  EXPECT_EQ(accepted_health_path("/opt/tavrin/update-healthy", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tavrin::launcher::app
