/*
 * Checks the bounded reads, the atomic write and the digest functions against real files in a
 * temporary folder that each file test makes for itself. Size limits are tried at the exact length
 * and at one byte less, so an off-by-one in either direction shows. Expected digests come from
 * sha256_hex over the same bytes in memory, which ties the streamed results to a one-shot hash.
 */
#include "core/base/verified_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "testing/https_server.h"
#include "testing/temp_dir.h"

namespace tavrin::core::patch {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(CountingSha256, CountsAndHashesWhateverWayTheBytesArriveIn) {
  const std::string data = testing::pattern_bytes(200'000);
  CountingSha256 whole;
  whole.feed(data);
  CountingSha256 pieces;
  // 4093 is no multiple of SHA-256's 64-byte block (63 blocks and 61 bytes), so pieces end in the
  // middle of a block. The 200,000 bytes make 48 full pieces and a last one of 3,536, which substr
  // cuts short by itself.
  for (std::size_t at = 0; at < data.size(); at += 4093) pieces.feed(std::string_view(data).substr(at, 4093));
  EXPECT_EQ(pieces.total(), data.size());
  const std::string expected = sha256_hex(data);
  EXPECT_EQ(whole.finish_hex(), expected);
  EXPECT_EQ(pieces.finish_hex(), expected);

  // A state that was fed nothing must still give the real digest of zero bytes, not the empty text
  // that marks a bad state.
  CountingSha256 empty;
  EXPECT_EQ(empty.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ReadFileLimited, AcceptsExactlyTheLimit) {
  TempDir dir;
  write_file(dir / "f", std::string(100, 'x'));
  EXPECT_EQ(read_file_limited(dir / "f", 100), std::string(100, 'x'));
  // 100 bytes against a limit of 99: one byte too many is refused, not cut off.
  auto over = read_file_limited(dir / "f", 99);
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(over.error().is<PatchError::InvalidState>());
  auto missing = read_file_limited(dir / "none", 99);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().get<PatchError::Filesystem>()->operation, "open file");
}

TEST(ReadFileLimited, AReusedBufferHoldsOnlyTheFileReadLast) {
  TempDir dir;
  write_file(dir / "long", std::string(200'000, 'l'));
  write_file(dir / "short", std::string(10, 's'));
  write_file(dir / "empty", "");
  std::string buffer;
  // The order makes the buffer shrink, become empty and grow again, so bytes left from a longer
  // file would show up in the comparison.
  for (const char* name : {"long", "short", "empty", "long"}) {
    ASSERT_TRUE(read_file_limited_into(dir / name, 300'000, buffer));
    EXPECT_EQ(buffer, read_file_limited(dir / name, 300'000).value()) << name;
  }
  // The buffer already has room for 200,000 bytes here; the limit must come from the argument, not
  // from that room.
  EXPECT_FALSE(read_file_limited_into(dir / "long", 199'999, buffer));
}

TEST(WriteFileAtomic, ReplacesReadOnlyFilesAndLeavesNothingBehind) {
  TempDir dir;
  write_file(dir / "f", "old");
  // Windows refuses a plain replace of a read-only file, so the write has to deal with the
  // attribute itself.
  fs::permissions(dir / "f", fs::perms::owner_read);
  ASSERT_TRUE(write_file_atomic(dir / "f", "new").has_value());
  EXPECT_EQ(read_file(dir / "f"), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"});

  // A target that cannot be replaced (a folder) keeps the old state.
  fs::create_directories(dir / "folder/inner");
  // The folder is not empty, so the final move cannot replace it. The listing below then proves
  // that the temporary file was removed on this failure path too.
  auto refused = write_file_atomic(dir / "folder", "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(fs::is_directory(dir / "folder/inner"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"f", "folder"}));

  auto no_parent = write_file_atomic("bare-name", "x");
  ASSERT_FALSE(no_parent.has_value());
  EXPECT_TRUE(no_parent.error().is<PatchError::UnsafePath>());
}

TEST(VerifyFileDigest, ComparesSizeAndDigest) {
  TempDir dir;
  const std::string content = "verified content";
  const std::string digest = sha256_hex(content);
  write_file(dir / "good", content);
  // As long as the good content (16 bytes), so only the digest can tell them apart; "short"
  // already differs in size.
  write_file(dir / "changed", "verified c0ntent");
  write_file(dir / "short", "verified");
  fs::create_directory(dir / "folder");
  // The link leads to the matching file: following it would give true, so UnsafePath shows that
  // the link itself was examined.
  fs::create_symlink(dir / "good", dir / "link");

  struct Row {
    const char* name;
    std::optional<bool> matches;  // std::nullopt: UnsafePath
  };
  const Row rows[] = {
      {"good", true},     {"changed", false},       {"short", false},
      {"missing", false}, {"folder", std::nullopt}, {"link", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto result = verify_file_digest(dir / row.name, content.size(), digest);
    if (row.matches) {
      ASSERT_TRUE(result.has_value()) << result.error().debug();
      EXPECT_EQ(*result, *row.matches);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_TRUE(result.error().is<PatchError::UnsafePath>());
    }
  }
  // Digests are compared in lower case only.
  std::string upper = digest;
  std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  // The same file and size gave true in the first row, so only the letter case can cause this
  // mismatch.
  EXPECT_EQ(verify_file_digest(dir / "good", content.size(), upper), false);
}

TEST(HashFile, StreamsTheFileWithinItsLimit) {
  TempDir dir;
  const std::string content = testing::pattern_bytes(300'000);
  write_file(dir / "old", content);
  fs::create_symlink(dir / "old", dir / "link");

  auto digest = hash_file(dir / "old", content.size());
  ASSERT_TRUE(digest.has_value()) << digest.error().debug();
  EXPECT_EQ(digest->size, content.size());
  EXPECT_EQ(digest->sha256, sha256_hex(content));

  // One byte under the real size: the limit is inclusive, as the successful call above shows.
  auto over = hash_file(dir / "old", content.size() - 1);
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(over.error().is<PatchError::InvalidState>());
  auto link = hash_file(dir / "link", content.size());
  ASSERT_FALSE(link.has_value());
  EXPECT_TRUE(link.error().is<PatchError::UnsafePath>());
}

}  // namespace
}  // namespace tavrin::core::patch
