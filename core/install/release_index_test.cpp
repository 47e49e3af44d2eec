/*
 * Exercises the index and group table checks by building a small release, changing one thing in it
 * and comparing the outcome text. The changes enter at three depths: the structs, their JSON text,
 * or the encoded frame, so a case can reach the size, frame, JSON or field rules. Index cases go
 * through parse_release_index; table cases pass a table with the reference from the same build.
 * The two big rule tables match the start of a refusal, the other tests the whole text, so a
 * reworded message fails here.
 */
#include "core/install/release_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "core/base/sha256.h"
#include "core/install/release_key.h"
#include "core/install/release_paths.h"
#include "testing/https_server.h"
#include "testing/release_builder.h"

namespace tavrin::core::install {
namespace {

using testing::BuiltRelease;
using testing::ReleaseBuilder;
using testing::zstd_frame;

// Unsigned 64-bit like the size fields, so limits are computed in their type: 1024 * MiB + 1 is
// 1073741825, one byte over 1 GiB.
constexpr std::uint64_t MiB = 1024 * 1024;

// 64 hex digits that sort as the numbers do.
std::string fmt_hex(int n) {
  // Room for 64 digits and the terminating NUL.
  char text[65];
  // Zero padding to a fixed width makes text order equal number order, as '9' sorts before 'a': 9
  // ends in "09", 10 in "0a". Groups and files built in a loop therefore meet the ascending order
  // rules.
  std::snprintf(text, sizeof text, "%064x", n);
  return text;
}

// The files hold 3, 4 and 2 bytes, 9 in all, and fit one group by default. The cases lean on this
// layout: files[1] starts at offset 3, and only the first file has "executable":true.
ReleaseBuilder small_release() {
  ReleaseBuilder builder("https://cdn.example/objects/");
  builder.file("bin/game.exe", "exe", true).file("data/a.pak", "aaaa").file("data/b.pak", "bb");
  return builder;
}

// Folds success and refusal into one string, so a table of cases can hold "ok" beside the error
// texts and compare them the same way.
template <typename T>
std::string outcome(const std::expected<T, ManifestError>& result) {
  return result ? "ok" : result.error().text();
}

// Parses without a root, so an edited index meets its own rules and no root has to be made to
// match it.
std::string index_outcome(const ReleaseBuilder& builder) {
  return outcome(parse_release_index(builder.build().index_bytes));
}

// Table and reference come from the same build, so an edited table still agrees with its size and
// hash, and the check gets as far as the rule under test. An index past the last group throws from
// at().
std::string table_outcome(const BuiltRelease& release, std::size_t i = 0) {
  return outcome(validate_group_table(release.table_bytes.at(i), release.index.groups.at(i)));
}

// Replaces the first `from` in a JSON text.
std::function<void(std::string&)> replacing(std::string from, std::string to) {
  // Captures copies, because the builder runs the edit after replacing() has returned.
  return [from, to](std::string& text) {
    const std::size_t at = text.find(from);
    // A pattern that is absent fails the test here, so a case cannot run on unedited JSON
    // unnoticed. EXPECT_NE does not stop the function, hence the guard below: replace() at npos
    // would throw std::out_of_range.
    EXPECT_NE(at, std::string::npos) << from << " not in " << text;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
}

// A well-formed reference with no table behind it, which is enough for the index checks since they
// are given the index bytes alone. The fill must be a lowercase hex digit, or the hash rule
// refuses first.
GroupRef fake_group(char fill, std::uint64_t decoded_size = 100, std::uint64_t payload_size = 0) {
  return {std::string(64, fill), 50, decoded_size, payload_size};
}

// Object hash and size are the same for each record, so two records differ only in path, source
// and target. Passing the same digit for both hashes makes an unchanged file.
DeltaRef fake_delta(std::string path, char from, char to) {
  return {std::move(path), std::string(64, from), std::string(64, to), std::string(64, 'e'), 10};
}

TEST(ReleaseIndex, AVerifiedIndexKeepsItsBytesAndSumsThePayload) {
  // At two files a group, three files need more than one group, so the payload size has to be
  // added up across groups: 3 + 4 + 2 = 9.
  const BuiltRelease release = small_release().files_per_group(2).build();
  // Only the index reference of the root is filled in: hash, URL and size. The URL ends in "x",
  // not in the index hash, and the index is still accepted.
  auto index = verify_release_index(
      VerifiedRoot{.index = {sha256_hex(release.index_bytes),
                             parse_url("https://cdn.example/objects/x").value(), release.index_bytes.size()}},
      release.index_bytes);
  // ASSERT rather than EXPECT, because the lines below dereference the result.
  ASSERT_TRUE(index) << index.error().debug();
  EXPECT_EQ(index->bytes, release.index_bytes);
  EXPECT_EQ(index->executable, "bin/game.exe");
  EXPECT_EQ(index->objects_url.serialize(), "https://cdn.example/objects/");
  EXPECT_EQ(index->groups, release.index.groups);
  EXPECT_EQ(index->payload_size, 9u);
}

// Breaks the hash and the size one at a time, so that neither check can cover for the other. Both
// give the same text.
TEST(ReleaseIndex, IsBoundToTheRootBySizeAndHash) {
  const BuiltRelease release = small_release().build();
  const auto root_for = [](std::string sha, std::uint64_t size) {
    return VerifiedRoot{.index = {std::move(sha), parse_url("https://cdn.example/objects/x").value(), size}};
  };
  std::string changed = release.index_bytes;
  // Flipping one bit keeps the length, so only the hash can give the change away.
  changed[changed.size() / 2] ^= 0x01;
  const std::string sha = sha256_hex(release.index_bytes);
  EXPECT_EQ(outcome(verify_release_index(root_for(sha, changed.size()), changed)),
            "index does not match its declared size or SHA-256");
  // The bytes and the hash are right here; the declared size alone is one too large.
  EXPECT_EQ(outcome(verify_release_index(root_for(sha, release.index_bytes.size() + 1), release.index_bytes)),
            "index does not match its declared size or SHA-256");
}

// Each case bends a release that is otherwise valid. Where a case breaks several rules, the
// expected text also fixes which check comes first: the oversized run of 'x' is no zstd frame
// either, yet it must be refused for its size, before any decoding.
TEST(ReleaseIndex, EachRuleRefusesWithItsReason) {
  // Edits the struct before it is written as JSON, for values that are well-formed but out of
  // range or out of order.
  const auto with_index = [](std::function<void(RawIndex&)> edit) {
    ReleaseBuilder builder = small_release();
    builder.edit_index(std::move(edit));
    return builder;
  };
  // Replaces the whole encoding step, for frames that are too large, carry trailing data or hold
  // something other than the index.
  const auto with_encoder = [](std::function<std::string(std::string_view)> encode) {
    ReleaseBuilder builder = small_release();
    builder.index_encoder(std::move(encode));
    return builder;
  };
  // Edits the JSON text, for shapes RawIndex cannot express: an unknown key, a missing one, or an
  // array where an object belongs.
  const auto with_json = [](std::function<void(std::string&)> edit) {
    ReleaseBuilder builder = small_release();
    builder.edit_index_json(std::move(edit));
    return builder;
  };
  // 65 groups of 1 MiB decoded make 65 MiB, over the 64 MiB total, while each stays within its own
  // 1 MiB limit. The ascending hashes keep the order rule satisfied, so only the sum is wrong.
  std::vector<GroupRef> too_much_metadata;
  for (int i = 0; i < 65; ++i) {
    too_much_metadata.push_back({fmt_hex(i), 50, MiB, 0});
  }
  const struct {
    std::string name;
    ReleaseBuilder builder;
    std::string expected;
  } cases[] = {
      {"stored size", with_encoder([](std::string_view) { return std::string(MiB + 1, 'x'); }),
       "invalid index: encoded size exceeds limit"},
      {"decoded size", with_encoder([](std::string_view json) {
         // Spaces after the document are legal JSON and compress to very little, so the stored
         // size stays small and only the decoded size passes 1 MiB.
         return zstd_frame(std::string(json) + std::string(MiB, ' '));
       }),
       "index frame is invalid: decoded data exceeds its limit"},
      {"trailing frame data",
       with_encoder([](std::string_view json) { return zstd_frame(json, {.trailing = "!"}); }),
       "index frame is invalid: data follows the zstd frame"},
      {"not JSON", with_encoder([](std::string_view) { return zstd_frame("{"); }), "invalid index JSON: "},
      {"not an object", with_encoder([](std::string_view) { return zstd_frame("[]"); }),
       "invalid index JSON: not an object"},
      {"group as array", with_json(replacing("\"groups\":[{", "\"groups\":[[1],{")),
       "invalid index JSON: groups holds a non-object"},
      {"delta as array", with_json(replacing("\"deltas\":[]", "\"deltas\":[[]]")),
       "invalid index JSON: deltas holds a non-object"},
      {"extra key in a group", with_json(replacing("\"payload_size\":", "\"x\":1,\"payload_size\":")),
       "invalid index JSON: unknown field `x`"},
      {"missing deltas", with_json(replacing(",\"deltas\":[]", "")),
       "invalid index JSON: missing field `deltas`"},
      {"format", with_index([](RawIndex& i) { i.format = 2; }), "invalid index: format must be 1"},
      {"executable path", with_index([](RawIndex& i) { i.executable = "../x"; }),
       "invalid file path ../x: dot component"},
      {"objects over http", with_index([](RawIndex& i) { i.objects_url = "http://cdn.example/objects/"; }),
       "invalid release URL http://cdn.example/objects/: scheme must be https"},
      {"objects without slash",
       with_index([](RawIndex& i) { i.objects_url = "https://cdn.example/objects"; }),
       "invalid index: objects_url must end in /objects/"},
      {"no groups", with_index([](RawIndex& i) { i.groups.clear(); }),
       "invalid index: group count out of range"},
      {"4097 groups", with_index([](RawIndex& i) { i.groups.assign(4097, fake_group('a')); }),
       "invalid index: group count out of range"},
      {"group hash", with_index([](RawIndex& i) { i.groups[0].sha256 = std::string(64, 'A'); }),
       "invalid group sha256: expected 64 lowercase hex characters"},
      {"group size 0", with_index([](RawIndex& i) { i.groups[0].size = 0; }),
       "invalid group size: integer out of range"},
      {"group size", with_index([](RawIndex& i) { i.groups[0].size = MiB + 1; }),
       "invalid group size: integer out of range"},
      {"group decoded size", with_index([](RawIndex& i) { i.groups[0].decoded_size = 0; }),
       "invalid group decoded_size: integer out of range"},
      {"group payload of 1 GiB", with_index([](RawIndex& i) { i.groups[0].payload_size = 1024 * MiB; }),
       "ok"},
      {"group payload", with_index([](RawIndex& i) { i.groups[0].payload_size = 1024 * MiB + 1; }),
       "invalid group payload_size: integer out of range"},
      {"metadata total", with_index([&](RawIndex& i) { i.groups = too_much_metadata; }),
       "invalid index: aggregate payload or metadata exceeds limit"},
      {"payload total", with_index([](RawIndex& i) {
         i.groups.clear();
         // 1025 groups of 1 GiB exceed 1 TiB by one group, each being exactly at its own limit.
         // Their tables add up to just 102,500 decoded bytes, so the payload total is what refuses
         // them.
         for (int n = 0; n < 1025; ++n) i.groups.push_back({fmt_hex(n), 50, 100, 1024 * MiB});
       }),
       "invalid index: aggregate payload or metadata exceeds limit"},
      {"repeated group", with_index([](RawIndex& i) {
         // Equal neighbours must be refused too: the order is strictly ascending, which is how
         // uniqueness is enforced.
         i.groups = {fake_group('a'), fake_group('a')};
       }),
       "invalid index: groups must be unique and sorted by ascending hash"},
      {"descending groups", with_index([](RawIndex& i) {
         i.groups = {fake_group('b'), fake_group('a')};
       }),
       "invalid index: groups must be unique and sorted by ascending hash"},
      {"a group without payload", with_index([](RawIndex& i) { i.groups = {fake_group('a', 100, 0)}; }),
       "ok"},
  };
  for (const auto& c : cases) {
    const std::string got = index_outcome(c.builder);
    // Matched by prefix, since some refusals continue with the JSON parser's own words; the "not
    // JSON" case gives only the part before them.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
  }
}

// A record is identified by path and source hash together. One path may be reached from two
// sources, but the same path and source with two different targets is a duplicate. The 4097
// records are all equal, so their expected text also shows that the count is checked before
// duplicates. The largest size is 1 GiB + 8 MiB, 1082130432 bytes; one more is refused.
TEST(ReleaseIndex, DeltaRecords) {
  const struct {
    std::string name;
    std::vector<DeltaRef> deltas;
    std::string expected;
  } cases[] = {
      {"none", {}, "ok"},
      {"one path from two sources", {fake_delta("a", '1', '2'), fake_delta("a", '3', '2')}, "ok"},
      {"unchanged", {fake_delta("a", '1', '1')}, "invalid delta: unchanged or duplicate source file"},
      {"duplicate source",
       {fake_delta("a", '1', '2'), fake_delta("a", '1', '3')},
       "invalid delta: unchanged or duplicate source file"},
      {"4097 records", std::vector<DeltaRef>(4097, fake_delta("a", '1', '2')),
       "invalid deltas: too many records"},
      {"path", {fake_delta("a:b", '1', '2')}, "invalid file path a:b: colon (drive letter or NTFS stream)"},
      {"source hash",
       {fake_delta("a", 'A', '2')},
       "invalid delta sha256: expected 64 lowercase hex characters"},
      {"object hash",
       {DeltaRef{"a", std::string(64, '1'), std::string(64, '2'), "e", 10}},
       "invalid delta sha256: expected 64 lowercase hex characters"},
      {"size 0",
       {DeltaRef{"a", std::string(64, '1'), std::string(64, '2'), std::string(64, 'e'), 0}},
       "invalid delta size: integer out of range"},
      {"largest size",
       {DeltaRef{"a", std::string(64, '1'), std::string(64, '2'), std::string(64, 'e'), max_delta_bytes}},
       "ok"},
      {"size",
       {DeltaRef{"a", std::string(64, '1'), std::string(64, '2'), std::string(64, 'e'), max_delta_bytes + 1}},
       "invalid delta size: integer out of range"},
  };
  for (const auto& c : cases) {
    const auto r = check_delta_records(c.deltas);
    EXPECT_EQ(r ? "ok" : r.error().text(), c.expected) << c.name;
  }
  // The index runs the same checks.
  ReleaseBuilder builder = small_release();
  // One bad record is enough to show that parse_release_index runs the check and passes its
  // refusal on unchanged.
  builder.edit_index([](RawIndex& i) { i.deltas = {fake_delta("a", '1', '1')}; });
  EXPECT_EQ(index_outcome(builder), "invalid delta: unchanged or duplicate source file");
}

TEST(ReleaseIndex, PathsSortByComponents) {
  // A plain string comparison gives the opposite answer, as '-' (0x2D) is below '/' (0x2F). By
  // components, "a" is compared with "a-b" and is the shorter.
  EXPECT_TRUE(compare_release_paths("a/b", "a-b") < 0);
  EXPECT_TRUE(compare_release_paths("a", "a/b") < 0);
  // Bytes decide, with no case folding: 'B' is 0x42 and 'a' is 0x61.
  EXPECT_TRUE(compare_release_paths("B", "a") < 0);
  EXPECT_TRUE(compare_release_paths("a/b", "ab") < 0);
  EXPECT_TRUE(compare_release_paths("a/b", "a/b") == 0);
  // The first differing component settles it; the number of components counts only when one list
  // is the start of the other.
  EXPECT_TRUE(compare_release_paths("b", "a/z") > 0);
}

TEST(GroupTable, AValidTableKeepsItsBytes) {
  const BuiltRelease release = small_release().build();
  auto group = validate_group_table(release.table_bytes[0], release.index.groups[0]);
  ASSERT_TRUE(group) << group.error().debug();
  EXPECT_EQ(group->bytes, release.table_bytes[0]);
  // The cast selects the RawGroup part, whose defaulted == also goes through the files and chunks.
  // The stored bytes and the decoded hash are outside this comparison.
  EXPECT_EQ(static_cast<const RawGroup&>(*group), release.groups[0]);
  EXPECT_EQ(group->files.size(), 3u);
}

TEST(GroupTable, IsBoundToItsReference) {
  const BuiltRelease release = small_release().build();
  const GroupRef& ref = release.index.groups[0];
  std::string changed = release.table_bytes[0];
  // The length stays the same, so the refusal must come from the hash.
  changed.back() ^= 0x01;
  // The expected texts follow the order of the checks. A wrong stored size or a decoded size over
  // 1 MiB is refused with the binding, before decoding. A decoded size off by one shows only once
  // the frame is decoded, and a wrong payload size only once the JSON is read and its own
  // payload_size can be compared.
  const struct {
    std::string name;
    std::string bytes;
    GroupRef ref;
    std::string expected;
  } cases[] = {
      {"one byte changed", changed, ref, "group does not match its declared size or SHA-256"},
      {"size differs", release.table_bytes[0],
       GroupRef{ref.sha256, ref.size + 1, ref.decoded_size, ref.payload_size},
       "group does not match its declared size or SHA-256"},
      {"decoded size over 1 MiB", release.table_bytes[0],
       GroupRef{ref.sha256, ref.size, MiB + 1, ref.payload_size},
       "group does not match its declared size or SHA-256"},
      {"decoded size differs", release.table_bytes[0],
       GroupRef{ref.sha256, ref.size, ref.decoded_size + 1, ref.payload_size},
       "invalid group: decoded size differs"},
      {"payload differs", release.table_bytes[0],
       GroupRef{ref.sha256, ref.size, ref.decoded_size, ref.payload_size + 1},
       "invalid group: format or payload_size differs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(validate_group_table(c.bytes, c.ref)), c.expected) << c.name;
  }
}

TEST(GroupTable, EachRuleRefusesWithItsReason) {
  // Unlike the index helpers these return the finished build, because validating a table takes
  // both its bytes and the reference made for them.
  const auto with_groups = [](std::function<void(std::vector<RawGroup>&)> edit) {
    ReleaseBuilder builder = small_release();
    builder.edit_groups(std::move(edit));
    return builder.build();
  };
  const auto with_encoder = [](std::function<std::string(std::string_view)> encode) {
    ReleaseBuilder builder = small_release();
    builder.table_encoder(std::move(encode));
    return builder.build();
  };
  const auto with_json = [](std::function<void(std::string&)> edit) {
    ReleaseBuilder builder = small_release();
    builder.edit_table_json(std::move(edit));
    return builder.build();
  };
  // Both hashes are well-formed, so a case stands or falls by its offset and sizes. The stored
  // size need not relate to the decoded one: 10 bytes for 2 MiB passes, as no chunk object is
  // opened here. The largest allowed is 2 MiB + 16 KiB, 2113536.
  const auto chunk = [](std::uint64_t offset, std::uint64_t size, std::uint64_t decoded) {
    return ChunkRef{offset, std::string(64, 'c'), size, decoded, std::string(64, 'd')};
  };
  // One 5 MiB file whose chunks the cases replace.
  const auto five_mib = [&](std::vector<ChunkRef> chunks) {
    return with_groups([chunks](std::vector<RawGroup>& g) {
      // The single file covers the payload from 0 to 5 MiB, so the file rules hold and the chunks
      // decide. Sizes 2, 1, 2 add up to 5 but fail because a chunk before the last is short; 2, 2
      // stops at 4 MiB; a second chunk at 2 MiB + 1 leaves a gap.
      g[0].files = {ReleaseFile{"big.bin", 0, 5 * MiB, std::string(64, 'f'), true}};
      g[0].payload_size = 5 * MiB;
      g[0].chunks = chunks;
    });
  };
  const auto file = [](std::string path, std::uint64_t offset, std::uint64_t size) {
    return ReleaseFile{std::move(path), offset, size, std::string(64, 'f'), false};
  };
  // Frame errors of a table also begin with "index frame is invalid", while JSON and rule errors
  // say "group". In "overlapping files" the second file moves from offset 3 to 2, into the last
  // byte of the first.
  const struct {
    std::string name;
    BuiltRelease release;
    std::string expected;
  } cases[] = {
      {"dictionary",
       with_encoder([](std::string_view json) { return zstd_frame(json, {.dictionary_id = 3}); }),
       "index frame is invalid: zstd: dictionary is forbidden"},
      {"files as arrays", with_json(replacing("\"files\":[{", "\"files\":[[],{")),
       "invalid group JSON: files holds a non-object"},
      {"chunks as arrays", with_json(replacing("\"chunks\":[{", "\"chunks\":[7,{")),
       "invalid group JSON: chunks holds a non-object"},
      {"extra key in a file", with_json(replacing("\"executable\":true", "\"executable\":true,\"mode\":1")),
       "invalid group JSON: unknown field `mode`"},
      {"repeated key in a file",
       with_json(replacing("\"executable\":true", "\"executable\":true,\"executable\":true")),
       "invalid group JSON: duplicate field `executable`"},
      {"repeated key of the table", with_json(replacing("\"format\":1", "\"format\":1,\"format\":1")),
       "invalid group JSON: duplicate field `format`"},
      {"format", with_groups([](std::vector<RawGroup>& g) { g[0].format = 3; }),
       "invalid group: format or payload_size differs"},
      {"no files", with_groups([](std::vector<RawGroup>& g) { g[0].files.clear(); }),
       "invalid group: file or chunk count out of range"},
      {"513 files", with_groups([&](std::vector<RawGroup>& g) {
         g[0].files.clear();
         // The names ascend and each file is well-formed. The payload size is left as it was, so
         // coverage would fail as well; the expected text shows that the count is checked earlier.
         for (int i = 0; i < 513; ++i) g[0].files.push_back(file(fmt_hex(i), 0, 0));
       }),
       "invalid group: file or chunk count out of range"},
      {"513 chunks", with_groups([&](std::vector<RawGroup>& g) { g[0].chunks.assign(513, chunk(0, 10, 9)); }),
       "invalid group: file or chunk count out of range"},
      {"file path", with_groups([](std::vector<RawGroup>& g) { g[0].files[0].path = "a/"; }),
       "invalid file path a/: empty path component"},
      {"file hash", with_groups([](std::vector<RawGroup>& g) { g[0].files[0].sha256 = "00"; }),
       "invalid file sha256: expected 64 lowercase hex characters"},
      {"file size", with_groups([](std::vector<RawGroup>& g) { g[0].files[0].size = 1024 * MiB + 1; }),
       "invalid file size: integer out of range"},
      {"overlapping files", with_groups([](std::vector<RawGroup>& g) { g[0].files[1].offset -= 1; }),
       "invalid group: files do not exactly cover payload"},
      {"files short of the payload", with_groups([](std::vector<RawGroup>& g) { g[0].files.pop_back(); }),
       "invalid group: file coverage or path order differs"},
      {"files out of order", with_groups([&](std::vector<RawGroup>& g) {
         // Empty files at offset 0 cover an empty payload exactly, which needs payload_size 0 and
         // no chunks. With coverage satisfied, the order of the names is the only thing wrong.
         g[0].files = {file("b", 0, 0), file("a", 0, 0)};
         g[0].payload_size = 0;
         g[0].chunks.clear();
       }),
       "invalid group: file coverage or path order differs"},
      {"repeated file", with_groups([&](std::vector<RawGroup>& g) {
         // A path equal to the one before it is refused by the order rule, so no path can occur
         // twice in a table.
         g[0].files = {file("a", 0, 0), file("a", 0, 0)};
         g[0].payload_size = 0;
         g[0].chunks.clear();
       }),
       "invalid group: file coverage or path order differs"},
      {"component order", with_groups([&](std::vector<RawGroup>& g) {
         // Accepted because "a" sorts before "a-b" as a component. A check by plain bytes would
         // refuse this list.
         g[0].files = {file("a/b", 0, 0), file("a-b", 0, 0)};
         g[0].payload_size = 0;
         g[0].chunks.clear();
       }),
       "ok"},
      {"2, 2 and 1 MiB chunks",
       five_mib({chunk(0, 10, 2 * MiB), chunk(2 * MiB, 10, 2 * MiB), chunk(4 * MiB, 10, MiB)}), "ok"},
      {"2, 1 and 2 MiB chunks",
       five_mib({chunk(0, 10, 2 * MiB), chunk(2 * MiB, 10, MiB), chunk(3 * MiB, 10, 2 * MiB)}),
       "invalid group: non-final chunk must be 2 MiB"},
      {"chunks ending early", five_mib({chunk(0, 10, 2 * MiB), chunk(2 * MiB, 10, 2 * MiB)}),
       "invalid group: chunk coverage differs"},
      {"no chunks", five_mib({}), "invalid group: chunk coverage differs"},
      {"chunk offset", five_mib({chunk(0, 10, 2 * MiB), chunk(2 * MiB + 1, 10, 2 * MiB)}),
       "invalid group: chunks do not exactly cover payload"},
      {"chunk hash", five_mib({ChunkRef{0, "x", 10, 2 * MiB, std::string(64, 'd')}}),
       "invalid chunk sha256: expected 64 lowercase hex characters"},
      {"chunk decoded hash", five_mib({ChunkRef{0, std::string(64, 'c'), 10, 2 * MiB, "x"}}),
       "invalid chunk decoded_sha256: expected 64 lowercase hex characters"},
      {"largest chunk",
       five_mib({chunk(0, 2'113'536, 2 * MiB), chunk(2 * MiB, 10, 2 * MiB), chunk(4 * MiB, 10, MiB)}), "ok"},
      {"chunk size", five_mib({chunk(0, 2'113'537, 2 * MiB)}), "invalid chunk size: integer out of range"},
      {"chunk size 0", five_mib({chunk(0, 0, 2 * MiB)}), "invalid chunk size: integer out of range"},
      {"chunk decoded size", five_mib({chunk(0, 10, 2 * MiB + 1)}),
       "invalid chunk decoded_size: integer out of range"},
      {"empty payload", with_groups([&](std::vector<RawGroup>& g) {
         // A payload of 0 bytes needs no chunk at all, though the table must still list at least
         // one file.
         g[0].files = {file("a", 0, 0), file("b", 0, 0)};
         g[0].payload_size = 0;
         g[0].chunks.clear();
       }),
       "ok"},
  };
  for (const auto& c : cases) {
    // Looks at group 0 alone, the only one small_release() makes by default.
    const std::string got = table_outcome(c.release);
    EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
  }
}

// Here the builder cuts the chunks itself instead of taking them from the test, so its split and
// the validator's rule have to agree: 5 MiB becomes 2 + 2 + 1, starting at 0, 2 and 4 MiB.
TEST(GroupTable, ARealFiveMebibyteGroupHasChunksOfTwoTwoAndOne) {
  const BuiltRelease release = ReleaseBuilder("https://cdn.example/objects/")
                                   .file("big.bin", testing::pattern_bytes(5 * MiB), true)
                                   .build();
  auto group = validate_group_table(release.table_bytes[0], release.index.groups[0]);
  ASSERT_TRUE(group) << group.error().debug();
  // Must stop the test on a wrong count, since chunks[2] is read next.
  ASSERT_EQ(group->chunks.size(), 3u);
  EXPECT_EQ(group->chunks[2].decoded_size, MiB);
  EXPECT_EQ(group->chunks[1].offset, 2 * MiB);
}

}  // namespace
}  // namespace tavrin::core::install
