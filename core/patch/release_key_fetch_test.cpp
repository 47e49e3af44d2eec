/*
 * Runs the key fetch and the key change check against a fake service, with a temporary folder
 * holding the key cache. The fixture's settings have no configured key, which is the case where
 * the change check goes to the network at all. Each test swaps the served document between calls
 * and reads the outcome as text or as a yes or no.
 */
#include "core/patch/release_key_fetch.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_release_service.h"
#include "testing/temp_dir.h"

namespace tavrin::core::patch {
namespace {

using testing::FakeReleaseService;
using testing::SigningKey;

class KeyFetch : public ::testing::Test {
 protected:
  // The settings are built from service and data, so those two must stay declared before settings:
  // members are initialised in declaration order.
  KeyFetch()
      : settings{ReleaseFeed{parse_url(service.manifest_url()).value(), std::nullopt},
                 data.path() / "release-key.json"} {
    client.trust = TrustAnchor::file(service.ca_file());
  }

  std::string fetched(std::string document) {
    service.serve_key_document(std::move(document));
    auto r = fetch_release_key(settings, client);
    return r ? "ok" : r.error().debug();
  }

  FakeReleaseService service;
  testing::TempDir data;
  ReleaseSettings settings;
  BlockingClientOptions client;
};

TEST_F(KeyFetch, TheDocumentIsCappedAndValidated) {
  const std::string document = SigningKey().key_document();
  // Trailing spaces keep the JSON valid, so only the length decides: 4096 bytes pass and 4097 are
  // too large.
  EXPECT_EQ(fetched(document + std::string(4096 - document.size(), ' ')), "ok");
  EXPECT_EQ(fetched(document + std::string(4097 - document.size(), ' ')), "Service(TooLarge)");
  EXPECT_EQ(fetched(R"({"algorithm":"ed25519 ","public_key_hex":")" + SigningKey().public_key_hex() +
                    R"(","key_id":"0123456789abcdef"})"),
            "Trust");
  EXPECT_EQ(fetched("not json"), "Trust");
  service.remove_key_document();
  auto missing = fetch_release_key(settings, client);
  EXPECT_EQ(missing ? "ok" : missing.error().debug(), "Service(Network)");
  // Fetching never keeps the document.
  EXPECT_FALSE(std::filesystem::exists(*settings.key_cache_path));
}

TEST_F(KeyFetch, AChangedKeyIsTheServedTextDifferingFromTheKeptOne) {
  const SigningKey key;
  testing::write_file(*settings.key_cache_path, key.key_document());
  service.serve_key_document(key.key_document());
  EXPECT_FALSE(release_key_changed(settings, client));

  std::string upper = key.public_key_hex();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The same key in upper-case hex counts as changed, because the texts are compared and not the
  // decoded keys.
  service.serve_key_document(R"({"algorithm":"ed25519","public_key_hex":")" + upper +
                             R"(","key_id":"0123456789abcdef"})");
  EXPECT_TRUE(release_key_changed(settings, client));

  service.serve_key_document(SigningKey(5).key_document());
  EXPECT_TRUE(release_key_changed(settings, client));
  const std::string kept = testing::read_file(*settings.key_cache_path);
  EXPECT_EQ(kept, key.key_document());

  service.serve_key_document("{}");
  EXPECT_FALSE(release_key_changed(settings, client));
  settings.feed.public_key_hex = key.public_key_hex();
  // The served key differs from the cached one again, so only the configured key can make the
  // answer false.
  service.serve_key_document(SigningKey(5).key_document());
  EXPECT_FALSE(release_key_changed(settings, client));
}

}  // namespace
}  // namespace tavrin::core::patch
