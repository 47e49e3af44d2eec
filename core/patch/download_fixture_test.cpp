/*
 * Sets up what a download test needs against a fake release service: an installed store, a
 * partials folder and a pool over it. Objects added to the service are remembered by digest and
 * size, and jobs are built from that record, so an object is added before its job is made.
 */
#include "core/patch/download_fixture_test.h"

#include <gtest/gtest.h>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "core/net/release_http.h"

namespace tavrin::core::patch::test {

DownloadFixture::DownloadFixture(platform::Clock* store_clock, TransferLimits limits) {
  // The clients trust the fake service's own CA file, without which its TLS connections would be
  // refused.
  auto clients = new_release_clients({.launcher_version = "2026.11.11-1",
                                      .object_timeout = limits.object_timeout,
                                      .trust = TrustAnchor::file(service.ca_file()),
                                      .min_rate_window = limits.min_rate_window});
  EXPECT_TRUE(clients.has_value());
  auto transport = std::make_shared<ReleaseTransport>(std::move(*clients));
  auto store = install::prepare_installation_folder(dir / "game", transport,
                                                    store_clock != nullptr ? *store_clock : clock);
  EXPECT_TRUE(store.has_value()) << store.error().debug();
  store_.emplace(std::move(*store));
  partials_ = store_->root() / "staging" / "partials";
  std::filesystem::create_directories(partials_);
}

std::string DownloadFixture::add_object(std::string bytes) {
  std::string name = core::sha256_hex(bytes);
  sizes_[name] = bytes.size();
  service.add_object(std::move(bytes));
  return name;
}

DownloadJob DownloadFixture::job(const std::string& name, bool requeue_forbidden) const {
  const auto it = sizes_.find(name);
  // A name that was not added gives a job of size 0, so a test can ask for an object the service
  // lacks.
  return DownloadJob{name, service.objects_url() + name, it == sizes_.end() ? 0 : it->second,
                     requeue_forbidden};
}

std::unique_ptr<DownloadPool> DownloadFixture::pool(const WantedObjects& wanted, std::uint64_t reserve) {
  auto pool = scan_download_cache(*store_, partials_, cancel.get_token(), wanted, reserve);
  EXPECT_TRUE(pool.has_value()) << pool.error().debug();
  // A failed scan is recorded as a test failure and gives a null pool.
  return pool ? std::move(*pool) : nullptr;
}

}  // namespace tavrin::core::patch::test
