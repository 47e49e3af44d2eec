// The Unix-socket side of the local pipes: file modes, paths that are files,
// and the choice of the private folder and its life.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/local_pipe.h"
#include "testing/scoped_env.h"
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

TEST(LocalPipePosixTest, ThePrivateFolderIsTheRuntimeFolderOrAFreshOneGoneWithItsLastServer) {
  testing::TempDir dir;
  testing::ScopedEnv temp("TMPDIR", dir.path().string());
  // A runtime folder open to others is passed over, and a folder another
  // user made at a name known in advance is no obstacle.
  ::chmod(dir.path().c_str(), 0755);
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  const auto taken = dir / ("tavrin-start-" + std::to_string(::geteuid()));
  ASSERT_EQ(::mkdir(taken.c_str(), 0777), 0);
  ::chmod(taken.c_str(), 0777);

  auto folder = private_pipe_folder();
  auto other = private_pipe_folder();
  ASSERT_TRUE(folder && other) << (folder ? other : folder).error().debug();
  EXPECT_EQ(folder->parent_path(), dir.path());
  EXPECT_TRUE(folder->filename().string().starts_with("tavrin-start-")) << *folder;
  EXPECT_NE(*folder, taken);
  EXPECT_NE(*folder, *other) << "every call makes its own folder";
  EXPECT_EQ(mode_of(*folder), 0700u);

  auto first = LocalPipeServer::create(*folder / "first");
  auto second = LocalPipeServer::create(*folder / "second");
  ASSERT_TRUE(first && second);
  *first = std::move(*LocalPipeServer::create(*other / "elsewhere"));
  EXPECT_TRUE(std::filesystem::exists(*folder)) << "a server still lives in it";
  *second = std::move(*first);
  EXPECT_FALSE(std::filesystem::exists(*folder)) << "gone with its last server";
  EXPECT_TRUE(std::filesystem::exists(*other));
  *second = std::move(*LocalPipeServer::create(dir / "outside"));
  EXPECT_FALSE(std::filesystem::exists(*other));

  // A private runtime folder is used as it is, and stays.
  const auto run = dir / "run";
  ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
  testing::ScopedEnv private_runtime("XDG_RUNTIME_DIR", run.string());
  EXPECT_EQ(private_pipe_folder(), run);
  ASSERT_TRUE(LocalPipeServer::create(run / "pipe"));
  EXPECT_TRUE(std::filesystem::is_directory(run));
}

}  // namespace
}  // namespace tavrin::platform
