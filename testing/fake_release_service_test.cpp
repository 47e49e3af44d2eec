/*
 * Drives the fake release service through libcurl and checks its replies with the parsing and
 * verifying functions of core/install. One test walks a release from key document to chunk
 * contents, one plays a fault script request by request, and one swaps roots, texts and the key
 * document. The first two compare the request counters with the exact number of fetches made, so
 * adding or removing a fetch there changes the expected counts.
 */
#include "testing/fake_release_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/zstd_frame.h"
#include "core/install/release_index.h"
#include "core/install/release_key.h"
#include "core/install/signed_root.h"
#include "testing/curl_fetch_test.h"

namespace tavrin::testing {
namespace {

// The service's replies as libcurl sees them, trusting its authority only.
using Got = Fetched;

Got get(const FakeReleaseService& service, const std::string& url, std::vector<std::string> headers = {}) {
  return fetch(url, {.ca_file = service.ca_file(), .headers = std::move(headers)});
}

// The builder needs the service's objects address because the signed root carries the full URL of
// its index, which the test below fetches as it stands.
BuiltRelease small_release(const FakeReleaseService& service, std::uint64_t sequence = 1) {
  return ReleaseBuilder(service.objects_url())
      .file("game.exe", pattern_bytes(3 * 1024 * 1024), true)
      .file("data/a.pak", "aaaa")
      .sequence(sequence)
      .build();
}

TEST(FakeReleaseService, ServesAReleaseThatPassesEveryCheck) {
  FakeReleaseService service;
  // Nothing is published yet, so the product has no root. This fetch is also the first of the
  // three counted below.
  EXPECT_EQ(get(service, service.manifest_url()).status, 404);
  const BuiltRelease release = small_release(service);
  service.publish(release);

  const Got key = get(service, service.key_document_url());
  ASSERT_EQ(key.status, 200);
  const auto document = core::install::parse_key_document(key.body).value();
  const auto public_key = core::install::key_from_document(document).value();

  const Got root = get(service, service.manifest_url());
  ASSERT_EQ(root.status, 200);
  EXPECT_EQ(root.header("etag"), release.etag);
  auto verified = core::install::parse_signed_root(
      root.body, root.header("x-tavrin-signature").value_or(""), public_key,
      core::install::root_expectation(core::Product::Game, core::install::windows_target, 0));
  ASSERT_TRUE(verified) << verified.error().debug();

  // Each step relies on the one before: the verified root names the index, the index lists the
  // group tables, and each table lists its chunks.
  const Got index_bytes = get(service, verified->index.url.serialize());
  auto index = core::install::verify_release_index(*verified, index_bytes.body);
  ASSERT_TRUE(index) << index.error().debug();
  std::string payload;
  for (const auto& ref : index->groups) {
    const Got table = get(service, service.objects_url() + ref.sha256);
    auto group = core::install::validate_group_table(table.body, ref);
    ASSERT_TRUE(group) << group.error().debug();
    for (const auto& chunk : group->chunks) {
      const Got stored = get(service, service.objects_url() + chunk.sha256);
      payload += core::patch::decode_zstd_limited(stored.body, core::install::chunk_bytes).value();
    }
  }
  // Chunks are decoded and joined in the listed order, so this holds only if the tables list them
  // in file order with no gap or overlap.
  EXPECT_EQ(payload, release.files[0].content + release.files[1].content);

  EXPECT_EQ(get(service, service.manifest_url(), {"If-None-Match: " + release.etag}).status, 304);
  // The 404, the 200 and the 304 make three; each reaches the server, whatever its status.
  EXPECT_EQ(service.root_requests(), 3u);
  EXPECT_EQ(service.key_requests(), 1u);
  EXPECT_EQ(service.object_requests(verified->index.sha256), 1u);
}

TEST(FakeReleaseService, ObjectsTakeTheirFaultScriptsInOrder) {
  FakeReleaseService service;
  const BuiltRelease release = small_release(service);
  service.publish(release);
  const std::string sha = release.root.index.sha256;
  const std::string& bytes = release.index_bytes;
  // Five faults for six fetches: the last fetch below finds the script empty and gets the normal
  // answer.
  service.script_object(sha,
                        {ObjectFault::unavailable(std::chrono::seconds(7)), ObjectFault::not_found(),
                         ObjectFault::cut_after(5), ObjectFault::corrupt(), ObjectFault::ignore_ranges()});
  const std::string url = service.objects_url() + sha;

  const Got busy = get(service, url);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.header("retry-after"), "7");
  EXPECT_EQ(get(service, url).status, 404);
  const Got cut = get(service, url);
  EXPECT_NE(cut.code, CURLE_OK);
  EXPECT_EQ(cut.body, bytes.substr(0, 5));
  const Got corrupt = get(service, url);
  EXPECT_EQ(corrupt.body.size(), bytes.size());
  EXPECT_NE(corrupt.body, bytes);
  // The same header is sent twice: under ignore_ranges it yields 200 and the whole body, and once
  // the script is empty 206 from byte 3 on.
  const Got whole = get(service, url, {"Range: bytes=3-"});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, bytes);
  const Got ranged = get(service, url, {"Range: bytes=3-"});
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.body, bytes.substr(3));
  EXPECT_EQ(service.object_requests(sha), 6u);
  EXPECT_EQ(service.all_object_requests(), 6u);
}

TEST(FakeReleaseService, RootsSwitchWhileObjectsStay) {
  FakeReleaseService service;
  const BuiltRelease first = small_release(service, 1);
  const BuiltRelease second =
      ReleaseBuilder(service.objects_url()).file("game.exe", "v2", true).sequence(2).build();
  service.publish(first);
  service.publish(second);
  EXPECT_EQ(get(service, service.manifest_url()).body, second.root_body);
  // The current root no longer names the first index, yet it must stay fetchable, as for a client
  // still working from the older root.
  EXPECT_EQ(get(service, service.objects_url() + first.root.index.sha256).status, 200);

  service.serve_root(first.root_body, first.signature);
  const Got older = get(service, service.manifest_url());
  EXPECT_EQ(older.body, first.root_body);
  EXPECT_EQ(older.header("x-tavrin-signature"), first.signature);

  service.serve_root_reply(Reply::with_status(500));
  EXPECT_EQ(get(service, service.manifest_url()).status, 500);
  // Replies are kept per product, so the scripted 500 for the game leaves the launcher, for which
  // nothing was published, at 404.
  EXPECT_EQ(get(service, service.manifest_url(core::Product::Launcher)).status, 404);

  service.serve_notes("1.0.0", "# Notes");
  service.serve_server_list("[]");
  EXPECT_EQ(get(service, service.server().url("/game/releases/1.0.0/notes.md")).body, "# Notes");
  EXPECT_EQ(get(service, service.servers_url()).body, "[]");
  service.remove_key_document();
  EXPECT_EQ(get(service, service.key_document_url()).status, 404);
}

}  // namespace
}  // namespace tavrin::testing
