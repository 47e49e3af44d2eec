/*
 * Runs rebuild_from_delta on real files in a temporary folder and checks both its result and what
 * it leaves on disk. The fixture lays out staging, partials and installed folders; prepare()
 * writes an old file and a stored delta there and returns the candidate describing them, which
 * rebuild() passes on with the fixture's stop source, tick counter and accounting. Several tests
 * then spoil one input and look at the error kind, the target and any leftover rebuilt file. A
 * separate table test covers pipeline_error_kind, which decides whether such a failure may fall
 * back to chunks.
 */
#include "core/patch/delta_rebuild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "testing/https_server.h"
#include "testing/release_builder.h"
#include "testing/temp_dir.h"

namespace tavrin::core::patch {
namespace {

namespace fs = std::filesystem;
using platform::ErrorKind;
using platform::OsError;

class DeltaRebuild : public ::testing::Test {
 protected:
  DeltaRebuild() {
    fs::create_directories(staged);
    fs::create_directories(partials);
    fs::create_directories(reuse / "data");
  }

  // An old file in the reuse folder and a stored delta to `new_content`
  // (or to `stored` when given); the candidate names the new file.
  DeltaCandidate prepare(const std::string& old_content, const std::string& new_content,
                         std::optional<std::string> stored = std::nullopt) {
    testing::write_file(reuse / "data/big.pak", old_content);
    if (!stored) stored = testing::zstd_delta(old_content, new_content);
    // The object is named by the digest of the bytes really stored, so a deliberately wrong delta
    // still matches its own name and size, and a refusal has to come from decoding it or checking
    // its output.
    const std::string object = sha256_hex(*stored);
    testing::write_file(partials / object, *stored);
    // Size and digest describe new_content even when `stored` decodes to something else, which
    // lets a test state one file and deliver another.
    return DeltaCandidate{"data/big.pak", sha256_hex(new_content), new_content.size(), reuse / "data/big.pak",
                          install::DeltaRef{"data/big.pak", sha256_hex(old_content), sha256_hex(new_content),
                                            object, stored->size()}};
  }

  std::expected<bool, PatchError> rebuild(const DeltaCandidate& candidate) {
    return rebuild_from_delta(
        candidate, staged, partials, cancel.get_token(), [&] { ++ticks; }, accounting);
  }

  std::vector<std::string> partial_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(partials))
      names.push_back(entry.path().filename().string());
    return names;
  }
  bool no_rebuilt_file() const {
    for (const auto& name : partial_names()) {
      if (name.starts_with("rebuilt-")) return false;
    }
    return true;
  }

  // Declared before the paths because they are built from it and members are initialized in
  // declaration order.
  testing::TempDir dir;
  fs::path staged = dir / "staging/files";
  fs::path partials = dir / "staging/partials";
  fs::path reuse = dir / "installed";
  // GoogleTest builds a new fixture for each test, so a stop requested in one does not reach the
  // next.
  std::stop_source cancel;
  install::InstallAccounting accounting;
  int ticks = 0;
};

// A new version of a large file: most of the old one, moved about and changed.
std::string changed(const std::string& old_content) {
  // Needs at least 1,000,000 bytes, since substr throws when it starts past the end. Swapping the
  // two parts moves the old content to other offsets, and the insertion adds ten bytes.
  std::string next = old_content.substr(1'000'000) + "new middle" + old_content.substr(0, 1'000'000);
  // XOR with a nonzero value always alters the byte. From 9,437,201 old bytes, next has 9,437,211,
  // so i runs 0, 1,048,573 and on to 9,437,157: ten changed bytes.
  for (std::size_t i = 0; i < next.size(); i += 1'048'573) next[i] = static_cast<char>(next[i] ^ 0x3C);
  return next;
}

TEST_F(DeltaRebuild, RebuildsAFileOverEightMiBAndPlacesIt) {
  const std::string old_content = testing::pattern_bytes(9 * 1024 * 1024 + 17);
  const std::string new_content = changed(old_content);
  const DeltaCandidate candidate = prepare(old_content, new_content);
  ASSERT_LT(candidate.delta.delta_size, new_content.size() / 10);  // a real delta

  auto rebuilt = rebuild(candidate);
  ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().debug();
  EXPECT_TRUE(*rebuilt);
  EXPECT_EQ(testing::read_file(staged / "data/big.pak"), new_content);
  // 9,437,211 bytes are 144 full blocks of 65,536 and 27 bytes more. The division drops that last
  // partial block, so 144 is a lower bound.
  EXPECT_GE(ticks, static_cast<int>(new_content.size() / delta_output_block_bytes));
  EXPECT_TRUE(no_rebuilt_file());
  // The installed old file is only read.
  EXPECT_EQ(testing::read_file(reuse / "data/big.pak"), old_content);
}

TEST_F(DeltaRebuild, OutputThatDoesNotFitTheStatedFileIsRefusedAndLeavesNothing) {
  const std::string old_content = testing::pattern_bytes(300'000);
  const std::string new_content = changed(testing::pattern_bytes(1'200'000));
  struct Row {
    const char* name;
    std::string stored;
    bool expect_integrity;
  };
  const std::string good = testing::zstd_delta(old_content, new_content);
  // The candidate states 1,200,010 bytes for each row. The first two rows miss that by one byte
  // either way; the next two decode to the right content but carry extra input, which is refused
  // even when it is a valid zstd frame.
  const Row rows[] = {
      {"one byte too long", testing::zstd_delta(old_content, new_content + "x"), true},
      {"one byte too short", testing::zstd_delta(old_content, new_content.substr(1)), true},
      {"bytes after the frame", good + "x", true},
      {"a second frame", good + testing::zstd_frame("more"), true},
      {"truncated frame", good.substr(0, good.size() - 3), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DeltaCandidate candidate = prepare(old_content, new_content, row.stored);
    auto rebuilt = rebuild(candidate);
    // Must stop the test here: calling error() on an expected that holds a value is undefined.
    ASSERT_FALSE(rebuilt.has_value());
    if (row.expect_integrity) {
      EXPECT_TRUE(rebuilt.error().is<PatchError::Integrity>()) << rebuilt.error().debug();
    } else {
      // Input that ends before the frame does is reported as a failed read, not as wrong content,
      // yet it may still fall back to chunks.
      ASSERT_TRUE(rebuilt.error().is<PatchError::Filesystem>()) << rebuilt.error().debug();
      EXPECT_EQ(rebuilt.error().get<PatchError::Filesystem>()->operation, "read delta");
    }
    EXPECT_TRUE(pipeline_error_kind(rebuilt.error()));
    EXPECT_TRUE(no_rebuilt_file());
    EXPECT_FALSE(fs::exists(staged / "data/big.pak"));
  }
}

TEST_F(DeltaRebuild, AnOldFileOfAnotherVersionFailsBeforeTheDeltaIsRead) {
  DeltaCandidate candidate = prepare(testing::pattern_bytes(100'000), testing::pattern_bytes(120'000));
  // Replaced after prepare(), so the candidate still carries the digest of the first content. With
  // the delta object removed as well, opening it first would give a Filesystem error, so Integrity
  // shows that the old file is checked earlier.
  testing::write_file(reuse / "data/big.pak", "something else");
  fs::remove(partials / candidate.delta.delta_object);  // never opened
  auto rebuilt = rebuild(candidate);
  ASSERT_FALSE(rebuilt.has_value());
  EXPECT_TRUE(rebuilt.error().is<PatchError::Integrity>()) << rebuilt.error().debug();
}

TEST_F(DeltaRebuild, AnExistingRebuiltFileIsNeverOverwritten) {
  const DeltaCandidate candidate = prepare(testing::pattern_bytes(100'000), testing::pattern_bytes(120'000));
  // Has to match the name the rebuild derives from the delta object, or the two would not collide.
  const fs::path leftover = partials / ("rebuilt-" + candidate.delta.delta_object);
  testing::write_file(leftover, "left by a crash");
  auto rebuilt = rebuild(candidate);
  ASSERT_FALSE(rebuilt.has_value());
  ASSERT_TRUE(rebuilt.error().is<PatchError::Filesystem>());
  EXPECT_EQ(rebuilt.error().get<PatchError::Filesystem>()->operation, "create rebuilt file");
  EXPECT_TRUE(pipeline_error_kind(rebuilt.error()));
  // The failed attempt cleans up, so the next one can go ahead.
  EXPECT_FALSE(fs::exists(leftover));
  // Comparing an expected with a bool holds only if it has a value and that value is equal, so an
  // error fails here too.
  EXPECT_EQ(rebuild(candidate), true);
}

TEST_F(DeltaRebuild, CancellingStopsWithNothingLeftAndTheTargetUntouched) {
  const DeltaCandidate candidate = prepare(testing::pattern_bytes(500'000), testing::pattern_bytes(700'000));
  fs::create_directories(staged / "data");
  testing::write_file(staged / "data/big.pak", "staged before");
  // The tick requests the stop after the first 64 KiB of 700,000 bytes, so the check before the
  // second block sees it. A result of false, not an error, marks the pause.
  auto stop_after_first = rebuild_from_delta(
      candidate, staged, partials, cancel.get_token(), [&] { cancel.request_stop(); }, accounting);
  EXPECT_EQ(stop_after_first, false);
  EXPECT_TRUE(no_rebuilt_file());
  EXPECT_EQ(testing::read_file(staged / "data/big.pak"), "staged before");
}

TEST_F(DeltaRebuild, AFileAtTheTopOfTheReleaseNeedsNoFolder) {
  const std::string old_content = testing::pattern_bytes(50'000);
  const std::string new_content = old_content + "tail";
  testing::write_file(reuse / "game.exe", old_content);
  const std::string stored = testing::zstd_delta(old_content, new_content);
  const std::string object = sha256_hex(stored);
  testing::write_file(partials / object, stored);
  // Built by hand because prepare() always uses data/big.pak. This release path has no parent
  // part, so the target lies directly in the staged folder.
  const DeltaCandidate candidate{
      "game.exe", sha256_hex(new_content), new_content.size(), reuse / "game.exe",
      install::DeltaRef{"game.exe", sha256_hex(old_content), sha256_hex(new_content), object, stored.size()}};
  EXPECT_EQ(rebuild(candidate), true);
  EXPECT_EQ(testing::read_file(staged / "game.exe"), new_content);
}

TEST(PipelineErrorKind, TellsWhichFailuresMayFallBackToChunks) {
  // Operation and path stay fixed, so the rows using this differ only in the system error.
  const auto file_error = [](OsError error) {
    return PatchError(PatchError::Filesystem{"read delta", "p", std::move(error)});
  };
  struct Row {
    const char* name;
    PatchError error;
    bool fallback;
  };
  // A denied access or full disk would hit the chunks too, as they are written beneath the same
  // staged folder. The "in use" row is wrapped in Io instead of Filesystem, so the system error is
  // tested in both wrappers.
  const Row rows[] = {
      {"network", PatchError::Network{OsError(ErrorKind::TimedOut, "t")}, true},
      {"range", PatchError::InvalidRange{}, true},
      {"unavailable", PatchError::Unavailable{}, true},
      {"integrity", PatchError::Integrity{}, true},
      {"http", PatchError::Http{503, std::nullopt}, true},
      {"corrupt delta", file_error(OsError(ErrorKind::InvalidData, "bad")), true},
      {"out of memory", file_error(OsError::from_code(ENOMEM)), true},
      {"denied", file_error(OsError::from_code(EACCES)), false},
      {"disk full", file_error(OsError::from_code(ENOSPC)), false},
      {"in use", PatchError::Io{OsError::from_code(EBUSY)}, false},
      {"no space", PatchError::InsufficientSpace{1, 0}, false},
      {"unsafe path", PatchError::UnsafePath{}, false},
      {"state", PatchError::InvalidState{}, false},
      {"busy", PatchError::Busy{}, false},
  };
  for (const Row& row : rows) EXPECT_EQ(pipeline_error_kind(row.error), row.fallback) << row.name;
}

}  // namespace
}  // namespace tavrin::core::patch
