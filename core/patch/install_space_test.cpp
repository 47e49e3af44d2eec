// An install onto a real volume that holds it with little to spare: a tmpfs
// of its own, mounted in a mount namespace of the install process alone (so
// nothing outside it sees the volume, and it is gone with the process).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/patch/object_download.h"
#include "core/patch/pipeline_fixture_test.h"
#include "testing/child_process.h"
#include "testing/install_runner/install_runner_path.h"

namespace tavrin::core::patch::test {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> unshare_program() {
  for (const char* path : {"/usr/bin/unshare", "/bin/unshare"}) {
    if (fs::exists(path)) return fs::path(path);
  }
  return std::nullopt;
}

// Every run checks the free space again before each object it fetches; the
// space its own staged files took must not count against it.
TEST(InstallSpace, AVolumeThatHoldsTheInstallWithLittleToSpareTakesIt) {
  const auto unshare = unshare_program();
  if (!unshare) GTEST_SKIP() << "no unshare program to make a volume with";

  PipelineFixture f;
  testing::ReleaseBuilder builder = f.release(1).files_per_group(2);
  builder.file("bin/game.exe", noise(1 * mib, 1), true);
  for (int i = 0; i < 6; ++i) builder.file("data/" + std::to_string(i) + ".pak", noise(4 * mib, 10 + i));
  f.publish(builder);

  // The start's check wants the files (25 MiB), the largest once more and
  // the headroom. 20 MiB more hold the downloads kept at once (three
  // workers, two finished, one being applied: six 2 MiB chunks) and the
  // installation's own small files; the install writes more than that.
  const std::uint64_t files = 25 * mib;
  const std::uint64_t largest = 4 * mib;
  const std::uint64_t size = files + largest + min_free_space_headroom_bytes + 20 * mib;
  const fs::path volume = f.dir / "volume";
  fs::create_directories(volume);

  auto child = testing::ChildProcess::spawn(
      *unshare,
      {"--user", "--map-root-user", "--mount", "/bin/sh", "-c",
       R"(mount -t tmpfs -o "size=$1" tavrin-test "$2" || exit 1; echo mounted; shift 2; exec "$@")", "sh",
       std::to_string(size), volume.string(), testing::install_runner_path().string(),
       (volume / "game").string(), f.service.manifest_url(), f.service.ca_file().string(),
       testing::SigningKey().public_key_hex()});
  ASSERT_TRUE(child.has_value());
  if (child->read_line() != "mounted") {
    child->wait();
    GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
  }
  const std::optional<std::string> said = child->read_line();
  EXPECT_EQ(child->wait(), 0) << said.value_or("");
  EXPECT_EQ(said, "ready 1.0.0");
}

}  // namespace
}  // namespace tavrin::core::patch::test
