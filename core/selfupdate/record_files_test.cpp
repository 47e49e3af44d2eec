/*
 * Checks the readers and writers of the record files against real files in temporary folders. The
 * tests cover the size limits to the byte, what a missing or malformed file gives, the creation of
 * folders, and the rule that the two state values never fall. Written files are compared as exact
 * text, and folder listings show that no temporary file stays behind.
 */
#include "core/selfupdate/record_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "testing/temp_dir.h"

namespace tavrin::core::selfupdate {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// `json` padded with trailing blanks to exactly `size` bytes.
std::string padded(std::string json, std::size_t size) {
  // Blanks after the object are legal JSON, so padding changes the size and nothing else. `size`
  // must not be below the text's length, or resize would cut the JSON off.
  json.resize(size, ' ');
  return json;
}

TEST(SelfUpdateRecordFiles, SizeLimitsAdmitTheLimitAndRefuseOneByteMore) {
  TempDir dir;
  // Every required key is present, so the plan parses and only its size decides between the two
  // files.
  const std::string plan =
      R"({"install_dir":"/i","staged":"/s","files":[],"executable":"e","previous_executable":"/i/e",)"
      R"("data_root":"/d","previous":{"sequence":1},"target":{"sequence":2},"arguments":[]})";
  write_file(dir / "plan-at-limit.json", padded(plan, 65'536));
  write_file(dir / "plan-over-limit.json", padded(plan, 65'537));
  EXPECT_TRUE(read_update_plan(dir / "plan-at-limit.json"));
  auto over = read_update_plan(dir / "plan-over-limit.json");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), platform::ErrorKind::InvalidData);
  // The size error carries the bare text without a path, unlike an opening or reading failure.
  EXPECT_EQ(over.error().text(), "update plan too large");

  write_file(dir / state_file_name, padded(R"({"floor":5})", 65'536));
  // The missing `rejected` key reads as 0, which the comparison with a default-filled State
  // confirms.
  EXPECT_EQ(read_state_file(dir.path()), (State{.floor = 5}));
  write_file(dir / state_file_name, padded(R"({"floor":5})", 65'537));
  auto state = read_state_file(dir.path());
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().text(), "launcher state too large");
}

TEST(SelfUpdateRecordFiles, LauncherFilesAreBoundedAndReplacedWhole) {
  TempDir dir;
  // Here the whole folder is missing, not just the file; both read as an empty record.
  EXPECT_EQ(read_launcher_files_file(dir / "absent"), (LauncherFilesRecord{}));
  // `pending` is left out on purpose: a missing key must read as an absent listing.
  const std::string record = R"({"installed":{"sequence":3,"files":["a"]}})";
  write_file(dir / launcher_files_file_name, padded(record, 1'048'576));
  auto at_limit = read_launcher_files_file(dir.path());
  ASSERT_TRUE(at_limit) << at_limit.error().text();
  EXPECT_EQ(at_limit->installed, (Listing{.sequence = 3, .files = {"a"}}));
  write_file(dir / launcher_files_file_name, padded(record, 1'048'577));
  auto over = read_launcher_files_file(dir.path());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), platform::ErrorKind::InvalidData);
  EXPECT_EQ(over.error().text(), "file record too large");

  // Neither of the two folder levels exists yet, so the write has to create both.
  const fs::path data_root = dir / "new" / "data";
  ASSERT_TRUE(write_launcher_files_file({.pending = Listing{.sequence = 4, .files = {"b/c"}}}, data_root));
  // An absent listing is written as null and not left out.
  EXPECT_EQ(read_file(data_root / launcher_files_file_name),
            R"({"installed":null,"pending":{"sequence":4,"files":["b/c"]}})");
  // The record as the sole entry proves that the temporary file was moved and not copied.
  EXPECT_EQ(names_in(data_root), std::vector<std::string>{std::string(launcher_files_file_name)});
}

TEST(SelfUpdateRecordFiles, StateReadsMissingAsZeroAndMalformedAsInvalidData) {
  TempDir dir;
  EXPECT_EQ(read_state_file(dir / "absent"), (State{}));
  // A missing `rejected` is accepted, but an extra key is not. Column 12 is the opening quote of
  // "extra": the text before it, {"floor":1, with its comma, fills columns 1 to 11.
  write_file(dir / state_file_name, R"({"floor":1,"extra":2})");
  auto state = read_state_file(dir.path());
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().kind(), platform::ErrorKind::InvalidData);
  EXPECT_EQ(state.error().text(),
            "unknown field `extra`, expected one of `floor`, `rejected` at line 1 column 12");

  auto missing_plan = read_update_plan(dir / "absent.json");
  ASSERT_FALSE(missing_plan);
  // The kind must come through unchanged even though the path is added to the text.
  EXPECT_EQ(missing_plan.error().kind(), platform::ErrorKind::NotFound);
}

TEST(SelfUpdateRecordFiles, StateIsWrittenWholeIntoACreatedFolder) {
  TempDir dir;
  const fs::path data_root = dir / "a" / "data";
  ASSERT_TRUE(write_state_file({.floor = 3, .rejected = 4}, data_root));
  // The second write meets an existing file, so this covers replacing as well as creating.
  // Different values in both fields show that nothing of the first content remains.
  ASSERT_TRUE(write_state_file({.floor = 5, .rejected = 6}, data_root));
  EXPECT_EQ(read_file(data_root / state_file_name), R"({"floor":5,"rejected":6})");
  EXPECT_EQ(names_in(data_root), std::vector<std::string>{std::string(state_file_name)});
}

TEST(SelfUpdateRecordFiles, FloorAndRejectedOnlyRise) {
  const struct {
    const char* name;
    std::optional<std::string> before;
    bool commit;  // raise_state_floor(previous 11, target 12), else record_rejected_release(12)
    std::string after;
  } cases[] = {
      {"commit without a file", std::nullopt, true, R"({"floor":12,"rejected":0})"},
      {"roll-back without a file", std::nullopt, false, R"({"floor":0,"rejected":12})"},
      {"commit keeps a higher floor and rejected", R"({"floor":20,"rejected":30})", true,
       R"({"floor":20,"rejected":30})"},
      {"roll-back keeps a higher rejected and the floor", R"({"floor":9,"rejected":30})", false,
       R"({"floor":9,"rejected":30})"},
      {"roll-back raises rejected only", R"({"floor":9})", false, R"({"floor":9,"rejected":12})"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.before) write_file(dir / state_file_name, *c.before);
    // A commit compares the stored floor with both 11 and 12, while a roll-back touches only
    // `rejected`. So a stored floor of 9 stays 9 after rolling back release 12, and a stored 20 or
    // 30 outlasts either call.
    auto done = c.commit ? raise_state_floor(dir.path(), 11, 12) : record_rejected_release(dir.path(), 12);
    ASSERT_TRUE(done) << c.name << ": " << done.error().text();
    EXPECT_EQ(read_file(dir / state_file_name), c.after) << c.name;
  }
}

// Both updates read before they write. If a parse failure counted as an empty state, the file
// would be replaced and the floor it protected would be lost.
TEST(SelfUpdateRecordFiles, AnUnreadableStateIsNeverOverwritten) {
  TempDir dir;
  write_file(dir / state_file_name, "{not json");
  EXPECT_FALSE(raise_state_floor(dir.path(), 1, 2));
  EXPECT_FALSE(record_rejected_release(dir.path(), 2));
  EXPECT_EQ(read_file(dir / state_file_name), "{not json");
}

}  // namespace
}  // namespace tavrin::core::selfupdate
