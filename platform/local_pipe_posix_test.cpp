// The Unix-socket side of the local pipes: file modes, paths that are files,
// and the choice of the private folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/local_pipe.h"
#include "testing/temp_dir.h"

namespace tavrin::platform {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

TEST(LocalPipePosixTest, TheSocketIsOwnerOnlyAndGoesWithItsServer) {
  testing::TempDir dir;
  auto server = LocalPipeServer::create(dir / "pipe");
  ASSERT_TRUE(server) << server.error().debug();
  EXPECT_EQ(mode_of(dir / "pipe"), 0600u);
  *server = std::move(*LocalPipeServer::create(dir / "other"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pipe"));
}

TEST(LocalPipePosixTest, AnExistingFileIsNeverTakenOver) {
  testing::TempDir dir;
  testing::write_file(dir / "taken", "keep me");
  auto server = LocalPipeServer::create(dir / "taken");
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(testing::read_file(dir / "taken"), "keep me");
}

TEST(LocalPipePosixTest, PrivateFolderIsClosedToOthersAndRefusedWhenOpen) {
  testing::TempDir dir;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string saved_value = saved ? saved : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);

  // A runtime folder open to others is passed over for our own folder.
  ::chmod(dir.path().c_str(), 0755);
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  auto folder = private_pipe_folder();
  ASSERT_TRUE(folder) << folder.error().debug();
  EXPECT_EQ(folder->parent_path(), dir.path());
  EXPECT_EQ(mode_of(*folder), 0700u);

  // Our own folder loosened by someone: refused, not repaired.
  ::chmod(folder->c_str(), 0777);
  auto refused = private_pipe_folder();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::PermissionDenied);

  // A private runtime folder is used as it is.
  ::chmod(folder->c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", folder->c_str(), 1);
  EXPECT_EQ(private_pipe_folder(), *folder);

  ::unsetenv("TMPDIR");
  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace tavrin::platform
