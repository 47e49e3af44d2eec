/*
 * Pins down the stored form of current.json and update.json and the strictness of their readers.
 * The first tests work on text alone; the others put a file into a temporary folder and go through
 * the reading and writing functions, checking the kind of error and that a refused file or write
 * leaves the old contents in place.
 */
#include "core/install/install_records.h"

#include <gtest/gtest.h>

#include "core/install/install_fixture_test.h"
#include "testing/temp_dir.h"

namespace tavrin::core::install {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(InstallRecords, WritersEmitCompactJsonInKeyOrder) {
  EXPECT_EQ(serialize_current({"slot-1", 7}), R"({"slot":"slot-1","sequence":7})");
  const GameUpdateJournal journal{
      .update = {.source = "s", .writes = {{"a/b", 3, "ab"}}, .removes = {"c"}},
      .target = {"t", 9},
  };
  const std::string text = serialize_game_update_journal(journal);
  // The exact text is compared, so a change in the order of the fields or in spacing fails here.
  EXPECT_EQ(text,
            R"({"update":{"source":"s","writes":[{"path":"a/b","size":3,"sha256":"ab"}],"removes":["c"]},)"
            R"("target":{"slot":"t","sequence":9}})");
  // Reading the text back must give an equal journal, field by field. The short "ab" passes as a
  // digest because parsing does not check its length.
  EXPECT_EQ(parse_game_update_journal(text), journal);
}

TEST(InstallRecords, JournalIgnoresUnknownKeysButItsTargetDoesNot) {
  // Unknown keys sit at three levels: "note" in the journal, "x" in a written file and "y" in the
  // update.
  auto extra = parse_game_update_journal(
      R"({"note":1,"update":{"source":"s","writes":[{"path":"p","size":1,"sha256":"h","x":0}],"removes":[],"y":[]},)"
      R"("target":{"slot":"t","sequence":2}})");
  ASSERT_TRUE(extra.has_value()) << extra.error().text();
  EXPECT_EQ(extra->target, (Current{"t", 2}));

  auto strict_target = parse_game_update_journal(
      R"({"update":{"source":"s","writes":[],"removes":[]},"target":{"slot":"t","sequence":2,"z":0}})");
  EXPECT_FALSE(strict_target.has_value());
  // Leniency towards extra keys does not make known ones optional: "removes" is absent here.
  auto missing = parse_game_update_journal(
      R"({"update":{"source":"s","writes":[]},"target":{"slot":"t","sequence":2}})");
  EXPECT_FALSE(missing.has_value());
}

TEST(ReadCurrentFile, ReadsStrictlyAndRefusesUnsafeSlots) {
  // `error` defaults to InvalidState, so only the rows with a bad slot name another kind.
  struct Row {
    const char* text;
    std::optional<Current> current;
    PatchError error = PatchError::InvalidState{};
  };
  // Keys may come in any order, and an array is read by position: ["x",4] gives slot "x" and
  // sequence 4. A repeated key is refused, and so is -1, which does not fit the unsigned sequence.
  // In the backslash row the JSON escape stands for a single backslash in the slot.
  const Row rows[] = {
      {R"({"slot":"abc-DEF_9","sequence":3})", Current{"abc-DEF_9", 3}},
      {R"({"sequence":3,"slot":"x"})", Current{"x", 3}},
      {R"(["x",4])", Current{"x", 4}},
      {R"({"slot":"x","sequence":3,"extra":1})", std::nullopt},
      {R"({"slot":"x","slot":"y","sequence":3})", std::nullopt},
      {R"({"slot":"x"})", std::nullopt},
      {R"({"slot":"x","sequence":-1})", std::nullopt},
      {"not json", std::nullopt},
      {R"({"slot":"a.b","sequence":1})", std::nullopt, PatchError::UnsafePath{}},
      {R"({"slot":"../x","sequence":1})", std::nullopt, PatchError::UnsafePath{}},
      {R"({"slot":"a\\b","sequence":1})", std::nullopt, PatchError::UnsafePath{}},
      {R"({"slot":"","sequence":1})", std::nullopt, PatchError::UnsafePath{}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    TempDir dir;
    write_file(dir / "current.json", row.text);
    auto current = read_current_file(dir.path());
    if (row.current) {
      ASSERT_TRUE(current.has_value()) << current.error().debug();
      EXPECT_EQ(*current, row.current);
    } else {
      ASSERT_FALSE(current.has_value());
      // Compares the kind of error only, not its details.
      EXPECT_EQ(current.error().index(), row.error.index()) << current.error().debug();
      EXPECT_EQ(read_file(dir / "current.json"), row.text);  // never rewritten
    }
  }
}

TEST(ReadCurrentFile, AbsentOrOversizedFile) {
  TempDir dir;
  auto none = read_current_file(dir.path());
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // The record takes 25 bytes and the padding 4096, so the file is over the limit of 4096.
  // Trailing spaces are valid JSON, which leaves the size as the reason for the refusal.
  write_file(dir / "current.json", R"({"slot":"x","sequence":1})" + std::string(4096, ' '));
  auto oversized = read_current_file(dir.path());
  ASSERT_FALSE(oversized.has_value());
  EXPECT_TRUE(oversized.error().is<PatchError::InvalidState>());
}

TEST(WriteCurrentFile, NeverWritesASlotItWouldRefuseToRead) {
  TempDir dir;
  ASSERT_TRUE(write_current_file(dir.path(), {"good", 1}).has_value());
  auto refused = write_current_file(dir.path(), {"../bad", 2});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is<PatchError::InvalidState>());
  // The refused write must leave the earlier record untouched.
  EXPECT_EQ(*read_current_file(dir.path()), (Current{"good", 1}));
}

}  // namespace
}  // namespace tavrin::core::install
