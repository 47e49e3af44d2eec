/*
 * Runs the path helpers against real folders, links and files, in a new temporary folder for each
 * test. One table of relative paths goes through the plain join, the join with a record of known
 * folders, and the inspecting join, so all three must agree on what they accept. A second test
 * swaps folders for links between calls to show which components a record skips. The remaining
 * tests check folder creation and file removal by their effect on disk, and the hard link check by
 * its answer.
 */
#include "core/install/install_paths.h"

#include <gtest/gtest.h>

#include "core/install/install_fixture_test.h"
#include "testing/temp_dir.h"

namespace tavrin::core::install {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(JoinInstallPath, AcceptsOnlyPlainNamesAndNeverPassesALink) {
  TempDir dir;
  fs::create_directories(dir / "real/sub");
  fs::create_directory_symlink(dir / "real", dir / "link");
  write_file(dir / "file", "x");

  // A row pairs the input with the path expected below the temporary folder; the empty string
  // stands for the folder itself.
  struct Row {
    const char* relative;
    std::optional<const char*> joined;  // std::nullopt: UnsafePath
  };
  // "missing/deeper/name" passes because a missing entry cannot be a link. "real/../../x" fails at
  // "..", although "real" exists. "link" is refused as the last component and "link/sub" as a
  // folder on the way, even though both lead to a real folder inside the base.
  const Row rows[] = {
      {"", ""},
      {"real/sub", "real/sub"},
      {"file", "file"},
      {"missing/deeper/name", "missing/deeper/name"},
      {"real/./sub", "real/sub"},
      {"real//sub/", "real/sub"},
      {"..", std::nullopt},
      {"real/../../x", std::nullopt},
      {"./real", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"link", std::nullopt},
      {"link/sub", std::nullopt},
  };
  // Alone, twice through one operation's record of the folders it proved,
  // and inspected: the joined path with what the walk saw at its end (a path
  // naming the folder itself has no entry of its own and is refused).
  KnownFolders known;
  // The order matters: "known, first" fills the shared record and "known, again" repeats the rows
  // with it filled. A link wrongly recorded in the first pass would be let through in the second.
  for (const char* mode : {"plain", "known, first", "known, again", "inspected"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(mode) + ": " + row.relative);
      const std::string_view name(mode);
      // A new record for each row, so the inspecting join gets no help from folders that earlier
      // rows proved.
      KnownFolders fresh;
      auto inspected = inspect_install_path(dir.path(), row.relative, fresh, platform::real_clock());
      const auto joined = [&]() -> std::expected<fs::path, PatchError> {
        if (name == "plain") return join_install_path(dir.path(), row.relative);
        if (name != "inspected")
          return join_install_path(dir.path(), row.relative, known, platform::real_clock());
        if (!inspected) return std::unexpected(inspected.error());
        return inspected->path;
      }();
      // The empty expectation starts with its terminating null, which marks the base row. The test
      // of `row.joined` comes first because the refused rows have no string to look at.
      const bool base_itself = row.joined && (*row.joined)[0] == 0;
      if (row.joined && !(base_itself && name == "inspected")) {
        ASSERT_TRUE(joined.has_value()) << joined.error().debug();
        // Appending an empty path would add a trailing separator and compare unequal, so the base
        // is compared as it is.
        EXPECT_EQ(*joined, base_itself ? dir.path() : dir.path() / *row.joined);
        if (name != "inspected") continue;
        // A separate read of the same path serves as the reference: both must find the entry with
        // one type, or both must report NotFound, as for "missing/deeper/name".
        const auto entry = platform::symlink_metadata(*joined);
        ASSERT_EQ(inspected->entry.has_value(), entry.has_value());
        if (entry) {
          EXPECT_EQ(inspected->entry->type, entry->type);
        } else {
          EXPECT_EQ(inspected->entry.error().kind(), platform::ErrorKind::NotFound);
        }
      } else {
        ASSERT_FALSE(joined.has_value());
        EXPECT_TRUE(joined.error().is<PatchError::UnsafePath>()) << joined.error().debug();
      }
    }
  }

  // An entry that cannot be inspected (a name the OS refuses) stops the walk.
  const std::string refused("bad\0name", 8);
  // The length 8 keeps the null inside the name (3 + 1 + 4 characters). Without it the string
  // would end at "bad", a merely missing name that the join accepts.
  auto uninspectable = join_install_path(dir.path(), "real/" + refused);
  ASSERT_FALSE(uninspectable.has_value());
  const auto* failure = uninspectable.error().get<PatchError::Filesystem>();
  ASSERT_NE(failure, nullptr) << uninspectable.error().debug();
  EXPECT_EQ(failure->operation, "inspect installation path");
  EXPECT_EQ(failure->path, dir.path() / "real" / refused);
}

// One operation inspects each folder on its way once, so a path costs the
// same whatever its depth: a folder it proved (or made) is passed over
// afterwards. The last component is inspected every time, and the next
// operation inspects every folder again.
TEST(JoinInstallPath, AFolderIsInspectedOncePerOperationAndTheLastComponentEveryTime) {
  TempDir dir;
  fs::create_directories(dir / "a/b");
  fs::create_directories(dir / "elsewhere/b");
  fs::create_directories(dir / "elsewhere/deep/er");
  write_file(dir / "elsewhere/b/target", "x");
  // True only for UnsafePath, so a failure to inspect cannot pass for a refused link.
  const auto unsafe = [](const std::expected<fs::path, PatchError>& joined) {
    return !joined && joined.error().is<PatchError::UnsafePath>();
  };
  KnownFolders known;
  // Records "a" and "a/b"; "file" does not exist and is the last component.
  ASSERT_TRUE(join_install_path(dir.path(), "a/b/file", known, platform::real_clock()));
  ASSERT_TRUE(create_install_dir(dir.path(), "made/deep/er", known, platform::real_clock()));

  // Both folders turn into links behind the operation's back.
  for (const char* folder : {"a", "made"}) {
    // `elsewhere` holds both "b" and "deep/er", so the old paths still resolve to real folders
    // through the new links.
    fs::rename(dir / folder, dir / (std::string(folder) + "-moved"));
    fs::create_directory_symlink(dir / "elsewhere", dir / folder);
  }
  // These succeed although "a" and "made" are links by now: the record answers for them and the
  // disk is not asked.
  EXPECT_TRUE(join_install_path(dir.path(), "a/b/file", known, platform::real_clock()));
  EXPECT_TRUE(join_install_path(dir.path(), "made/deep/er/file", known, platform::real_clock()));
  // An empty record stands for the next operation. The call without a record must notice the swap
  // as well.
  KnownFolders next;
  EXPECT_TRUE(unsafe(join_install_path(dir.path(), "a/b/file", next, platform::real_clock())));
  EXPECT_TRUE(unsafe(join_install_path(dir.path(), "made/deep/er/file")));

  // Puts the real "a" back, now with a link as its leaf. Every folder on the way is plain and
  // known, so the refusal can come only from inspecting the last component. The link "a" has to go
  // before the rename, which could not put a folder in its place.
  fs::create_symlink(dir / "elsewhere/b/target", dir / "a-moved/b/leaf");
  fs::remove(dir / "a");
  fs::rename(dir / "a-moved", dir / "a");
  EXPECT_TRUE(unsafe(join_install_path(dir.path(), "a/b/leaf", known, platform::real_clock())));
}

TEST(CreateInstallDir, CreatesParentsOnceAndRefusesNonUnicodeParents) {
  TempDir dir;
  std::set<fs::path> created;
  KnownFolders known;
  ASSERT_TRUE(ensure_parent_dir_once(created, dir.path(), "a/b/file.txt", known).has_value());
  EXPECT_TRUE(fs::is_directory(dir / "a/b"));
  // The set holds the parent relative to the base, not the full path.
  EXPECT_EQ(created, std::set<fs::path>{"a/b"});
  // Removing the folder behind the set's back makes a second creation visible: "a" would exist
  // again.
  fs::remove_all(dir / "a");
  // Known parents are not created again.
  ASSERT_TRUE(ensure_parent_dir_once(created, dir.path(), "a/b/other.txt", known).has_value());
  EXPECT_FALSE(fs::exists(dir / "a"));
  ASSERT_TRUE(ensure_parent_dir_once(created, dir.path(), "top.txt", known).has_value());

  // The byte 0xff occurs nowhere in valid UTF-8.
  auto bad = ensure_parent_dir_once(created, dir.path(), "bad\xff/file", known);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().is<PatchError::UnsafePath>());

  // The link leads back to the installation folder itself, so the refusal does not depend on where
  // a link points.
  fs::create_directory_symlink(dir.path(), dir / "link");
  auto through_link = create_install_dir(dir.path(), "link/x");
  ASSERT_FALSE(through_link.has_value());
  EXPECT_TRUE(through_link.error().is<PatchError::UnsafePath>());
}

TEST(RemoveFileIfPresent, RemovesReadOnlyFilesToleratesMissingOnesRefusesLinks) {
  TempDir dir;
  write_file(dir / "read-only", "x");
  // On Windows a read-only file cannot be deleted until the flag is cleared; on POSIX the folder's
  // permissions decide.
  fs::permissions(dir / "read-only", fs::perms::owner_read);
  ASSERT_TRUE(remove_file_if_present(dir / "read-only").has_value());
  EXPECT_FALSE(fs::exists(dir / "read-only"));
  EXPECT_TRUE(remove_file_if_present(dir / "missing").has_value());

  write_file(dir / "target", "kept");
  fs::create_symlink(dir / "target", dir / "link");
  auto link = remove_file_if_present(dir / "link");
  ASSERT_FALSE(link.has_value());
  EXPECT_TRUE(link.error().is<PatchError::UnsafePath>());
  // Removal must not follow the link and delete what it names.
  EXPECT_EQ(read_file(dir / "target"), "kept");
}

TEST(PathsShareFile, OnlyHardLinksShareAFile) {
  TempDir dir;
  write_file(dir / "a", "same");
  // Equal contents in a separate file, to show that identity is compared and not bytes.
  write_file(dir / "copy", "same");
  fs::create_hard_link(dir / "a", dir / "hard");
  EXPECT_EQ(paths_share_file(dir / "a", dir / "hard"), true);
  EXPECT_EQ(paths_share_file(dir / "a", dir / "copy"), false);
  // A missing file is an error, not the answer "false".
  EXPECT_FALSE(paths_share_file(dir / "a", dir / "missing").has_value());
}

}  // namespace
}  // namespace tavrin::core::install
