/*
 * Runs the clean-up against a real installation folder in a temporary directory and compares the
 * names left on disk. The fixture opens the store; each test then lays out generations, pins,
 * build areas or locks by hand and calls one of the clean-up functions. Where log events matter, a
 * capture at Warn level is opened just before the call, so that only that call's warnings are
 * counted.
 */
#include "core/install/cleanup.h"

#include <gtest/gtest.h>

#include "core/install/install_fixture_test.h"
#include "core/install/running_pin.h"
#include "testing/capture_sink.h"
#include "testing/temp_dir.h"

namespace tavrin::core::install {
namespace {

namespace fs = std::filesystem;
using namespace test;
using testing::TempDir;
using testing::write_file;

// Returns a set because directory iteration has no fixed order; only the direct children are
// listed.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Pins the generation `slot` for the process given by `pid` and `start`. The pin file's name is
// fixed, so a slot has one pin at most from here.
void write_pin(const fs::path& root, const std::string& slot, platform::ProcessId pid, std::uint64_t start) {
  fs::create_directories(root / "versions" / slot / "running");
  write_file(root / "versions" / slot / "running/.tmpPin001",
             "{\"pid\":" + std::to_string(pid) + ",\"start_time\":" + std::to_string(start) + "}");
}

// Together with this process's own id it makes a pin that counts as live for as long as the test
// runs.
std::uint64_t own_start_time() { return **platform::process_start_time(platform::current_process_id()); }

class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = prepare_installation_folder(dir_.path(), nullptr);
    // A fatal failure here makes the test framework skip the test body, so the tests may
    // dereference store_ unchecked.
    ASSERT_TRUE(store.has_value());
    store_.emplace(std::move(*store));
    root_ = store_->root();
  }

  // Declared first and so destroyed last, after the store that works inside it.
  TempDir dir_;
  fs::path root_;
  std::optional<InstallStore> store_;
};

TEST_F(CleanupTest, RemovesOnlyObsoleteGenerationsOfTheBuildersForm) {
  const std::string active = slot_name('1');
  const std::string older = slot_name('2');
  const std::string live = slot_name('3');
  const std::string dead = slot_name('4');
  const std::string empty_pins = slot_name('5');
  // Three near misses of the 71-character form: a suffix of 7 instead of 6, upper-case digits, and
  // '_' where position 64 must hold '-'. Each must survive although nothing names or pins it.
  const std::string seven = std::string(64, '6') + "-AbC1234";
  const std::string upper = std::string(64, 'A') + "-AbC123";
  const std::string no_hyphen = std::string(64, '7') + "_AbC123";
  for (const std::string& slot : {active, older, live, dead, empty_pins, seven, upper, no_hyphen}) {
    make_generation(root_, slot, {{"f", "x"}});
  }
  fs::create_directories(root_ / "versions/notes");
  write_current(root_, {active, 1});
  write_pin(root_, live, platform::current_process_id(), own_start_time());
  write_pin(root_, dead, ended_process_id(), 1);
  // A running folder without pins protects nothing, so this generation goes.
  fs::create_directories(root_ / "versions" / empty_pins / "running");

  testing::ScopedCapture capture(LevelFilter::Warn);
  ASSERT_TRUE(remove_obsolete_generations(*store_).has_value());
  EXPECT_EQ(names_in(root_ / "versions"),
            (std::set<std::string>{active, live, seven, upper, no_hyphen, "notes"}));
  EXPECT_EQ(capture.events().size(), 1u);  // the dead game's pin
}

// An old generation's tree goes on several threads, folder by folder: every
// level goes, and a link to a folder outside, above or among the folders
// handed out, is removed and never followed.
TEST_F(CleanupTest, AGenerationWithManyFoldersGoesWholeAndItsLinksAreNotFollowed) {
  const std::string active = slot_name('1');
  const std::string older = slot_name('2');
  make_generation(root_, active, {{"f", "x"}});
  make_generation(root_, older, {{"top.dat", "x"}});
  write_current(root_, {active, 1});
  TempDir outside;
  write_file(outside.path() / "keep.txt", "keep");
  const fs::path files = root_ / "versions" / older / "files";
  // This makes 3 x 10 = 30 numbered folders three levels below the generation, more than the 24
  // that subtrees_of looks for, so they are what the crew gets. The beside.dat files lie above
  // them and are left for the last walk.
  for (const std::string a : {"a", "b", "c"}) {
    write_file(files / a / "beside.dat", "x");
    for (int b = 0; b < 10; ++b) write_file(files / a / std::to_string(b) / "c" / "leaf.dat", "x");
  }
  // The three links lie above the numbered folders, beside them, and inside one of them. The first
  // two fall to the last walk, the third to the crew.
  fs::create_directory_symlink(outside.path(), files / "link");
  fs::create_directory_symlink(outside.path(), files / "a" / "link");
  fs::create_directory_symlink(outside.path(), files / "b" / "3" / "link");

  ASSERT_TRUE(remove_obsolete_generations(*store_).has_value());
  EXPECT_EQ(names_in(root_ / "versions"), std::set<std::string>{active});
  EXPECT_EQ(names_in(outside.path()), std::set<std::string>{"keep.txt"});
}

TEST_F(CleanupTest, StagingKeepsTheReleaseBeingBuiltAndForeignNames) {
  const std::string building(64, 'a');
  const std::string older(64, 'b');
  // Only `older` has the form of a build area and is not the release being built. The others fail
  // on upper case, on 63 digits instead of 64, or on being no digest at all.
  for (const std::string& name :
       {building, older, std::string(64, 'B'), std::string(63, 'c'), std::string("tmp")}) {
    fs::create_directories(root_ / "staging" / name / "files");
  }
  // No current.json is written here, so no generation counts as active, and with game.lock free
  // this one goes in the same call.
  const std::string obsolete = slot_name('9');
  make_generation(root_, obsolete, {});

  ASSERT_TRUE(clean_staging_area(*store_, building).has_value());
  EXPECT_EQ(names_in(root_ / "staging"),
            (std::set<std::string>{building, std::string(64, 'B'), std::string(63, 'c'), "tmp"}));
  EXPECT_FALSE(fs::exists(root_ / "versions" / obsolete));
}

TEST_F(CleanupTest, WhileAGameRunsOnlyBuildAreasGo) {
  const std::string obsolete = slot_name('9');
  make_generation(root_, obsolete, {});
  fs::create_directories(root_ / "staging" / std::string(64, 'b'));
  // A shared hold is enough to deny the clean-up its exclusive lock, which ends it early with
  // success, before any generation is looked at.
  LockHolder game(root_, "game.lock", "shared");
  ASSERT_TRUE(game.locked());

  // The digest passed matches no build area, so the single one present is obsolete and staging
  // ends up empty.
  ASSERT_TRUE(clean_staging_area(*store_, std::string(64, 'a')).has_value());
  EXPECT_TRUE(names_in(root_ / "staging").empty());
  EXPECT_TRUE(fs::exists(root_ / "versions" / obsolete));
}

TEST_F(CleanupTest, FailureNamesTheStepAndQuietVariantSwallowsIt) {
  // An unreadable current.json stops the clean-up before it lists a single generation, as the
  // active one can't be told from the rest.
  write_file(root_ / "current.json", "broken");
  auto failed = remove_obsolete_generations(*store_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().is<PatchError::InvalidState>());

  // The broken file must go, or its error would come first again and hide the next one.
  fs::remove(root_ / "current.json");
  const std::string obsolete = slot_name('9');
  make_generation(root_, obsolete, {});
  // With a plain file in place of the running folder the pins can't be listed. That check comes
  // before the removal, so the generation is still whole afterwards.
  write_file(root_ / "versions" / obsolete / "running", "not a folder");
  failed = remove_obsolete_generations(*store_);
  ASSERT_FALSE(failed.has_value());
  ASSERT_TRUE(failed.error().is<PatchError::Filesystem>()) << failed.error().debug();
  EXPECT_EQ(failed.error().get<PatchError::Filesystem>()->operation, "list running-game pins");

  testing::ScopedCapture capture(LevelFilter::Warn);
  // Meets the same failure as the call above, but it ends as one warning instead of an error.
  cleanup_obsolete_quietly(*store_);
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_TRUE(fs::exists(root_ / "versions" / obsolete));
}

}  // namespace
}  // namespace tavrin::core::install
