/*
 * Exercises the checks that need a whole release and the file-list operations, on small releases
 * made by a builder. The verify helper runs the built bytes through the index and table parsers,
 * and several tests then alter copies of the parsed result, so that plan_release_objects is the
 * one to refuse them. Where a real build would be slow, tables are filled in by hand. Outcomes are
 * compared as text, "ok" or the exact error, so a reworded error must be changed here too. The
 * last tests compare two releases and list what is left to write.
 */
#include "core/install/object_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "testing/https_server.h"
#include "testing/release_builder.h"

namespace tavrin::core::install {
namespace {

using testing::BuiltRelease;
using testing::ReleaseBuilder;

constexpr std::uint64_t MiB = 1024 * 1024;

// The verified pieces of a built release, as the download stage hands them over.
struct Verified {
  VerifiedIndex index;
  std::vector<VerifiedGroup> groups;
};

// Table i is validated against the index's reference i, so the groups come out in index order, as
// plan_release_objects requires. A failed EXPECT_TRUE does not leave the function; the value()
// call after it then throws, which ends the test.
Verified verify(const BuiltRelease& release) {
  auto index = parse_release_index(release.index_bytes);
  EXPECT_TRUE(index) << index.error().debug();
  Verified out{std::move(index.value()), {}};
  for (std::size_t i = 0; i < out.index.groups.size(); ++i) {
    auto group = validate_group_table(release.table_bytes[i], out.index.groups[i]);
    EXPECT_TRUE(group) << group.error().debug();
    out.groups.push_back(std::move(group.value()));
  }
  return out;
}

std::string plan(const Verified& v) {
  auto r = plan_release_objects(v.index, v.groups);
  return r ? "ok" : r.error().text();
}

// With one file per group there are two tables, and an index lists its tables by ascending hash,
// so groups[0] need not be the one with a/game.exe. A test that edits groups[0] or groups[1] must
// hold for either order.
ReleaseBuilder two_groups() {
  ReleaseBuilder builder("https://cdn.example/objects/");
  // Equal contents in two groups give one shared chunk.
  builder.file("a/game.exe", "shared bytes", true).file("b/copy.bin", "shared bytes").files_per_group(1);
  return builder;
}

TEST(ObjectPlan, AConsistentReleasePasses) {
  // One byte over min_delta_target_bytes, the smallest size a delta may target.
  const std::string big(8 * MiB + 1, 'n');
  const Verified v = verify(two_groups().file("c/big.pak", big).delta("c/big.pak", "old").build());
  EXPECT_EQ(plan(v), "ok");
}

// Each case edits its own copy after parsing, past the point where a table's hash is checked, and
// breaks one agreement between listings.
TEST(ObjectPlan, EveryListingOfAnObjectMustAgree) {
  Verified v = verify(two_groups().build());
  ASSERT_EQ(v.groups.size(), 2u);
  ASSERT_EQ(v.groups[0].chunks[0].sha256, v.groups[1].chunks[0].sha256);

  Verified missing = v;
  missing.groups.pop_back();
  EXPECT_EQ(plan(missing), "invalid release: a group is missing");

  Verified swapped = v;
  std::swap(swapped.groups[0], swapped.groups[1]);
  EXPECT_EQ(plan(swapped), "invalid release: group order or identity differs");

  Verified sizes = v;
  sizes.groups[1].chunks[0].size += 1;
  EXPECT_EQ(plan(sizes), "invalid release: object has conflicting sizes");

  Verified descriptions = v;
  descriptions.groups[1].chunks[0].decoded_sha256 = std::string(64, '0');
  EXPECT_EQ(plan(descriptions), "invalid release: chunk has conflicting decoded descriptions");

  // A table whose hash is also listed as a chunk with another description.
  Verified table_as_chunk = v;
  // Hash and size are both taken from table 0, so the sizes agree and only the decoded description
  // is left to differ.
  table_as_chunk.groups[1].chunks[0].sha256 = v.index.groups[0].sha256;
  table_as_chunk.groups[1].chunks[0].size = v.index.groups[0].size;
  EXPECT_EQ(plan(table_as_chunk), "invalid release: chunk has conflicting decoded descriptions");

  Verified delta_size = v;
  // The file a/game.exe is also far too small for a delta, so the expected text fixes an order:
  // object sizes are compared before the delta's target is looked at.
  delta_size.index.deltas = {DeltaRef{"a/game.exe", std::string(64, '1'), std::string(64, '2'),
                                      v.groups[0].chunks[0].sha256, v.groups[0].chunks[0].size + 1}};
  EXPECT_EQ(plan(delta_size), "invalid release: object has conflicting sizes");
}

TEST(ObjectPlan, ADeltaMustTargetOneLargeAuthenticatedFile) {
  const auto plan_with_file_of = [](std::uint64_t size, std::string delta_path, bool same_content) {
    const std::string content(size, 'n');
    ReleaseBuilder builder("https://cdn.example/objects/");
    builder.file("game.exe", "exe", true).file("big.pak", content).delta(delta_path, "old");
    // The index still parses: 64 nines are valid lowercase hex and differ from the source hash.
    // Only the match with the file's own hash fails.
    if (!same_content) {
      builder.edit_index([](RawIndex& i) { i.deltas[0].to_sha256 = std::string(64, '9'); });
    }
    return plan(verify(builder.build()));
  };
  const std::string refused = "invalid delta: target is not one large authenticated file";
  // The limit is exclusive: 8,388,608 bytes is refused and 8,388,609 passes.
  EXPECT_EQ(plan_with_file_of(8 * MiB, "big.pak", true), refused);
  EXPECT_EQ(plan_with_file_of(8 * MiB + 1, "big.pak", true), "ok");
  EXPECT_EQ(plan_with_file_of(8 * MiB + 1, "big.pak", false), refused);
  EXPECT_EQ(plan_with_file_of(8 * MiB + 1, "other.pak", true), refused);
}

// The index only names the executable, while the flag stands in a group table. A file without the
// flag and a name that no table lists give the same error.
TEST(ObjectPlan, TheExecutableMustBeAnExecutableFile) {
  ReleaseBuilder not_marked("https://cdn.example/objects/");
  not_marked.file("game.exe", "exe", false);
  EXPECT_EQ(plan(verify(not_marked.build())),
            "executable game.exe is not declared in a group with executable = true");
  ReleaseBuilder absent("https://cdn.example/objects/");
  absent.file("game.exe", "exe", true).executable("other.exe");
  EXPECT_EQ(plan(verify(absent.build())),
            "executable other.exe is not declared in a group with executable = true");
}

// Tables made by hand: counts too large for a real build to be quick.
Verified synthetic(std::size_t groups, std::size_t chunks_per_group, bool distinct_chunks) {
  // The file f0 is in the first table made below and is marked executable, so the executable check
  // passes and the counts decide the outcome.
  Verified v{VerifiedIndex{.format = 1,
                           .executable = "f0",
                           .objects_url = parse_url("https://cdn.example/objects/").value(),
                           .bytes = "index"},
             {}};
  for (std::size_t g = 0; g < groups; ++g) {
    VerifiedGroup group;
    group.format = 1;
    // validate_group_table would refuse such a table: its file covers no bytes, while every chunk
    // decodes to 10 bytes at offset 0. The "ok" results rest on plan_release_objects not repeating
    // the coverage checks.
    group.files = {ReleaseFile{"f" + std::to_string(g), 0, 0, std::string(64, 'f'), true}};
    for (std::size_t c = 0; c < chunks_per_group; ++c) {
      // Distinct names such as "2/17" hash to distinct objects. The shared name gives one object
      // with the same sizes in every table, so its listings never conflict.
      const std::string name = distinct_chunks ? std::to_string(g) + "/" + std::to_string(c) : "one";
      group.chunks.push_back({0, sha256_hex(name), 10, 10, std::string(64, 'd')});
    }
    group.bytes = "table " + std::to_string(g);
    group.decoded_sha256 = std::string(64, 'e');
    v.index.groups.push_back({sha256_hex(group.bytes), group.bytes.size(), 10, 0});
    v.groups.push_back(std::move(group));
  }
  return v;
}

TEST(ObjectPlan, ObjectAndReferenceCountsAreBounded) {
  // 7 tables, 7 * 584 chunks and the index: 4096 objects.
  EXPECT_EQ(plan(synthetic(7, 584, true)), "ok");
  // 7 tables, 7 * 585 chunks and the index make 4103 objects, over 4096, while the 4095 references
  // stay far below their own limit.
  EXPECT_EQ(plan(synthetic(7, 585, true)), "invalid release: object or chunk-reference limit exceeded");
  // One chunk listed 65,536 times counts once as an object.
  EXPECT_EQ(plan(synthetic(128, 512, false)), "ok");
  // 129 * 512 is 66,048 references. The objects are just 129 tables, one chunk and the index, so
  // only the reference limit can refuse this.
  EXPECT_EQ(plan(synthetic(129, 512, false)), "invalid release: object or chunk-reference limit exceeded");
}

// Each call starts from empty totals. The files outlive `limits`, which keeps views into their
// paths.
std::string limits_outcome(const std::vector<ReleaseFile>& files) {
  ManifestLimits limits;
  auto r = check_manifest_limits(limits, files);
  return r ? "ok" : r.error().text();
}

ReleaseFile sized(std::string path, std::uint64_t size = 0) {
  return ReleaseFile{std::move(path), 0, size, std::string(64, 'f'), false};
}

// The expected texts also fix the order of the look-ups: a file's own path comes before its
// folders. After a/B/c, the file A/b is reported as a collision at a/b, not for spelling the
// folder a as A.
TEST(ManifestLimits, PathsMustNotClashIgnoringCase) {
  const struct {
    std::vector<ReleaseFile> files;
    std::string expected;
  } cases[] = {
      {{sized("Data/a.bin"), sized("Data/b.bin"), sized("readme")}, "ok"},
      {{sized("Data/a.bin"), sized("data/b.bin")}, "duplicate file path (case-insensitive comparison): data"},
      {{sized("Readme"), sized("README")}, "duplicate file path (case-insensitive comparison): readme"},
      {{sized("data"), sized("data/x")}, "file/directory prefix collision at data"},
      {{sized("data/x"), sized("data")}, "file/directory prefix collision at data"},
      {{sized("a/B/c"), sized("a/b/d")}, "duplicate file path (case-insensitive comparison): a/b"},
      {{sized("a/B/c"), sized("A/b")}, "file/directory prefix collision at a/b"},
      // The folder's spelling is checked before the file it would clash with.
      {{sized("a/b"), sized("A/b/c")}, "duplicate file path (case-insensitive comparison): a"},
  };
  for (const auto& c : cases) EXPECT_EQ(limits_outcome(c.files), c.expected) << c.files[0].path;
}

TEST(ManifestLimits, CountAndTotalSizeAreBoundedAcrossGroups) {
  ManifestLimits limits;
  std::vector<ReleaseFile> group;
  for (int i = 0; i < 50'000; ++i) group.push_back(sized("f" + std::to_string(i)));
  ASSERT_TRUE(check_manifest_limits(limits, group));
  for (auto& f : group) f.path = "g" + f.path;
  ASSERT_TRUE(check_manifest_limits(limits, group));
  // The count runs on from the earlier calls, so a single file is refused here as number 100,001.
  auto r = check_manifest_limits(limits, std::vector{sized("last")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "release declares 100001 files, limit is 100000");

  EXPECT_EQ(limits_outcome({sized("a", max_release_bytes - 1), sized("b", 1)}), "ok");
  EXPECT_EQ(limits_outcome({sized("a", max_release_bytes), sized("b", 1)}),
            "release total size 1099511627777 exceeds limit 1099511627776");
  // Plain addition would wrap 5 + UINT64_MAX to 4 and pass, so the total must stop at the largest
  // value instead.
  EXPECT_EQ(limits_outcome({sized("a", 5), sized("b", UINT64_MAX)}),
            "release total size 18446744073709551615 exceeds limit 1099511627776");
}

// The paths of the flagged files, sorted.
std::set<std::string> flagged(const FileFlags& flags, std::span<const VerifiedGroup> groups) {
  std::set<std::string> paths;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::span<const char> group = flags.of_group(g);
    EXPECT_EQ(group.size(), groups[g].files.size());
    for (std::size_t f = 0; f < group.size(); ++f) {
      // Both ways of reading a flag, by group span and by index pair, must agree.
      EXPECT_EQ(group[f] != 0, flags.test(g, f));
      if (group[f]) paths.insert(groups[g].files[f].path);
    }
  }
  return paths;
}

TEST(FileLists, UnchangedFilesAreFlaggedInBothReleases) {
  const Verified old_release = verify(two_groups().build());
  struct Case {
    const char* name;
    ReleaseBuilder next;
    bool shares_a_table;
  };
  // All three files go into one table, which matches no installed table, so a/game.exe can only be
  // found unchanged by its path.
  ReleaseBuilder merged("https://cdn.example/objects/");
  merged.file("a/game.exe", "shared bytes", true).file("b/copy.bin", "changed").file("c/new.bin", "n");
  ReleaseBuilder same_first_table("https://cdn.example/objects/");
  // Here a/game.exe has a table to itself again, with the same bytes as the installed one, so the
  // whole group matches by reference. The contents of b/copy.bin are the same too, but its
  // executable flag differs, so it must be written again.
  same_first_table.files_per_group(1)
      .file("a/game.exe", "shared bytes", true)
      .file("b/copy.bin", "shared bytes", true)
      .file("c/new.bin", "n");
  std::vector<Case> cases;
  cases.push_back({"one new table: each file compared", merged, false});
  cases.push_back({"a table listed again; an executable flag changed", same_first_table, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Verified new_release = verify(c.next.build());
    EXPECT_EQ(std::ranges::any_of(new_release.index.groups,
                                  [&](const GroupRef& ref) {
                                    return std::ranges::find(old_release.index.groups, ref) !=
                                           old_release.index.groups.end();
                                  }),
              c.shares_a_table);
    const UnchangedFiles unchanged = unchanged_release_files(new_release.index.groups, new_release.groups,
                                                             old_release.index.groups, old_release.groups);
    EXPECT_EQ(flagged(unchanged.release, new_release.groups), std::set<std::string>{"a/game.exe"});
    EXPECT_EQ(flagged(unchanged.installed, old_release.groups), std::set<std::string>{"a/game.exe"});

    // The list follows index order, which is hash order for tables. In the second case the two
    // files sit in different tables, so new contents for this test can swap them.
    const auto written = files_not_flagged(new_release.groups, unchanged.release);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].path, "b/copy.bin");
    EXPECT_EQ(written[1].path, "c/new.bin");
    EXPECT_EQ(paths_not_flagged(old_release.groups, unchanged.installed),
              std::vector<std::string_view>{"b/copy.bin"});
  }
  // Flags made without groups hold no start positions, so the bounds check answers false before
  // any flag is read.
  EXPECT_FALSE(FileFlags().test(0, 0));
}

// Only the case of one letter differs in the second look-up; the clash check on paths ignores
// case, this look-up does not.
TEST(FileLists, PathEqualsComparesExactly) {
  ReleaseBuilder next("https://cdn.example/objects/");
  next.file("a/game.exe", "game", true).file("c/new.bin", "n");
  const Verified release = verify(next.build());
  ASSERT_NE(path_equals(release.groups, "c/new.bin"), nullptr);
  EXPECT_EQ(path_equals(release.groups, "C/new.bin"), nullptr);
}

}  // namespace
}  // namespace tavrin::core::install
