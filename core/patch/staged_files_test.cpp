/*
 * Exercises the staged-file operations in two halves. The StreamHashes tests feed pieces of short
 * strings in chosen orders and compare finish with a digest computed over the whole string,
 * watching pending_bytes and shared pointer counts to see what waits. The fixture tests work on
 * real files in two sibling folders, staged and installed, below one temporary folder, and check
 * both the returned result and what is left on disk, in particular that the installed side keeps
 * its bytes.
 */
#include "core/patch/staged_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "core/base/sha256.h"
#include "core/install/install_paths.h"
#include "core/install/release_paths.h"
#include "platform/file_ops.h"
#include "testing/temp_dir.h"

namespace tavrin::core::patch {
namespace {

namespace fs = std::filesystem;
using install::ReleaseFile;

std::string digest(std::string_view bytes) { return core::sha256_hex(bytes); }

TEST(StreamHashesTest, TheDigestHoldsWhateverOrderThePiecesComeIn) {
  const std::string content = "0123456789abcdefghijklmnopqrstuvwxyz";
  // A slice of the content to feed, given as its offset and length, so each order below is just a
  // list of cuts.
  struct Piece {
    std::uint64_t offset;
    std::uint64_t size;
  };
  // In the third order, 10 to 19 waits until 0 to 11 arrives; bytes 10 and 11 are then covered
  // twice and must be hashed once, and the last piece, 5 to 9, lies wholly behind the hashed part
  // and must add nothing. In the fourth, both pieces have offset 30, which is the key of the
  // waiting map, so the second must not be counted on top of the first.
  const std::vector<std::vector<Piece>> orders = {
      {{0, 10}, {10, 10}, {20, 16}},          // in order
      {{20, 16}, {10, 10}, {0, 10}},          // reversed
      {{10, 10}, {0, 12}, {20, 16}, {5, 5}},  // overlapping and repeated
      {{30, 6}, {30, 6}, {0, 30}},            // a piece replaced while it waits
  };
  for (const auto& order : orders) {
    StreamHashes hashes;
    for (const Piece& p : order)
      hashes.feed("f", p.offset, std::string_view(content).substr(p.offset, p.size));
    EXPECT_EQ(hashes.finish("f", content.size()), digest(content));
    // A total that stays above zero here would use up the limit shared by all files, so replaced
    // and overlapping pieces must be taken off it exactly.
    EXPECT_EQ(hashes.pending_bytes(), 0u);
  }
}

// A waiting piece that is most of a decoded chunk keeps that buffer rather
// than a copy; a small slice is copied so that it cannot pin a whole chunk.
TEST(StreamHashesTest, AWaitingPieceKeepsItsBufferUnlessItIsASmallSliceOfIt) {
  const std::string content = "0123456789abcdefghijklmnopqrstuvwxyz";
  auto large = std::make_shared<const std::string>(content.substr(10));    // all of it waits
  auto small = std::make_shared<const std::string>(content.substr(0, 8));  // 2 of 8 bytes wait
  StreamHashes hashes;
  hashes.feed("a", 10, *large, large);
  hashes.feed("b", 6, std::string_view(*small).substr(6), small);
  // Two owners are the test's own pointer and the waiting piece. The small buffer stays at one
  // because 2 of its 8 bytes are less than half, so they were copied.
  EXPECT_EQ(large.use_count(), 2);
  EXPECT_EQ(small.use_count(), 1);
  // Shared and copied pieces count alike: 26 bytes for the first file and 2 for the second.
  EXPECT_EQ(hashes.pending_bytes(), large->size() + 2);

  hashes.feed("a", 0, std::string_view(content).substr(0, 10));
  hashes.feed("b", 0, std::string_view(content).substr(0, 6));
  EXPECT_EQ(large.use_count(), 1);  // let go once hashed
  EXPECT_EQ(hashes.pending_bytes(), 0u);
  EXPECT_EQ(hashes.finish("a", content.size()), digest(content));
  EXPECT_EQ(hashes.finish("b", 8), digest(content.substr(0, 8)));
}

TEST(StreamHashesTest, AFileWhosePiecesWouldWaitBeyondTheLimitIsLeftToTheFinalCheck) {
  StreamHashes hashes(/*pending_limit_bytes=*/8);
  // Five bytes fit under the limit of 8. The next five would make 10, so the file is given up and
  // the piece that did fit is dropped as well, which is why nothing is pending afterwards.
  hashes.feed("f", 10, "12345");
  hashes.feed("f", 20, "12345");  // 10 bytes would wait
  EXPECT_EQ(hashes.pending_bytes(), 0u);
  // The start of the file arriving later must not bring a given-up file back.
  hashes.feed("f", 0, "0123456789");
  EXPECT_EQ(hashes.finish("f", 25), std::nullopt);
}

TEST(StreamHashesTest, AnUntouchedFileHasADigestOnlyWhenItIsEmpty) {
  StreamHashes hashes;
  EXPECT_EQ(hashes.finish("empty", 0), digest(""));
  EXPECT_EQ(hashes.finish("missing", 3), std::nullopt);
  // Two bytes in order leave no gap, but they do not reach the size of 3 passed to finish, so
  // there is no digest.
  hashes.feed("short", 0, "ab");
  EXPECT_EQ(hashes.finish("short", 3), std::nullopt);
}

// Members are initialised in declaration order, so dir must stay above staged and installed, whose
// initialisers use it. The constructor body runs after them and can create both folders.
class StagedFilesTest : public ::testing::Test {
 protected:
  StagedFilesTest() {
    fs::create_directories(staged);
    fs::create_directories(installed);
  }
  // The record's size and digest come from `content`, not from the disk, so a test can describe a
  // file that differs from the one it wrote. The offset is 0, as for the first file of a group.
  ReleaseFile release_file(std::string path, std::string_view content) const {
    return {std::move(path), 0, content.size(), digest(content), false};
  }
  install::KnownFolders known;

  testing::TempDir dir;
  fs::path staged = dir / "staged";
  fs::path installed = dir / "installed";
};

// The installed copy holds other bytes than its record says; whether it is
// hashed shows in whether it is taken.
TEST_F(StagedFilesTest, AnInstalledFileIsTrustedOnlyWhenItWasNotWrittenAfterItsRelease) {
  // Both strings are 15 bytes long, so the size check passes and only the write time decides
  // whether the digest is looked at.
  const std::string right = "the right bytes";
  const std::string wrong = "the wrong bytes";
  testing::write_file(installed / "a.pak", wrong);
  const ReleaseFile file = release_file("a.pak", right);
  const auto written = platform::symlink_metadata(installed / "a.pak")->last_write;
  struct Case {
    const char* name;
    std::chrono::nanoseconds trust_margin;
    bool taken;
  };
  // The bound is inclusive: a write time equal to trusted_until is still trusted. With the bound
  // one nanosecond earlier the file has to be hashed, and its digest does not match the record.
  const Case cases[] = {
      {"written at the trust time: trusted, not hashed", std::chrono::nanoseconds(0), true},
      {"written one unit later: hashed and refused", -std::chrono::nanoseconds(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the copy taken in the first case would still be staged when the second one
    // starts.
    fs::remove_all(staged / "a.pak");
    ReuseSource reuse{.files = installed};
    // The stored group has to hold the file before groups and then by_path are set from it.
    reuse.stored_groups.emplace_back().files = {file};
    reuse.groups = reuse.stored_groups;
    reuse.by_path = install::FilesByPathView(reuse.groups);
    reuse.trusted_until = written + c.trust_margin;
    auto taken = copy_reused_file(staged, &reuse, file, known);
    // A refused file is a successful call that returns false; an error here would mean that the
    // operation itself failed.
    ASSERT_TRUE(taken) << taken.error().debug();
    EXPECT_EQ(*taken, c.taken);
  }
}

TEST_F(StagedFilesTest, AMatchingInstalledFileIsLinkedAndAStagedMatchNeedsNoSource) {
  const std::string content = "content";
  testing::write_file(installed / "a.pak", content);
  const ReleaseFile file = release_file("a.pak", content);
  // No stored groups are given, so nothing vouches for the installed file and it has to be proven
  // by its digest.
  const ReuseSource reuse{.files = installed};
  ASSERT_EQ(copy_reused_file(staged, &reuse, file, known), true);
  EXPECT_EQ(install::paths_share_file(staged / "a.pak", installed / "a.pak"), true);
  EXPECT_EQ(copy_reused_file(staged, nullptr, file, known), true);
  // Nothing is staged under this name and there is no source, which gives false and not an error.
  EXPECT_EQ(copy_reused_file(staged, nullptr, release_file("b.pak", content), known), false);
}

TEST_F(StagedFilesTest, DetachingMakesAPrivateCopyCutToTheReleaseSize) {
  testing::write_file(installed / "a.pak", "installed bytes and more");
  fs::create_hard_link(installed / "a.pak", staged / "a.pak");
  install::VerifiedGroup group;
  group.files = {release_file("a.pak", "installed bytes")};

  // An empty `done` flags no file, so every file of the group is detached.
  ASSERT_TRUE(detach_staged_files(staged, group, {}, known));
  EXPECT_EQ(install::paths_share_file(staged / "a.pak", installed / "a.pak"), false);
  // The private copy ends at the record's 15 bytes, while the installed file keeps all 24.
  EXPECT_EQ(testing::read_file(staged / "a.pak"), "installed bytes");
  EXPECT_EQ(testing::read_file(installed / "a.pak"), "installed bytes and more");
}

TEST_F(StagedFilesTest, TheWalkDeletesUnlistedFilesAndLinksButNotWhatLinksPointAt) {
  fs::create_directories(staged / "data" / "empty");
  testing::write_file(staged / "data" / "kept.pak", "kept");
  testing::write_file(staged / "data" / "stray.pak", "stray");
  testing::write_file(dir / "target.txt", "target");
  // This link's path is on the allowed list below, yet it must go: the list protects files, not
  // links.
  fs::create_symlink(dir / "target.txt", staged / "data" / "listed-link");
  fs::create_directory_symlink(installed, staged / "dir-link");

  ASSERT_TRUE(walk_staged_directory(staged, "", {"data/kept.pak", "data/listed-link"}));
  EXPECT_TRUE(fs::exists(staged / "data" / "kept.pak"));
  EXPECT_FALSE(fs::exists(staged / "data" / "stray.pak"));
  EXPECT_FALSE(fs::is_symlink(staged / "data" / "listed-link"));
  EXPECT_FALSE(fs::is_symlink(staged / "dir-link"));
  EXPECT_TRUE(fs::is_directory(staged / "data" / "empty"));
  EXPECT_EQ(testing::read_file(dir / "target.txt"), "target");
}

TEST_F(StagedFilesTest, AChunkIsReadBackFromTheFilesItSpans) {
  testing::write_file(staged / "a", "hello ");
  testing::write_file(staged / "b", "world");
  install::RawGroup group;
  group.files = {{"a", 0, 6, digest("hello "), false}, {"b", 6, 5, digest("world"), false}};
  // The chunk covers bytes 3 to 8 of the group: the last three of "a", which holds 0 to 5, and the
  // first three of "b", which starts at 6.
  const install::ChunkRef chunk{
      .offset = 3, .sha256 = "", .size = 0, .decoded_size = 6, .decoded_sha256 = digest("lo wor")};
  EXPECT_EQ(read_chunk_from_files(staged, group, chunk, known), "lo wor");

  testing::write_file(staged / "b", "w");  // short
  const auto short_read = read_chunk_from_files(staged, group, chunk, known);
  ASSERT_FALSE(short_read);
  // The chunk needs three bytes of "b" and finds one. That is reported as a file error, not as
  // PatchError::Integrity, which a digest mismatch would give.
  EXPECT_TRUE(short_read.error().is<PatchError::Filesystem>());
}

}  // namespace
}  // namespace tavrin::core::patch
