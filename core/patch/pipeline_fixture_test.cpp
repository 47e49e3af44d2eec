/*
 * Points one installation at a fake release service, so a test can publish a release, run an
 * install and compare the disk with what was published. The constructor ties the handle to the
 * service's manifest address, signing key and authority file, and runs, activation and store
 * opening then share that handle. Expected content comes from tree_of and actual content from
 * active_tree, which finds the active slot through current; both give the same map type, so they
 * compare directly.
 */
#include "core/patch/pipeline_fixture_test.h"

#include <gtest/gtest.h>

#include "core/install/update_journal.h"
#include "core/net/release_http.h"

namespace tavrin::core::patch::test {

namespace fs = std::filesystem;

std::string noise(std::uint64_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  for (std::uint64_t i = 0; i < size; ++i) {
    // One 64-bit state supplies eight bytes, lowest first, so it moves on at i = 0, 8, 16 and so
    // on. With size 10, bytes 0 to 7 come from the first state and bytes 8 and 9 are the two
    // lowest bytes of the second.
    if (i % 8 == 0) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
    }
    out[i] = static_cast<char>(x >> (8 * (i % 8)));
  }
  return out;
}

PipelineFixture::PipelineFixture() {
  auto settings = std::make_shared<ReleaseSettings>(ReleaseSettings{
      ReleaseFeed{*parse_url(service.manifest_url()), testing::SigningKey().public_key_hex()}, std::nullopt});
  installation = install::new_installation(dir / "game", settings);
  auto clients = new_release_clients(
      {.launcher_version = "2026.11.11-1", .trust = TrustAnchor::file(service.ca_file())});
  EXPECT_TRUE(clients.has_value());
  installation.release_client = std::make_shared<ReleaseTransport>(std::move(*clients));
}

testing::ReleaseBuilder PipelineFixture::release(std::uint64_t sequence) const {
  testing::ReleaseBuilder builder(service.objects_url());
  builder.sequence(sequence).version(std::to_string(sequence) + ".0.0");
  return builder;
}

testing::BuiltRelease PipelineFixture::publish(const testing::ReleaseBuilder& builder) {
  testing::BuiltRelease built = builder.build();
  service.publish(built);
  return built;
}

std::expected<InstallOutcome, InstallError> PipelineFixture::run(bool repair) {
  return install_or_update_game(installation, repair, cancel.get_token(), progress);
}

std::expected<std::string, InstallError> PipelineFixture::activate(const Generation& generation) {
  return activate_game_update(installation, generation);
}

install::InstallStore PipelineFixture::open_store() const {
  auto store = install::prepare_installation_folder(installation.folder, installation.release_client);
  EXPECT_TRUE(store.has_value()) << store.error().debug();
  return std::move(*store);
}

install::VerifiedRoot PipelineFixture::verified_root(const testing::BuiltRelease& release) {
  const auto key = install::Ed25519PublicKey::decode(testing::SigningKey().public_key());
  auto root =
      install::parse_signed_root(release.root_body, release.signature, *key,
                                 install::root_expectation(Product::Game, install::windows_target, 0));
  EXPECT_TRUE(root.has_value()) << root.error().debug();
  return std::move(*root);
}

fs::path PipelineFixture::root() const {
  std::error_code ec;
  // Canonicalising fails while the folder does not exist; the path as configured is returned then,
  // so this can be called before the first run.
  fs::path canonical = fs::canonical(installation.folder, ec);
  return ec ? installation.folder : canonical;
}

std::optional<install::Current> PipelineFixture::current() const {
  auto current = install::read_current_file(root());
  EXPECT_TRUE(current.has_value());
  // A failed read fails the test above and then counts as nothing installed, so active_tree gives
  // an empty tree for it.
  return current ? *current : std::nullopt;
}

Tree PipelineFixture::active_tree() const {
  const auto active = current();
  if (!active) return {};
  return read_tree(root() / "versions" / active->slot / "files");
}

Tree PipelineFixture::tree_of(const testing::BuiltRelease& release) {
  Tree tree;
  for (const auto& file : release.files) tree[file.path] = file.content;
  return tree;
}

std::map<std::string, std::size_t> PipelineFixture::object_requests() const {
  std::map<std::string, std::size_t> counts;
  for (const auto& request : service.requests()) {
    // The prefix is 9 characters long, so "/objects/ab" is counted under "ab", and asking for it
    // twice gives 2.
    if (request.path.starts_with("/objects/")) ++counts[request.path.substr(9)];
  }
  return counts;
}

Tree read_tree(const fs::path& folder) {
  Tree tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    EXPECT_FALSE(entry.is_symlink()) << entry.path();
    if (entry.is_regular_file()) {
      // The generic form uses forward slashes on Windows too. Directories are not recorded, so an
      // empty one leaves no trace in the tree.
      tree[fs::relative(entry.path(), folder).generic_string()] = testing::read_file(entry.path());
    }
  }
  return tree;
}

}  // namespace tavrin::core::patch::test
