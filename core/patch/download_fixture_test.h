// Shared set-up of the download tests: the fake release service, an opened
// installation folder whose store talks to it, a virtual clock, and a
// download folder with a pool over it.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/install/installation.h"
#include "core/patch/download_pool.h"
#include "platform/clock.h"
#include "testing/fake_clock.h"
#include "testing/fake_release_service.h"
#include "testing/temp_dir.h"

namespace tavrin::core::patch::test {

// The object client's limits (shortened by tests that let a transfer stall).
struct TransferLimits {
  std::chrono::milliseconds object_timeout{15'000};
  std::chrono::seconds min_rate_window{60};
};

class DownloadFixture {
 public:
  // The store runs on `clock` (the fixture's virtual clock when null).
  explicit DownloadFixture(platform::Clock* clock = nullptr, TransferLimits limits = {});

  const install::InstallStore& store() const { return *store_; }
  const std::filesystem::path& root() const { return store_->root(); }
  // staging/partials under the installation folder.
  const std::filesystem::path& partials() const { return partials_; }
  std::filesystem::path partial(std::string_view name) const { return partials_ / std::string(name); }

  // Adds an object to the service; returns its name.
  std::string add_object(std::string bytes);
  DownloadJob job(const std::string& name, bool requeue_forbidden = false) const;
  // A pool over partials() that wants the named objects.
  std::unique_ptr<DownloadPool> pool(const WantedObjects& wanted, std::uint64_t reserve = 0);

  testing::FakeReleaseService service;
  testing::FakeClock clock;
  // The run's pause: request_stop() pauses, a fresh source resumes.
  std::stop_source cancel;
  testing::TempDir dir;

 private:
  std::optional<install::InstallStore> store_;
  std::filesystem::path partials_;
  std::map<std::string, std::uint64_t, std::less<>> sizes_;
};

}  // namespace tavrin::core::patch::test
