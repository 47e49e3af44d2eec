/*
 * Runs the root fetch against a fake service with its state files in a temporary folder, and
 * checks the result, the requests sent and the files left behind. A test publishes a built
 * release, calls the fixture's fetch, then publishes again for the next step. What one call writes
 * is the state the next one starts from, so the order of calls within a test matters. Refusals are
 * compared by their message text, and often by a snapshot of the data folder taken before the
 * call. The last two tests need no service: they cover the address of the key document and the
 * check of an installed root.
 */
#include "core/patch/root_fetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "core/patch/release_key_fetch.h"
#include "testing/fake_release_service.h"
#include "testing/release_builder.h"
#include "testing/temp_dir.h"

namespace tavrin::core::patch {
namespace {

using install::VerifiedRoot;
using testing::BuiltRelease;
using testing::FakeReleaseService;
using testing::ReleaseBuilder;
using testing::Reply;
using testing::Route;
using testing::SigningKey;

namespace fs = std::filesystem;

// Every file below a folder with its contents, to show what a call wrote.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A missing folder gives an empty map, where the directory iterator would throw.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = testing::read_file(entry.path());
    }
  }
  return files;
}

// One product's feed on the fake service, with the launcher's data folder.
class RootFetch : public ::testing::Test {
 protected:
  // The settings take the service's address and the data folder's path, so both members must be
  // declared before them. No key is configured here: the key comes from the service's document and
  // is kept in release-key.json, beside the product folder and not in it.
  RootFetch()
      : settings{ReleaseFeed{parse_url(service.manifest_url()).value(), std::nullopt},
                 data.path() / "release-key.json"} {
    key_client.trust = TrustAnchor::file(service.ca_file());
    // The trust anchor is the fake service's own CA file. Without it the TLS connection to the
    // service would not be accepted.
    auto clients = new_release_clients(
        {.launcher_version = "2026.11.11-1", .trust = TrustAnchor::file(service.ca_file())});
    EXPECT_TRUE(clients.has_value());
    transport.emplace(std::move(*clients));
  }

  // The file's content is the given text followed by the sequence, so release(5) holds "v5" and
  // release(6) "v6". Calling it with one sequence and two texts gives two different roots under
  // that sequence.
  ReleaseBuilder release(std::uint64_t sequence, std::string content = "v") {
    ReleaseBuilder builder(service.objects_url());
    builder.file("game.exe", content + std::to_string(sequence), true).sequence(sequence);
    return builder;
  }

  std::expected<VerifiedRoot, InstallError> fetch(std::uint64_t minimum = 0,
                                                  const VerifiedRoot* installed = nullptr,
                                                  Product product = Product::Game) {
    return fetch_signed_root(*transport, settings, product, folder(), minimum, installed, key_client);
  }

  // The folder is only named here, not created; the first fetch has to manage without it. It lies
  // in the data folder together with the key cache, so a snapshot of data.path() covers the state
  // files and the kept key at once.
  fs::path folder() const { return data.path() / "game"; }

  // Requests for the game's manifest in the order they came, with key-document requests left out.
  // The record runs from the start of the test, so an index into it counts the root requests of
  // earlier fetches too.
  std::vector<testing::RecordedRequest> root_requests() const {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : service.requests()) {
      if (r.path == service.manifest_path()) out.push_back(r);
    }
    return out;
  }

  // The order of these members matters: the constructor builds settings from service and data, and
  // members are initialized in the order they are declared.
  FakeReleaseService service;
  testing::TempDir data;
  ReleaseSettings settings;
  BlockingClientOptions key_client;
  std::optional<ReleaseTransport> transport;
};

// Turns success and refusal into one string, so that a wrong outcome shows its message in the
// test's output instead of a bare false.
std::string outcome(const std::expected<VerifiedRoot, InstallError>& result) {
  return result ? "ok" : result.error().text();
}

TEST_F(RootFetch, FirstFetchKeepsTheKeyAndRemembersTheRoot) {
  const BuiltRelease built = release(5).build();
  service.publish(built);
  auto root = fetch();
  ASSERT_TRUE(root) << root.error().debug();
  EXPECT_EQ(root->body, built.root_body);
  EXPECT_EQ(root->sequence, 5u);
  EXPECT_EQ(service.key_requests(), 1u);
  EXPECT_EQ(testing::read_file(*settings.key_cache_path), built.key_document);

  // The digest is taken over the raw key bytes, not over their hex text; hashing the hex form
  // would give another binding.
  const std::string key_sha = core::sha256_hex(std::string(
      reinterpret_cast<const char*>(SigningKey().public_key().data()), SigningKey().public_key().size()));
  // The state files are compared byte for byte, so field order and the lack of spaces are part of
  // what this test fixes.
  const std::string binding = R"({"key_sha256":")" + key_sha + R"(","manifest_url":")" +
                              service.manifest_url() +
                              R"(","product":"game","target":"x86_64-pc-windows-msvc"})";
  EXPECT_EQ(testing::read_file(folder() / "root-seen.json"),
            R"({"binding":)" + binding + R"(,"roots":[{"sequence":5,"root_sha256":")" + built.root_sha256 +
                R"("}]})");
  // The cache holds the same four binding fields flat at its top level, not nested as in
  // root-seen.json. Cutting the closing brace lets the root and signature fields follow them. The
  // root goes through to_json because it is JSON text stored as a string and needs its quotes
  // escaped.
  EXPECT_EQ(testing::read_file(folder() / "root-cache.json"),
            binding.substr(0, binding.size() - 1) + R"(,"root":)" + json::to_json(built.root_body) +
                R"(,"signature":")" + built.signature + R"("})");

  // The kept key serves later fetches; deleting it leads to a fresh fetch.
  ASSERT_TRUE(fetch());
  EXPECT_EQ(service.key_requests(), 1u);
  // Only the key goes; the cached and seen roots stay. The next fetch gets the same key again, so
  // their binding still holds and the root is accepted.
  fs::remove(*settings.key_cache_path);
  ASSERT_TRUE(fetch());
  EXPECT_EQ(service.key_requests(), 2u);
  EXPECT_TRUE(fs::exists(*settings.key_cache_path));
}

TEST_F(RootFetch, AnUnchangedRootIsConfirmedByA304) {
  const BuiltRelease built = release(5).build();
  service.publish(built);
  ASSERT_TRUE(fetch());
  const auto before = snapshot(data.path());
  // Even when the service would now serve a newer root.
  service.publish(release(6).build());
  // This reply answers the next root request in place of the newly published root 6. Its tag names
  // root 5, the cached one, so the fetch can return root 5 from its cache without a body.
  service.server().on(Route::get(service.manifest_path()),
                      Reply::with_status(304).header("etag", built.etag));
  auto root = fetch();
  ASSERT_TRUE(root) << root.error().debug();
  EXPECT_EQ(root->root_sha256, built.root_sha256);
  // A confirmed root changes nothing on disk: the key, the seen roots and the cache keep their
  // bytes.
  EXPECT_EQ(snapshot(data.path()), before);
  const auto requests = root_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("if-none-match"), std::nullopt);
  EXPECT_EQ(requests[1].header("if-none-match"), built.etag);
}

TEST_F(RootFetch, AnyOther304LeadsToOneUnconditionalRequest) {
  const BuiltRelease first = release(5).build();
  const BuiltRelease second = release(6).build();
  service.publish(first);
  // No cached root: a 304 is never an answer.
  service.serve_root_reply(Reply::with_status(304).header("etag", first.etag));
  // Both requests of this fetch get the same 304. The second was sent without a condition, so a
  // 304 cannot answer it either, and the fetch gives up instead of asking a third time.
  EXPECT_EQ(outcome(fetch()), "Service request failed; check connection and retry");
  EXPECT_EQ(root_requests().size(), 2u);

  // A cached root, a 304 naming another root, then the fresh root.
  service.publish(first);
  ASSERT_TRUE(fetch());
  service.publish(second);
  service.server().on(Route::get(service.manifest_path()),
                      Reply::with_status(304).header("etag", second.etag));
  // The two replies are used in order: the 304 for the conditional request, then this full answer
  // for the repeated one.
  service.server().on(
      Route::get(service.manifest_path()),
      Reply::ok(second.root_body).header("x-tavrin-signature", second.signature).etag(second.etag));
  auto root = fetch();
  ASSERT_TRUE(root) << root.error().debug();
  EXPECT_EQ(root->sequence, 6u);
  const auto requests = root_requests();
  // Two requests from the failed fetch, one that filled the cache and two from the last fetch make
  // five. Index 3 is therefore the conditional request and index 4 its repeat.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[3].header("if-none-match"), first.etag);
  EXPECT_EQ(requests[4].header("if-none-match"), std::nullopt);
}

TEST_F(RootFetch, AnswersOtherThanARootAreRefusedAndWriteNothing) {
  const BuiltRelease built = release(5).build();
  service.publish(built);
  const std::string hash = built.root_sha256;
  std::string upper = hash;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The body is the genuine root in all these replies; just the headers vary, so a refusal can
  // come from nothing but the tag or the signature.
  const auto root_reply = [&](std::optional<std::string> etag, std::optional<std::string> signature) {
    Reply reply = Reply::ok(built.root_body);
    if (etag) reply.header("etag", *etag);
    if (signature) reply.header("x-tavrin-signature", *signature);
    return reply;
  };
  const SigningKey key;
  // Padded with spaces to 5000 bytes and signed correctly below, so the size is what gets it
  // refused. The reply has no ETag either, which shows that the size is judged first. The message
  // says 4097 because reading stops one byte past the limit.
  const std::string big_body = built.root_body + std::string(5000 - built.root_body.size(), ' ');
  const struct {
    std::string name;
    Reply reply;
    std::string expected;
  } cases[] = {
      {"not published", Reply::with_status(404), "No release has been published yet"},
      {"server error", Reply::with_status(500), "Service request failed; check connection and retry"},
      {"a redirect", Reply::redirect(302, "https://elsewhere.example/"),
       "Service request failed; check connection and retry"},
      {"weak tag", root_reply("W/\"sha256-" + hash + "\"", built.signature),
       "invalid root: the ETag does not name the body"},
      {"tag without quotes", root_reply("sha256-" + hash, built.signature),
       "invalid root: the ETag does not name the body"},
      {"upper-case digest", root_reply("\"sha256-" + upper + "\"", built.signature),
       "invalid root: the ETag does not name the body"},
      {"no tag", root_reply(std::nullopt, built.signature), "invalid root: the ETag does not name the body"},
      {"no signature", root_reply(built.etag, std::nullopt),
       "signature malformed: the response has no signature header"},
      {"5000 bytes", Reply::ok(big_body).header("x-tavrin-signature", key.sign_hex(big_body)),
       "root exceeds its size limit: 4097 bytes > 4096"},
      {"bad signature", root_reply(built.etag, std::string(128, '0')), "signature verification failed"},
  };
  // A successful fetch comes first so that the key and both state files exist. The comparison in
  // the loop then also catches a refusal that changes or deletes them.
  ASSERT_TRUE(fetch());
  for (const auto& c : cases) {
    service.serve_root_reply(c.reply);
    const auto before = snapshot(data.path());
    // The case with the bad signature has 128 hex digits, the right length for an Ed25519
    // signature, so it fails in verification and not as malformed. The service still serves the
    // kept key, so no key change is reported.
    EXPECT_EQ(outcome(fetch()), c.expected) << c.name;
    EXPECT_EQ(snapshot(data.path()), before) << c.name;
  }
}

TEST_F(RootFetch, ARootOfExactly4096BytesIsTaken) {
  // The padding takes the body to the limit itself: 4096 bytes pass, while the larger body in the
  // test above is refused. Trailing spaces are allowed in JSON, so the root still parses.
  const BuiltRelease built =
      release(5).edit_root_body([](std::string& body) { body.append(4096 - body.size(), ' '); }).build();
  service.publish(built);
  auto root = fetch();
  ASSERT_TRUE(root) << root.error().debug();
  EXPECT_EQ(root->body.size(), 4096u);
}

TEST_F(RootFetch, AnEquivocatingRootIsRefusedWithNothingWritten) {
  service.publish(release(5, "first").build());
  ASSERT_TRUE(fetch());
  const auto before = snapshot(data.path());
  // Same sequence, same key, other content: both roots are validly signed, so only the remembered
  // digest for sequence 5 can tell them apart.
  service.publish(release(5, "second").build());
  EXPECT_EQ(outcome(fetch()), "two different roots were published for sequence 5");
  EXPECT_EQ(snapshot(data.path()), before);

  // The installed root takes part too, even without any state file.
  const BuiltRelease installed_release = release(7, "installed").build();
  auto key = install::decode_public_key_hex(SigningKey().public_key_hex()).value();
  // Parsed with minimum 0 under the same default key, since the caller has to pass an installed
  // root that is already verified.
  auto installed =
      install::parse_signed_root(installed_release.root_body, installed_release.signature, key,
                                 install::root_expectation(Product::Game, install::windows_target, 0));
  ASSERT_TRUE(installed);
  service.publish(release(7, "served").build());
  // Removing the folder takes both state files away, which leaves the installed root as the only
  // record of sequence 7. The kept key lies outside this folder and survives.
  fs::remove_all(folder());
  EXPECT_EQ(outcome(fetch(0, &*installed)), "two different roots were published for sequence 7");
}

TEST_F(RootFetch, AReplayedOlderRootIsRefused) {
  const BuiltRelease older = release(4).build();
  service.publish(older);
  ASSERT_TRUE(fetch());
  service.publish(release(5).build());
  ASSERT_TRUE(fetch());
  const auto before = snapshot(data.path());

  // The old root is still validly signed, and above the caller's minimum.
  service.serve_root(older.root_body, older.signature);
  EXPECT_EQ(outcome(fetch(0)), "sequence 4 is older than minimum 5");
  EXPECT_EQ(snapshot(data.path()), before);
  // The caller's own minimum applies as well.
  service.publish(release(6).build());
  // Sequence 6 is above 5, the highest this feed has shown, so the caller's 7 is what refuses it.
  // The higher of the two bounds decides.
  EXPECT_EQ(outcome(fetch(7)), "sequence 6 is older than minimum 7");
}

TEST_F(RootFetch, ARotatedKeyIsReportedAndTheKeptKeyStays) {
  service.publish(release(5).build());
  ASSERT_TRUE(fetch());
  const std::string kept = testing::read_file(*settings.key_cache_path);

  // The argument selects another key pair. The service now serves that key's document and a root
  // signed with it, while the launcher still holds the first key.
  const SigningKey rotated(42);
  service.serve_key_document(rotated.key_document());
  service.publish(release(6).signing_key(rotated).build());
  // The second round shows that the first report did not quietly adopt the new key; if it had,
  // root 6 would now be accepted.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(outcome(fetch()), "Release key changed — reinstall from tavrin.game");
  }
  EXPECT_EQ(testing::read_file(*settings.key_cache_path), kept);

  // Without the service's document the plain signature failure is reported.
  service.remove_key_document();
  EXPECT_EQ(outcome(fetch()), "signature verification failed");
}

TEST_F(RootFetch, AConfiguredKeyIsUsedAloneAndNeverKept) {
  settings.feed.public_key_hex = SigningKey().public_key_hex();
  service.publish(release(5).build());
  ASSERT_TRUE(fetch());
  EXPECT_FALSE(fs::exists(*settings.key_cache_path));
  EXPECT_EQ(service.key_requests(), 0u);

  // Service and root have both moved to another key, and the service's document says so. With a
  // configured key that document is not even asked for, so the plain signature failure is reported
  // and the request count stays at zero.
  service.publish(release(6).signing_key(SigningKey(42)).build());
  service.serve_key_document(SigningKey(42).key_document());
  EXPECT_EQ(outcome(fetch()), "signature verification failed");
  EXPECT_EQ(service.key_requests(), 0u);
}

TEST_F(RootFetch, TheLauncherFeedNeverTrustsAServedKey) {
  service.publish(release(5).product(Product::Launcher).build(), Product::Launcher);
  settings.feed.manifest_url = parse_url(service.manifest_url(Product::Launcher)).value();
  EXPECT_EQ(outcome(fetch(0, nullptr, Product::Launcher)), "Release signing key is not configured correctly");
  // The refusal comes before any request, for the key document as well as for the root.
  EXPECT_TRUE(service.requests().empty());
  EXPECT_FALSE(fs::exists(*settings.key_cache_path));

  settings.feed.public_key_hex = SigningKey().public_key_hex();
  auto root = fetch(0, nullptr, Product::Launcher);
  ASSERT_TRUE(root) << root.error().debug();
  EXPECT_EQ(root->product, Product::Launcher);
}

TEST_F(RootFetch, WithoutAKeyCacheThereIsNoTrust) {
  service.publish(release(5).build());
  // With no configured key and nowhere to keep a fetched one, the fetch refuses even though the
  // service offers a good key document.
  settings.key_cache_path.reset();
  EXPECT_EQ(outcome(fetch()), "Release signing key is not configured correctly");
  settings.key_cache_path = data.path() / "release-key.json";
  // The document is well-formed JSON, but its key is one byte where Ed25519 needs 32. It is
  // refused and not written to the key cache.
  service.serve_key_document(R"({"algorithm":"Ed25519","public_key_hex":"00","key_id":"0123456789abcdef"})");
  EXPECT_EQ(outcome(fetch()), "Release signing key is not configured correctly");
  EXPECT_FALSE(fs::exists(*settings.key_cache_path));
}

TEST_F(RootFetch, SeenRootsKeepTheNewestAboveTheMinimum) {
  // This fetch creates a seen file with the right binding, which is then edited. Entries written
  // under another binding would count as absent.
  service.publish(release(100).build());
  ASSERT_TRUE(fetch());
  const auto read_seen = [&] {
    return json::from_json<Seen>(testing::read_file(folder() / "root-seen.json")).value();
  };
  Seen seen = read_seen();
  seen.roots.clear();
  // Fills the list with 64 entries, 30 to 93. Adding 101 makes 65, so 30 drops out and the list
  // runs from 31 to 101.
  for (std::uint64_t s = 30; s < 94; ++s) seen.roots.push_back({s, std::string(64, 'a')});
  testing::write_file(folder() / "root-seen.json", json::to_json(seen));

  // 64 kept: the lowest goes.
  service.publish(release(101).build());
  ASSERT_TRUE(fetch(0));
  seen = read_seen();
  ASSERT_EQ(seen.roots.size(), 64u);
  EXPECT_EQ(seen.roots.front().sequence, 31u);
  EXPECT_EQ(seen.roots.back().sequence, 101u);

  // A higher minimum drops what lies at or below it.
  service.publish(release(102).build());
  // Before this call the list holds 31 to 93 and 101. Minimum 40 drops the ten entries 31 to 40,
  // which leaves 53 and 101; with 102 added that makes 55.
  ASSERT_TRUE(fetch(40));
  seen = read_seen();
  ASSERT_EQ(seen.roots.size(), 55u);  // 41 to 93, 101, 102
  EXPECT_EQ(seen.roots.front().sequence, 41u);

  // The highest remembered root bounds what is accepted, and the older cached
  // root is not offered for a 304.
  for (std::uint64_t s = 200; s < 220; ++s) seen.roots.push_back({s, std::string(64, 'b')});
  testing::write_file(folder() / "root-seen.json", json::to_json(seen));
  // The caller's minimum is still 40, but 219 is the highest sequence in the file, so 219 is the
  // bound that the message names.
  EXPECT_EQ(outcome(fetch(40)), "sequence 102 is older than minimum 219");
  EXPECT_EQ(root_requests().back().header("if-none-match"), std::nullopt);
}

TEST_F(RootFetch, StateUnderAnotherBindingIsIgnoredAndReplaced) {
  service.publish(release(5).build());
  ASSERT_TRUE(fetch());
  auto seen = json::from_json<Seen>(testing::read_file(folder() / "root-seen.json")).value();
  seen.binding.key_sha256 = std::string(64, '0');
  // If this entry counted, root 5 would be refused as older than 9. The fetch succeeding shows
  // that the foreign list was ignored.
  seen.roots = {{9, std::string(64, 'c')}};
  testing::write_file(folder() / "root-seen.json", json::to_json(seen));
  auto cached = json::from_json<Cached>(testing::read_file(folder() / "root-cache.json")).value();
  // Only the address differs here; key, product, target, root and signature still match. One
  // differing field is enough to make the cache foreign.
  cached.manifest_url = "https://elsewhere.example/manifest.json";
  testing::write_file(folder() / "root-cache.json", json::to_json(cached));

  auto root = fetch();
  ASSERT_TRUE(root) << root.error().debug();
  // No conditional request for a foreign cache, and only the new root is seen.
  EXPECT_EQ(root_requests().back().header("if-none-match"), std::nullopt);
  seen = json::from_json<Seen>(testing::read_file(folder() / "root-seen.json")).value();
  ASSERT_EQ(seen.roots.size(), 1u);
  EXPECT_EQ(seen.roots[0].sequence, 5u);
  EXPECT_EQ(json::from_json<Cached>(testing::read_file(folder() / "root-cache.json"))->manifest_url,
            service.manifest_url());

  // A cache that no longer verifies is passed over the same way.
  testing::write_file(folder() / "root-cache.json", "{\"key_sha256\":");
  ASSERT_TRUE(fetch());
  EXPECT_EQ(root_requests().back().header("if-none-match"), std::nullopt);
}

TEST_F(RootFetch, AnUnwritableFolderStillGivesTheRoot) {
  service.publish(release(5).build());
  testing::write_file(data.path() / "blocked", "a file where the folder's parent should be");
  // A plain file stands where a directory is needed, so the product folder cannot be created and
  // neither state file can be written. The verified root is returned all the same.
  auto root = fetch_signed_root(*transport, settings, Product::Game, data.path() / "blocked" / "game", 0,
                                nullptr, key_client);
  ASSERT_TRUE(root) << root.error().debug();
}

TEST(KeyDocumentUrl, KeepsOnlyTheOrigin) {
  // Scheme, host and port stay, while path, query and fragment are replaced by the fixed
  // well-known path. Keeping the port matters for a service that does not run on 443.
  const auto url = key_document_url(parse_url("https://cdn.example:8443/a/b/manifest.json?x=1#f").value());
  ASSERT_TRUE(url);
  EXPECT_EQ(url->serialize(), "https://cdn.example:8443/.well-known/tavrin-release-key.json");
}

TEST(InstalledRoot, IsCheckedUnderTheInstallationsKey) {
  const BuiltRelease built =
      ReleaseBuilder("https://cdn.example/objects/").file("g.exe", "x", true).sequence(5).build();
  // The settings are shared with the installation through the pointer, so the key removed further
  // down is gone for the installation too.
  auto settings = std::make_shared<ReleaseSettings>(ReleaseSettings{
      ReleaseFeed{parse_url("https://cdn.example/game/manifest.json").value(), SigningKey().public_key_hex()},
      std::nullopt});
  // The folder does not have to exist: body and signature are passed in by the caller, and the
  // installation supplies the key.
  const install::Installation installation = install::new_installation("/nonexistent", settings);

  auto root = verify_installed_root(installation, built.root_body, built.signature, 5);
  ASSERT_TRUE(root) << root.error().debug();
  // The bound is inclusive: sequence 5 passes with minimum 5 above and fails with 6 here.
  EXPECT_EQ(outcome(verify_installed_root(installation, built.root_body, built.signature, 6)),
            "sequence 5 is older than minimum 6");
  settings->feed.public_key_hex.reset();
  EXPECT_EQ(outcome(verify_installed_root(installation, built.root_body, built.signature, 0)),
            "Release signing key is not configured correctly");
}

}  // namespace
}  // namespace tavrin::core::patch
