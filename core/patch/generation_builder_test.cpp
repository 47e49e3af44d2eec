#include "core/patch/generation_builder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "core/patch/pipeline_fixture_test.h"
#include "platform/checkpoint.h"
#include "testing/capture_sink.h"

namespace tavrin::core::patch::test {
namespace {

namespace fs = std::filesystem;
using testing::BuiltRelease;

struct Build {
  std::expected<std::optional<Generation>, PatchError> result;
  install::StagingState staging;
};

Build build(const PipelineFixture& f, const BuiltRelease& release, const ReuseRequest& reuse = NoReuse{},
            unsigned workers = 1) {
  const install::InstallStore store = f.open_store();
  Build out{.result = std::optional<Generation>()};
  out.result = build_generation(store, PipelineFixture::verified_root(release), f.cancel.get_token(), {},
                                out.staging, workers, reuse);
  return out;
}

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(GenerationBuilderTest, AnOlderOrEquivocatingRootIsRefusedBeforeAnythingIsCreated) {
  PipelineFixture f;
  f.publish(f.release(5).file("bin/game.exe", "five", true));
  ASSERT_TRUE(f.run());
  struct Case {
    BuiltRelease release;
    bool (*refused)(const PatchError&);
  };
  const Case cases[] = {
      {f.release(4).file("bin/game.exe", "four", true).build(),
       [](const PatchError& e) { return e.is<PatchError::Rollback>(); }},
      {f.release(5).file("bin/game.exe", "another five", true).build(),
       [](const PatchError& e) { return e.is<PatchError::Equivocation>(); }},
  };
  for (const Case& c : cases) {
    const Build refused = build(f, c.release);
    ASSERT_FALSE(refused.result);
    EXPECT_TRUE(c.refused(refused.result.error())) << refused.result.error().debug();
    EXPECT_TRUE(fs::is_empty(f.root() / "staging"));
    EXPECT_EQ(entries(f.root() / "versions"), 1u);
  }
}

TEST(GenerationBuilderTest, TwoBuildsOfOneReleaseGetTheirOwnSlots) {
  PipelineFixture f;
  const BuiltRelease release = f.publish(f.release(1).file("bin/game.exe", noise(100 * kib, 1), true));
  const std::string prefix = core::sha256_hex(release.root_body) + "-";
  const Build first = build(f, release);
  const Build second = build(f, release);
  ASSERT_TRUE(first.result && *first.result) << first.result.error().debug();
  ASSERT_TRUE(second.result && *second.result) << second.result.error().debug();
  for (const Build* b : {&first, &second}) {
    EXPECT_EQ((*b->result)->slot.size(), 71u);
    EXPECT_TRUE((*b->result)->slot.starts_with(prefix));
  }
  EXPECT_NE((*first.result)->slot, (*second.result)->slot);
  EXPECT_EQ(read_tree(f.root() / "versions" / (*second.result)->slot / "files"),
            PipelineFixture::tree_of(release));
  for (const char* name : {"index.zst", "manifest.json", "manifest.sig"}) {
    EXPECT_TRUE(fs::is_regular_file(f.root() / "versions" / (*second.result)->slot / name)) << name;
  }
  EXPECT_EQ(testing::read_file(f.root() / "versions" / (*second.result)->slot / "manifest.sig"),
            release.signature);
}

TEST(GenerationBuilderTest, StrayFilesAndLinksInStagingAreRemovedBeforeTheGenerationIsMade) {
  PipelineFixture f;
  const BuiltRelease release = f.publish(f.release(1).file("bin/game.exe", noise(100 * kib, 1), true));
  const fs::path staged = f.dir / "game" / "staging" / core::sha256_hex(release.root_body) / "files";
  fs::create_directories(staged / "bin");
  testing::write_file(staged / "stray.bin", "left over");
  testing::write_file(f.dir / "outside.txt", "not ours");
  fs::create_symlink(f.dir / "outside.txt", staged / "bin" / "link.txt");

  const Build built = build(f, release);
  ASSERT_TRUE(built.result && *built.result) << built.result.error().debug();
  EXPECT_EQ(read_tree(f.root() / "versions" / (*built.result)->slot / "files"),
            PipelineFixture::tree_of(release));
  EXPECT_EQ(testing::read_file(f.dir / "outside.txt"), "not ours");
}

// The files of a group are taken side by side, but the build ends with the
// failure of the first file in release order, as a walk one file at a time
// would: here a link where a staged file should be, and a file where a
// staged folder should be.
TEST(GenerationBuilderTest, TheFirstFailingFileInReleaseOrderEndsTheBuildWhateverTheWorkers) {
  struct Case {
    const char* name;
    const char* link;    // a staged file replaced by a link
    const char* in_way;  // a staged folder replaced by a file
    bool unsafe;         // the link comes first
  };
  const Case cases[] = {
      {"link first", "a/2.bin", "e", true},
      {"blocked folder first", "e/6.bin", "a", false},
  };
  for (const Case& c : cases) {
    for (const unsigned workers : {1U, 3U}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << workers << " workers");
      PipelineFixture f;
      testing::ReleaseBuilder builder = f.release(1);
      builder.file("a/1.bin", "one", true);
      for (const char* path : {"a/2.bin", "b/3.bin", "c/4.bin", "d/5.bin", "e/6.bin"})
        builder.file(path, path);
      const BuiltRelease release = f.publish(builder);
      const fs::path staged = f.dir / "game" / "staging" / core::sha256_hex(release.root_body) / "files";
      fs::create_directories(staged / fs::path(c.link).parent_path());
      testing::write_file(f.dir / "outside.bin", "not ours");
      fs::create_symlink(f.dir / "outside.bin", staged / c.link);
      testing::write_file(staged / c.in_way, "in the way");

      const Build built = build(f, release, NoReuse{}, workers);
      ASSERT_FALSE(built.result);
      if (c.unsafe) {
        EXPECT_TRUE(built.result.error().is<PatchError::UnsafePath>()) << built.result.error().debug();
      } else {
        const auto* failure = built.result.error().get<PatchError::Filesystem>();
        ASSERT_NE(failure, nullptr) << built.result.error().debug();
        EXPECT_EQ(failure->operation, "create installation directory");
        EXPECT_EQ(failure->path, staged / c.in_way);
      }
    }
  }
}

fs::path stuck_staging;

TEST(GenerationBuilderTest, AStagingFolderThatWillNotGoLeavesACompleteGenerationAndAWarning) {
  PipelineFixture f;
  const BuiltRelease release = f.publish(f.release(1).file("bin/game.exe", noise(100 * kib, 1), true));
  stuck_staging = f.dir / "game" / "staging" / core::sha256_hex(release.root_body);
  // A file where the folder was cannot be removed as a folder.
  platform::set_checkpoint_hook([](std::string_view step) {
    if (step != "build.generation_kept") return;
    fs::remove_all(stuck_staging);
    testing::write_file(stuck_staging, "in the way");
  });
  testing::ScopedCapture capture(LevelFilter::Warn, "tavrin_launcher_core::installation");
  const Build built = build(f, release);
  platform::set_checkpoint_hook(nullptr);

  ASSERT_TRUE(built.result && *built.result) << built.result.error().debug();
  const install::InstallStore store = f.open_store();
  EXPECT_TRUE(resolve_generation_dir(store, **built.result));
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "removing the staging folder failed");
}

TEST(GenerationBuilderTest, AStagedLinkToAnInstalledFileIsDetachedBeforeChunksAreWritten) {
  PipelineFixture f;
  const std::string installed = noise(300 * kib, 1);
  const BuiltRelease first = f.publish(
      f.release(1).file("bin/game.exe", "game", true).file("data/a.pak", installed).file("data/b.pak", "b"));
  ASSERT_TRUE(f.run());
  const fs::path active_file = f.root() / "versions" / f.current()->slot / "files" / "data" / "a.pak";
  const BuiltRelease second =
      f.publish(f.release(2).file("bin/game.exe", "game", true).file("data/a.pak", noise(300 * kib, 2)));
  // A link an earlier run left in staging, now to be written with new content.
  const fs::path staged = f.root() / "staging" / core::sha256_hex(second.root_body) / "files" / "data";
  fs::create_directories(staged);
  fs::create_hard_link(active_file, staged / "a.pak");

  const Build built = build(f, second, ReusePreviousRoot{PipelineFixture::verified_root(first)});
  ASSERT_TRUE(built.result && *built.result) << built.result.error().debug();
  EXPECT_EQ(testing::read_file(active_file), installed);
  const Generation& generation = **built.result;
  ASSERT_TRUE(generation.update);
  ASSERT_EQ(generation.update->writes.size(), 1u);
  EXPECT_EQ(generation.update->writes[0].path, "data/a.pak");
  EXPECT_EQ(generation.update->removes, std::vector<std::string>{"data/b.pak"});
  EXPECT_EQ(read_tree(f.root() / "versions" / generation.slot / "files"),
            (Tree{{"data/a.pak", noise(300 * kib, 2)}}));
}

TEST(GenerationBuilderTest, AChunkTwoGroupsShareIsFetchedOnce) {
  PipelineFixture f;
  const std::string same = noise(200 * kib, 3);
  const BuiltRelease release = f.publish(f.release(1)
                                             .files_per_group(1)
                                             .file("bin/game.exe", "game", true)
                                             .file("data/a.pak", same)
                                             .file("data/b.pak", same));
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(release));
  std::string shared;
  for (const auto& group : release.groups) {
    if (group.files[0].path == "data/a.pak") shared = group.chunks[0].sha256;
  }
  EXPECT_EQ(f.object_requests()[shared], 1u);
}

TEST(GenerationBuilderTest, AChunkWhoseContentIsNotWhatItsTableSaysIsRefused) {
  // The object itself is intact (its stored digest matches); only its decoded
  // content differs from the table, which the workers check as they decode.
  for (const unsigned workers : {1u, 3u}) {
    PipelineFixture f;
    const BuiltRelease release = f.publish(f.release(1)
                                               .file("bin/game.exe", "game", true)
                                               .file("data/a.pak", noise(300 * kib, 5))
                                               .edit_groups([](std::vector<install::RawGroup>& groups) {
                                                 install::ChunkRef& chunk = groups.back().chunks.back();
                                                 chunk.decoded_sha256 = core::sha256_hex("something else");
                                               }));
    const Build refused = build(f, release, NoReuse{}, workers);
    ASSERT_FALSE(refused.result) << workers;
    EXPECT_TRUE(refused.result.error().is<PatchError::Integrity>()) << refused.result.error().debug();
    EXPECT_TRUE(fs::is_empty(f.root() / "versions")) << workers;
  }
}

}  // namespace
}  // namespace tavrin::core::patch::test
