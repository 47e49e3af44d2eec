/*
 * Builds a signed release on disk and runs check_installed_game on it with verify_installed_game
 * as the verifier. One test takes the intact install; the other damages one thing at a time and
 * checks which kind of error comes back.
 */
#include "core/game/installed_game.h"

#include <gtest/gtest.h>

#include "core/install/install_records.h"
#include "core/net/release_http.h"
#include "testing/release_builder.h"
#include "testing/temp_dir.h"

namespace tavrin::core::game {
namespace {

namespace fs = std::filesystem;

// A signed release of sequence 5 installed as the active generation.
struct InstalledRelease {
  explicit InstalledRelease(std::function<void(testing::ReleaseBuilder&)> edit = {}) {
    testing::ReleaseBuilder builder("https://cdn.example/objects/");
    builder.file("bin/game", "binary", true).file("data/a.pak", "pak").sequence(5).version("2026.11.4-1");
    if (edit) edit(builder);
    release = builder.build();
    // The feed carries the public key of testing::SigningKey, under which the stored manifest and
    // signature are to verify.
    auto settings = std::make_shared<ReleaseSettings>(
        ReleaseSettings{ReleaseFeed{*parse_url("https://cdn.example/game/manifest.json"),
                                    testing::SigningKey().public_key_hex()},
                        std::nullopt});
    installation = install::new_installation(root, settings);
    fs::create_directories(generation / "files" / "bin");
    fs::create_directories(generation / "files" / "data");
    testing::write_file(generation / "manifest.json", release.root_body);
    testing::write_file(generation / "manifest.sig", release.signature);
    testing::write_file(generation / "index.zst", release.index_bytes);
    // Only the executable is written. The release also lists data/a.pak, but the check succeeds
    // without it, so a pass says nothing about the other game files.
    testing::write_file(generation / "files" / "bin" / "game", "binary");
    current(5);
  }
  // Rewrites current.json alone, so a test can make its sequence disagree with the stored root.
  void current(std::uint64_t sequence) const {
    testing::write_file(root / "current.json", install::serialize_current({"slot-5", sequence}));
  }
  std::expected<std::optional<CheckedGame>, InstallError> check() const {
    return check_installed_game(installation, verify_installed_game);
  }

  // The order matters: root is built from dir, and generation from root.
  testing::TempDir dir;
  fs::path root = dir / "game";
  fs::path generation = root / "versions" / "slot-5";
  testing::BuiltRelease release;
  install::Installation installation;
};

TEST(InstalledGameTest, TheVerifiedRootNamesTheVersionAndTheExecutable) {
  InstalledRelease installed;
  auto checked = installed.check();
  ASSERT_TRUE(checked) << checked.error().debug();
  // The outer result says whether the check failed, the optional inside whether it found a game;
  // both must hold before the value is read.
  ASSERT_TRUE(*checked);
  EXPECT_EQ((*checked)->verified.version, "2026.11.4-1");
  // The path comes back resolved, so the expected root is resolved as well; a temporary folder
  // reached through a link would differ otherwise.
  EXPECT_EQ((*checked)->verified.executable,
            fs::canonical(installed.root) / "versions" / "slot-5" / "files" / "bin" / "game");
}

TEST(InstalledGameTest, AnythingButAPlainVerifiedExecutableIsRefused) {
  {
    InstalledRelease installed;
    installed.current(6);  // current.json names a newer release than the stored root
    auto checked = installed.check();
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().is<InstallError::Manifest>()) << checked.error().debug();
  }
  {
    InstalledRelease installed;
    // The root and its signature stay intact, so only the index's binding to the root can fail
    // here.
    testing::write_file(installed.generation / "index.zst", "not the signed index");
    auto checked = installed.check();
    ASSERT_FALSE(checked);
    ASSERT_TRUE(checked.error().is<InstallError::Patch>());
    EXPECT_TRUE(checked.error().get<InstallError::Patch>()->error.is<PatchError::Metadata>());
  }
  {
    InstalledRelease installed;
    fs::remove(installed.generation / "files" / "bin" / "game");
    // The link points at a program that exists, so it is refused for being a link and not for a
    // missing file.
    fs::create_symlink("/bin/sh", installed.generation / "files" / "bin" / "game");
    auto checked = installed.check();
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().is<InstallError::Patch>()) << checked.error().debug();
  }
  {
    InstalledRelease installed;
    fs::remove(installed.generation / "files" / "bin" / "game");
    auto checked = installed.check();
    ASSERT_FALSE(checked);
    ASSERT_TRUE(checked.error().is<InstallError::Patch>());
    // get gives null for another kind of error, so the pointer is asserted before it is read.
    const auto* failed = checked.error().get<InstallError::Patch>()->error.get<PatchError::Filesystem>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->operation, "inspect game executable");
  }
}

}  // namespace
}  // namespace tavrin::core::game
