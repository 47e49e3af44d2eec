/*
 * Checks on real files that restricting a path strips the rights of group and others, that private
 * folders come out 0700, that ownership is told apart, and that new files are private while child
 * programs keep the old umask. Expected modes are read back with stat. The umask and the mask
 * remembered at the first keep_new_files_to_owner() belong to the whole process, so the umask test
 * must be the first to call it and cannot pass twice in one process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <string>

#include "platform/owner_only.h"
#include "platform/process.h"
#include "testing/temp_dir.h"

namespace tavrin::platform {
namespace {

// Follows a link, so it gives the mode of the target. The mask drops the file type bits and keeps
// the permission, set-id and sticky bits.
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
  // Rights are only taken away, never added: 0444 becomes 0400, not 0600, and 0600 stays as it is.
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
    // chmod sets the starting mode exactly; the mode given to mkdir is cut by the umask.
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
  // With a umask of 0 nothing is masked out, so 0700 can only come from the call under test. The
  // old umask is put back before the first assertion, which could leave the test early.
  const mode_t previous = ::umask(0);
  const bool made = make_private_folder(dir / "new" / "below").has_value();
  ::umask(previous);
  ASSERT_TRUE(made);
  EXPECT_EQ(mode_of(dir / "new"), 0700u);
  EXPECT_EQ(mode_of(dir / "new" / "below"), 0700u);

  ASSERT_EQ(::chmod((dir / "new").c_str(), 0755), 0);
  EXPECT_TRUE(make_private_folder(dir / "new"));
  EXPECT_EQ(mode_of(dir / "new"), 0700u);

  // A plain file at the path must give an error and not be taken for the folder.
  testing::write_file(dir / "file", "x");
  EXPECT_FALSE(make_private_folder(dir / "file"));
}

// What a started program says its umask is.
std::string umask_of_a_child() {
  auto child = Process::start(
      {.program = "/bin/sh", .arguments = {"-c", "umask"}, .output = Stdio::Pipe, .error = Stdio::Inherit});
  EXPECT_TRUE(child) << child.error().text();
  if (!child) return {};
  PipeReader output = *child->take_output();
  std::string text;
  std::array<std::byte, 256> buffer;
  while (auto n = output.read(buffer)) {
    // A read of zero bytes is the end of the output: the shell has closed its side.
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  EXPECT_EQ(child->wait()->code, 0);
  return text;
}

// A file that a library creates with open()'s usual 0666 is private once the
// program keeps its new files to itself; the programs it starts get the
// umask it was started with back, and giving it back changes nothing here.
TEST(OwnerOnlyTest, NewFilesArePrivateWhileStartedProgramsGetTheUmaskBack) {
  testing::TempDir dir;
  ::umask(022);
  EXPECT_EQ(umask_of_a_child(), "0022\n") << "before, a child inherits the umask as it is";
  // Nothing is remembered yet, so this fails if anything earlier in the process has called
  // keep_new_files_to_owner().
  EXPECT_EQ(started_file_mask(), std::nullopt);

  keep_new_files_to_owner();
  EXPECT_EQ(started_file_mask(), 022u);
  const auto create = [&](const char* name) {
    // 0666 and, below, 0777 are cut by the mask 077 to 0600 and 0700. Under the earlier 022 they
    // would have been 0644 and 0755.
    const int fd = ::open((dir / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(::mkdir((dir / (std::string(name) + ".d")).c_str(), 0777), 0);
  };
  // One pair is created on each side of starting a child, so a umask given back in this process
  // instead of in the child would show in the second pair.
  create("before");
  EXPECT_EQ(umask_of_a_child(), "0022\n");
  create("after");
  for (const char* name : {"before", "after"}) {
    EXPECT_EQ(mode_of(dir / name), 0600u) << name;
    EXPECT_EQ(mode_of(dir / (std::string(name) + ".d")), 0700u) << name;
  }
}

TEST(OwnerOnlyTest, AFolderOfAnotherUserIsToldApart) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "mine");
  EXPECT_EQ(belongs_to_this_user(dir / "mine"), true);
  EXPECT_EQ(belongs_to_this_user(dir / "missing").error().kind(), ErrorKind::NotFound);
  // The checks above hold for any user; those below need chown to a foreign id.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  std::filesystem::create_directory(dir / "theirs");
  ASSERT_EQ(::chmod((dir / "theirs").c_str(), 0700), 0);
  ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
  EXPECT_EQ(belongs_to_this_user(dir / "theirs"), false);
  std::filesystem::create_directory_symlink(dir / "theirs", dir / "link");
  EXPECT_EQ(belongs_to_this_user(dir / "link"), false) << "a link leads to what it names";
}

}  // namespace
}  // namespace tavrin::platform
