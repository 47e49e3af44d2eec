#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/owner_only.h"
#include "testing/temp_dir.h"

namespace tavrin::platform {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(OwnerOnlyTest, GroupAndOthersLoseEveryPermission) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    bool folder;
    mode_t before;
    mode_t after;
  };
  const Case cases[] = {
      {"open folder", true, 0755, 0700},      {"shared folder", true, 0777, 0700},
      {"readable file", false, 0644, 0600},   {"executable", false, 0755, 0700},
      {"private already", false, 0600, 0600}, {"owner cannot write", false, 0444, 0400},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    if (c.folder) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    } else {
      testing::write_file(path, "x");
    }
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    EXPECT_TRUE(restrict_to_owner(path)) << c.name;
    EXPECT_EQ(mode_of(path), c.after) << c.name;
  }
  // A link of the user's own leads to what is closed.
  std::filesystem::create_directory_symlink(dir / "open folder", dir / "link");
  ASSERT_EQ(::chmod((dir / "open folder").c_str(), 0755), 0);
  EXPECT_TRUE(restrict_to_owner(dir / "link"));
  EXPECT_EQ(mode_of(dir / "open folder"), 0700u);

  auto missing = restrict_to_owner(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

TEST(OwnerOnlyTest, APrivateFolderIsMadeOrClosed) {
  testing::TempDir dir;
  const mode_t previous = ::umask(0);
  const bool made = make_private_folder(dir / "new" / "below").has_value();
  ::umask(previous);
  ASSERT_TRUE(made);
  EXPECT_EQ(mode_of(dir / "new"), 0700u);
  EXPECT_EQ(mode_of(dir / "new" / "below"), 0700u);

  ASSERT_EQ(::chmod((dir / "new").c_str(), 0755), 0);
  EXPECT_TRUE(make_private_folder(dir / "new"));
  EXPECT_EQ(mode_of(dir / "new"), 0700u);

  testing::write_file(dir / "file", "x");
  EXPECT_FALSE(make_private_folder(dir / "file"));
}

}  // namespace
}  // namespace tavrin::platform
