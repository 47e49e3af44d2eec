// Shared set-up of the build and install-run tests: the fake release service,
// an installation handle whose runs talk to it, and helpers to publish
// releases and look at what a run left on disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "core/install/install_records.h"
#include "core/install/installation.h"
#include "core/patch/install_run.h"
#include "testing/fake_release_service.h"
#include "testing/release_builder.h"
#include "testing/temp_dir.h"

namespace tavrin::core::patch::test {

constexpr std::uint64_t kib = 1024;
constexpr std::uint64_t mib = 1024 * kib;

// Release path -> content.
using Tree = std::map<std::string, std::string>;

// Bytes that do not compress, the same for the same seed, so chunks keep
// their size on the wire.
std::string noise(std::uint64_t size, std::uint64_t seed);

class PipelineFixture {
 public:
  PipelineFixture();

  // A builder for the service with this sequence and version "<sequence>.0.0".
  testing::ReleaseBuilder release(std::uint64_t sequence) const;
  // Builds the release and makes it the one the service publishes.
  testing::BuiltRelease publish(const testing::ReleaseBuilder& builder);

  std::expected<InstallOutcome, InstallError> run(bool repair = false);
  // The installation opened for one operation, talking to the service.
  install::InstallStore open_store() const;
  static install::VerifiedRoot verified_root(const testing::BuiltRelease& release);
  std::expected<std::string, InstallError> activate(const Generation& generation);

  // The installation folder, canonical once a run created it.
  std::filesystem::path root() const;
  std::optional<install::Current> current() const;
  // The files of the active generation (empty when nothing is installed).
  Tree active_tree() const;
  static Tree tree_of(const testing::BuiltRelease& release);
  // Object requests that reached the service, by object name.
  std::map<std::string, std::size_t> object_requests() const;

  testing::FakeReleaseService service;
  testing::TempDir dir;
  install::Installation installation;
  // The run's pause: request_stop() pauses, a fresh source resumes.
  std::stop_source cancel;
  ProgressCallback progress;
};

// Every regular file below `folder`; fails the test on a link.
Tree read_tree(const std::filesystem::path& folder);

}  // namespace tavrin::core::patch::test
