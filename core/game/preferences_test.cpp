/*
 * Checks the settings file and its lock against real files in temporary folders, comparing the
 * stored text and the error messages exactly. The lock tests start a helper process that holds
 * preferences.lock, because the rule is about separate processes. The waiting loop runs on a fake
 * clock that serves as both clock and sleeper and records each sleep, so the tests can count the
 * pauses. Where the old launcher has to let go in the middle of the wait, a wrapping sleeper runs
 * an action after a chosen sleep.
 */
#include "core/game/preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "testing/child_process.h"
#include "testing/fake_clock.h"
#include "testing/refused_locks.h"
#include "testing/temp_dir.h"

namespace tavrin::core {
namespace {

using testing::ChildProcess;
using testing::FakeClock;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Unset optional settings are written as null rather than left out, and the text ends with one
// line feed.
constexpr std::string_view default_file_text =
    "{\n"
    "  \"schema\": 1,\n"
    "  \"selected_server\": \"\",\n"
    "  \"scene\": \"dusk\",\n"
    "  \"show_character\": true,\n"
    "  \"restart_after_update\": false,\n"
    "  \"auto_update\": true,\n"
    "  \"parallel_downloads\": true,\n"
    "  \"dev_game_path\": null,\n"
    "  \"language\": null,\n"
    "  \"graphics_api\": null\n"
    "}\n";

// Every field except schema differs from its default, so a field lost in writing or reading shows
// up as a difference.
Preferences all_set() {
  Preferences p;
  p.selected_server = "eu-1";
  p.scene = Scene::Moonlit;
  p.show_character = false;
  p.restart_after_update = true;
  p.auto_update = false;
  p.parallel_downloads = false;
  // The quotes make the writer escape and the reader unescape.
  p.dev_game_path = std::filesystem::path("C:/games/tavrin \"dev\"");
  p.language = Language::Fr;
  p.graphics_api = GraphicsApi::Vulkan;
  return p;
}

// Names of the folder's entries, to see that no temporary file is left.
std::vector<std::string> entries(const std::filesystem::path& folder) {
  auto listed = platform::read_dir(folder);
  EXPECT_TRUE(listed);
  std::vector<std::string> names;
  // EXPECT_TRUE does not stop the function, so a failed listing is replaced by an empty one
  // instead of being dereferenced.
  for (const auto& entry : listed.value_or(std::vector<platform::DirEntry>{})) names.push_back(entry.name);
  // The order in which a folder lists its entries is not fixed, so the names are sorted before
  // callers compare them.
  std::ranges::sort(names);
  return names;
}

TEST(PreferencesFile, DefaultsAreWrittenInTheStoredLayout) {
  TempDir dir;
  ASSERT_TRUE(write_preferences_file(dir / "preferences.json", Preferences{}));
  EXPECT_EQ(read_file(dir / "preferences.json"), default_file_text);
}

TEST(PreferencesFile, EverySettingRoundTrips) {
  TempDir dir;
  ASSERT_TRUE(write_preferences_file(dir / "preferences.json", all_set()));
  // Comparing the text fixes the stored format itself; a round trip alone would still pass if
  // writer and reader changed in the same way.
  EXPECT_EQ(read_file(dir / "preferences.json"),
            "{\n"
            "  \"schema\": 1,\n"
            "  \"selected_server\": \"eu-1\",\n"
            "  \"scene\": \"moonlit\",\n"
            "  \"show_character\": false,\n"
            "  \"restart_after_update\": true,\n"
            "  \"auto_update\": false,\n"
            "  \"parallel_downloads\": false,\n"
            "  \"dev_game_path\": \"C:/games/tavrin \\\"dev\\\"\",\n"
            "  \"language\": \"fr\",\n"
            "  \"graphics_api\": \"vulkan\"\n"
            "}\n");
  auto loaded = load_preferences(dir / "preferences.json");
  ASSERT_TRUE(loaded) << loaded.error().debug();
  EXPECT_EQ(*loaded, all_set());
}

TEST(PreferencesFile, ReadsWhatTheRecordAllows) {
  struct Row {
    std::string_view text;
    Preferences expected;
  };
  Preferences french;
  // Each expected value starts from the defaults, so a row also checks that the keys it does not
  // mention keep theirs.
  french.language = Language::Fr;
  Preferences metal;
  metal.graphics_api = GraphicsApi::Metal;
  metal.selected_server = "na";
  // The last row gives the record as an array, read by position: 1 is the schema, "na" the server,
  // and the tenth value the graphics API. The null rows show that null means "not set" for the
  // optional settings.
  const Row rows[] = {
      {"{}", Preferences{}},
      {" {\"scene\": \"dusk\"}\r\n", Preferences{}},
      {R"({"schema":1,"theme":"dark","extra":{"a":[1,2]}})", Preferences{}},
      {R"({"language":null,"graphics_api":null,"dev_game_path":null})", Preferences{}},
      {R"({"language":"fr"})", french},
      {R"({"graphics_api":"metal","selected_server":"na"})", metal},
      {R"([1,"na","dusk",true,false,true,true,null,null,"metal"])", metal},
  };
  TempDir dir;
  for (const Row& row : rows) {
    write_file(dir / "preferences.json", row.text);
    auto loaded = load_preferences(dir / "preferences.json");
    ASSERT_TRUE(loaded) << row.text << ": " << loaded.error().debug();
    EXPECT_EQ(*loaded, row.expected) << row.text;
  }
}

TEST(PreferencesFile, MissingFileGivesDefaults) {
  TempDir dir;
  auto loaded = load_preferences(dir / "preferences.json");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, Preferences{});
  // Loading hands out defaults without creating the file.
  EXPECT_FALSE(std::filesystem::exists(dir / "preferences.json"));
}

TEST(PreferencesFile, RefusesBadFilesAndLeavesThemAlone) {
  struct Row {
    std::string_view text;
    std::string_view json_error;  // empty: the Schema error
  };
  // The columns count from 1 and point at the offending token. In {"language":"EN"} the key with
  // its quotes takes columns 2 to 11 and the colon 12, so the value starts at 13; for the repeated
  // key, column 17 is where the second "scene" begins.
  const Row rows[] = {
      {R"({"schema":2})", ""},
      {R"({"schema":0,"scene":"dusk"})", ""},
      {R"({"language":"EN"})", "unknown variant `EN`, expected one of `en`, `es`, `fr` at line 1 column 13"},
      {R"({"scene":"dusk","scene":"moonlit"})", "duplicate field `scene` at line 1 column 17"},
      {R"({"schema":-1})", "invalid value: negative integer, expected u32 at line 1 column 11"},
      {R"({"schema":1.0})", "invalid type: floating point, expected u32 at line 1 column 11"},
      {R"({"auto_update":null})", "invalid type: null, expected a boolean at line 1 column 16"},
      {R"({"graphics_api":"DX12"})",
       "unknown variant `DX12`, expected one of `dx12`, `vulkan`, `metal` at line 1 column 17"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 1"},
      {"null", "invalid type: null, expected struct Preferences at line 1 column 1"},
  };
  TempDir dir;
  for (const Row& row : rows) {
    write_file(dir / "preferences.json", row.text);
    auto loaded = load_preferences(dir / "preferences.json");
    ASSERT_FALSE(loaded) << row.text;
    if (row.json_error.empty()) {
      EXPECT_TRUE(loaded.error().is<PreferencesError::Schema>()) << row.text;
    } else {
      ASSERT_TRUE(loaded.error().is<PreferencesError::Json>()) << row.text << ": " << loaded.error().debug();
      // The parser's message belongs to the wrapped error, so it is read through source().
      EXPECT_EQ(loaded.error().source()->text(), row.json_error) << row.text;
    }
    // A refused file must keep its bytes, so that the player can still look at it or repair it.
    EXPECT_EQ(read_file(dir / "preferences.json"), row.text);
  }
}

TEST(PreferencesFile, UnreadableFileIsAnIoError) {
  TempDir dir;
  // A folder under the file's name exists but cannot be read as a file, so the error is not
  // NotFound and must not turn into defaults. Unlike removed permissions, this also works for a
  // privileged user.
  std::filesystem::create_directory(dir / "preferences.json");
  auto loaded = load_preferences(dir / "preferences.json");
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().is<PreferencesError::Io>()) << loaded.error().debug();
}

TEST(PreferencesFile, UnknownKeysAreDroppedOnTheNextSave) {
  TempDir dir;
  write_file(dir / "preferences.json", R"({"theme":"dark"})");
  auto loaded = load_preferences(dir / "preferences.json");
  ASSERT_TRUE(loaded);
  // Preferences has no member for "theme", so after loading nothing of it is left for the writer,
  // and the result is the plain default text.
  ASSERT_TRUE(write_preferences_file(dir / "preferences.json", *loaded));
  EXPECT_EQ(read_file(dir / "preferences.json"), default_file_text);
}

TEST(PreferencesFile, FailedSavesLeaveTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const auto path = dir / "preferences.json";
  // This is not valid JSON, which does not matter: a save never reads the file it replaces.
  write_file(path, "old");

  Preferences newer;
  // Refused by the first check in write_preferences_file(), before any text is made.
  newer.schema = 2;
  auto schema = write_preferences_file(path, newer);
  ASSERT_FALSE(schema);
  EXPECT_TRUE(schema.error().is<PreferencesError::Schema>());

  Preferences not_unicode;
  // The byte 0xff never occurs in valid UTF-8, so the text cannot be made and the save ends before
  // a temporary file exists.
  not_unicode.dev_game_path = std::filesystem::path("game\xff");
  auto json = write_preferences_file(path, not_unicode);
  ASSERT_FALSE(json);
  ASSERT_TRUE(json.error().is<PreferencesError::Json>()) << json.error().debug();
  EXPECT_EQ(json.error().source()->text(), "path contains invalid UTF-8 characters");

  // One check covers both failed saves above, since neither may change the file or add an entry.
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"preferences.json"});

  // A folder in the way of the move: the temporary file is written, then
  // cannot replace the target.
  std::filesystem::create_directory(dir / "taken");
  // With an entry inside, the folder cannot be removed like an empty one to make room for the
  // file.
  write_file(dir / "taken" / "inside", "");
  auto io = write_preferences_file(dir / "taken", Preferences{});
  ASSERT_FALSE(io);
  EXPECT_TRUE(io.error().is<PreferencesError::Io>()) << io.error().debug();
  // The temporary file was created in this folder, next to "taken", so a leftover would be listed
  // here. The extra parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"preferences.json", "taken"}));

  // Saving does not create folders, unlike open_preferences_store(), so it fails when the
  // temporary file is to be made.
  auto missing_folder = write_preferences_file(dir / "missing" / "preferences.json", Preferences{});
  ASSERT_FALSE(missing_folder);
  EXPECT_TRUE(missing_folder.error().is<PreferencesError::Io>());
}

TEST(PreferencesFile, PathWithoutParentIsRefused) {
  // Neither path has a file name: one is empty, the other is just the root.
  for (const char* path : {"", "/"}) {
    auto written = write_preferences_file(path, Preferences{});
    ASSERT_FALSE(written) << path;
    ASSERT_TRUE(written.error().is<PreferencesError::Io>()) << path;
    const auto* os = written.error().get<PreferencesError::Io>();
    // The kind and message tell this refusal from a disk failure, which is an Io error too.
    EXPECT_EQ(os->error.kind(), platform::ErrorKind::InvalidInput);
    EXPECT_EQ(os->error.message(), "preferences path has no parent");
  }
}

TEST(Preferences, LanguageOfLocaleTag) {
  struct Row {
    std::string_view tag;
    std::optional<Language> expected;
  };
  // The length is counted in bytes after cutting at the separator: "eng" has three, "fr" followed
  // by an accented letter has four, and "-en" leaves none. "en-" still gives "en".
  const Row rows[] = {
      {"en-US", Language::En}, {"FR_fr", Language::Fr}, {"es.UTF-8", Language::Es},   {"Es", Language::Es},
      {"de-DE", std::nullopt}, {"e", std::nullopt},     {"eng", std::nullopt},        {"", std::nullopt},
      {"-en", std::nullopt},   {"en-", Language::En},   {"fr\xc3\xa9", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(language_for_locale(row.tag), row.expected) << row.tag;
}

TEST(Preferences, GraphicsApiByExactName) {
  EXPECT_EQ(graphics_api_by_name("dx12"), GraphicsApi::Dx12);
  EXPECT_EQ(graphics_api_by_name("vulkan"), GraphicsApi::Vulkan);
  EXPECT_EQ(graphics_api_by_name("metal"), GraphicsApi::Metal);
  // Names are matched byte for byte, without folding case or trimming spaces, unlike locale tags,
  // where case is ignored.
  EXPECT_EQ(graphics_api_by_name("Vulkan"), std::nullopt);
  EXPECT_EQ(graphics_api_by_name("dx12 "), std::nullopt);

  const GraphicsApi offered[] = {GraphicsApi::Dx12, GraphicsApi::Vulkan};
  EXPECT_EQ(graphics_api_by_name(offered, "vulkan"), GraphicsApi::Vulkan);
  // "metal" is a real wire name, yet it is not found because the search covers just the APIs
  // offered.
  EXPECT_EQ(graphics_api_by_name(offered, "metal"), std::nullopt);
  // The braces become an empty span, so there is nothing to match.
  EXPECT_EQ(graphics_api_by_name({}, "dx12"), std::nullopt);
}

// ---- The single-instance lock

ChildProcess hold_lock(const std::filesystem::path& lock_path) {
  auto child = ChildProcess::spawn(testing::lock_holder_path(), {lock_path.string(), "exclusive"});
  EXPECT_TRUE(child) << child.error().text();
  // Waits until the child reports that it has the lock; otherwise the caller could try first and
  // get it.
  EXPECT_EQ(child->read_line(), "locked");
  return std::move(*child);
}

TEST(PreferencesLock, CreatesTheConfigFolderAndAnEmptyLockFile) {
  TempDir dir;
  // None of the three nested folders exists yet, so the whole chain has to be made.
  const auto config = dir / "tavrin" / "start" / "config";
  {
    auto store = open_preferences_store(config);
    ASSERT_TRUE(store) << store.error().debug();
    EXPECT_EQ(store->preferences_path(), config / "preferences.json");
    // Opening the store creates the lock file but not the settings file.
    EXPECT_FALSE(std::filesystem::exists(config / "preferences.json"));
  }
  // The store is gone by now, and the lock file it leaves behind is empty.
  EXPECT_EQ(read_file(config / "preferences.lock"), "");
  // A lock file left by an earlier run must not keep the next one out.
  EXPECT_TRUE(open_preferences_store(config));
}

TEST(PreferencesLock, SecondLauncherProcessIsRefusedWhileTheFirstHoldsTheLock) {
  TempDir dir;
  {
    ChildProcess first = hold_lock(dir / "preferences.lock");
    auto second = open_preferences_store(dir.path());
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().is<PreferencesError::InUse>());
    EXPECT_EQ(second.error().text(), "Another launcher is already using these preferences");
    // The holder has ended once wait() returns, which frees the lock for the next open.
    EXPECT_EQ(first.wait(), 0);
  }
  auto store = open_preferences_store(dir.path());
  ASSERT_TRUE(store) << store.error().debug();
  // And the other way round: our lock keeps another process out.
  auto other =
      ChildProcess::spawn(testing::lock_holder_path(), {(dir / "preferences.lock").string(), "exclusive"});
  ASSERT_TRUE(other);
  // The helper answers "held" when it cannot get the lock. `store` must still be alive here, since
  // dropping it would release the lock.
  EXPECT_EQ(other->read_line(), "held");
}

TEST(PreferencesLock, ConfigFolderThatCannotBeMadeIsAnIoError) {
  TempDir dir;
  // A plain file sits where the folder should be, so making the folder fails before any lock is
  // tried.
  write_file(dir / "config", "a file, not a folder");
  FakeClock clock;
  // Passing restarted as true matters: the empty list of sleeps then shows that an Io error is not
  // retried even by a launcher that may wait.
  auto store = acquire_preferences_store(dir / "config", /*restarted=*/true, clock, clock);
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().is<PreferencesError::Io>()) << store.error().debug();
  EXPECT_TRUE(clock.sleeps().empty());
}

// Only a lock held elsewhere is another launcher: a lock call that fails for
// another reason is an I/O error with the system's own error, and a
// restarted launcher does not wait for it.
TEST(PreferencesLock, ALockCallThatFailsIsAnIoErrorNotAnotherLauncher) {
  for (const int code : {ENOLCK, EIO}) {
    // Adds the code to failure messages, so they show which turn of the loop went wrong.
    SCOPED_TRACE(code);
    TempDir dir;
    FakeClock clock;
    const testing::RefusedLocks refused(code);
    auto store = acquire_preferences_store(dir.path(), /*restarted=*/true, clock, clock);
    ASSERT_FALSE(store);
    const auto* io = store.error().get<PreferencesError::Io>();
    // get() gives a null pointer for another kind of error, so the test must stop here before
    // reading through it.
    ASSERT_NE(io, nullptr) << store.error().debug();
    EXPECT_EQ(io->error.raw_code(), code);
    EXPECT_EQ(store.error().text(), "Could not access launcher preferences");
    EXPECT_TRUE(clock.sleeps().empty());
  }
}

// Sleeps on the virtual clock and runs `after` once the given sleep is done.
class SleeperWithEvent final : public platform::Sleeper {
 public:
  SleeperWithEvent(FakeClock& clock, std::size_t at_sleep, std::function<void()> after)
      : clock_(clock), at_sleep_(at_sleep), after_(std::move(after)) {}

 protected:
  bool sleep_or_stop(platform::Duration duration, const std::stop_token& stop) override {
    // A sleep that was stopped is not counted and does not run the action.
    if (!clock_.sleep_for(duration, stop)) return false;
    // Counting comes first, so at_sleep_ is 1 for the first sleep, and the equality runs the
    // action a single time.
    if (++count_ == at_sleep_) after_();
    return true;
  }

 private:
  // Held by reference, so the clock must outlive the sleeper and the test can read the recorded
  // sleeps from it afterwards.
  FakeClock& clock_;
  std::size_t at_sleep_;
  std::function<void()> after_;
  std::size_t count_ = 0;
};

TEST(PreferencesLock, RestartedLauncherGetsTheLockOnceTheOldOneLetsGo) {
  TempDir dir;
  ChildProcess old_launcher = hold_lock(dir / "preferences.lock");
  FakeClock clock;
  // The old launcher ends after the 20th sleep, which is 20 x 100 ms = 2 seconds of virtual time,
  // so the next try finds the lock free.
  SleeperWithEvent sleeper(clock, 20, [&] { EXPECT_EQ(old_launcher.wait(), 0); });
  auto store = acquire_preferences_store(dir.path(), /*restarted=*/true, clock, sleeper);
  ASSERT_TRUE(store) << store.error().debug();
  // Twenty tries fail, each followed by one pause, and the 21st succeeds without another sleep.
  EXPECT_EQ(clock.sleeps(), std::vector<platform::Duration>(20, std::chrono::milliseconds(100)));
}

TEST(PreferencesLock, RestartedLauncherGivesUpAfterFifteenSeconds) {
  TempDir dir;
  ChildProcess old_launcher = hold_lock(dir / "preferences.lock");
  FakeClock clock;
  const auto start = clock.steady_now();
  auto store = acquire_preferences_store(dir.path(), /*restarted=*/true, clock, clock);
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().is<PreferencesError::InUse>());
  // The clock moves just by the sleeps, so the wait comes out at exactly 15 seconds.
  EXPECT_EQ(clock.steady_now() - start, std::chrono::seconds(15));
  // 15 seconds in pauses of 100 ms make 150 sleeps; the 151st try, made at the deadline, returns
  // InUse.
  EXPECT_EQ(clock.sleeps().size(), 150u);
}

TEST(PreferencesLock, LauncherStartedByThePlayerGivesUpAtOnce) {
  TempDir dir;
  ChildProcess other = hold_lock(dir / "preferences.lock");
  FakeClock clock;
  // The lock is just as busy as in the test before; restarted being false is what makes the first
  // InUse final.
  auto store = acquire_preferences_store(dir.path(), /*restarted=*/false, clock, clock);
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().is<PreferencesError::InUse>());
  EXPECT_TRUE(clock.sleeps().empty());
}

}  // namespace
}  // namespace tavrin::core
