// How fast the installation pipeline installs, updates and repairs the game,
// beside what the machine can do at best with the same bytes.
//
// Generates a release of at least 1 GiB at run time (nothing is stored),
// serves it from the loopback release service (HTTPS) and runs the real
// install_or_update_game on it:
//   - an install into a fresh folder with 1, 3 and 8 download workers;
//   - an update to a release in which 5 % of the bytes changed (whole files:
//     an update downloads every chunk of a changed file unless the release
//     carries a delta for it);
//   - a full repair, which hashes every installed file again and downloads
//     nothing when nothing is damaged.
// Two ceilings are measured on the payload in the same run: SHA-256 as
// sha256sum would hash it, and a plain sequential read+write copy. Each run
// is shown beside the time those would take for the bytes it had to handle.
//
//   install_bench [payload MiB, default 1024]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/base/sha256.h"
#include "core/base/verified_files.h"
#include "core/install/installation.h"
#include "core/install/release_index.h"
#include "core/install/release_paths.h"
#include "core/install/signed_root.h"
#include "core/json/record.h"
#include "core/net/release_http.h"
#include "core/patch/install_run.h"
#include "testing/capture_sink.h"
#include "testing/fake_release_service.h"
#include "testing/release_builder.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace core = tavrin::core;
namespace install = tavrin::core::install;
namespace patch = tavrin::core::patch;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::uint64_t file_bytes = 16 * mib;
constexpr std::size_t files_per_group = 8;
constexpr std::size_t io_buffer_bytes = 1 * mib;
constexpr double changed_share = 0.05;

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "install_bench: {}\n", what);
  std::exit(1);
}

template <typename T, typename E>
T must(std::expected<T, E> value, const char* what) {
  if (!value) fail(fmt::format("{}: {}", what, value.error().debug()));
  return std::move(*value);
}
template <typename E>
void must(std::expected<void, E> value, const char* what) {
  if (!value) fail(fmt::format("{}: {}", what, value.error().debug()));
}

// Half random, half repetitive, so chunks compress about 2:1 like game data.
std::string chunk_content(std::uint64_t seed, std::uint64_t size) {
  std::string out(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t block = 0; block < size; block += 64 * 1024) {
    const std::uint64_t end = std::min(size, block + 64 * 1024);
    const std::uint64_t half = block + (end - block) / 2;
    for (std::uint64_t i = block; i < half; i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      for (std::uint64_t b = 0; b < 8 && i + b < half; ++b) out[i + b] = static_cast<char>(x >> (8 * b));
    }
    for (std::uint64_t i = half; i < end; ++i) out[i] = "tavrin game data "[(i + seed) % 17];
  }
  return out;
}

struct Release {
  std::uint64_t payload = 0;  // bytes of all files
  std::uint64_t stored = 0;   // bytes of all chunk objects
};

// Publishes release `sequence` on the service: files of 16 MiB, 8 to a
// group; the files in `changed` get other content than in release 1. The
// payload goes to `source` when one is given.
Release publish(tavrin::testing::FakeReleaseService& service, std::uint64_t payload_mib,
                std::uint64_t sequence, const std::set<std::size_t>& changed, const fs::path* source) {
  const std::size_t files = static_cast<std::size_t>((payload_mib * mib + file_bytes - 1) / file_bytes);
  std::optional<tavrin::platform::File> out;
  if (source) {
    out = must(tavrin::platform::File::open(*source, {.write = true, .truncate = true, .create = true}),
               "source");
  }
  Release release;
  install::RawIndex index{
      .format = 1, .executable = "data/g00/f00.pak", .objects_url = service.objects_url()};
  for (std::size_t first = 0; first < files; first += files_per_group) {
    const std::size_t g = first / files_per_group;
    install::RawGroup group{.format = 1};
    std::uint64_t offset = 0;
    for (std::size_t f = first; f < std::min(files, first + files_per_group); ++f) {
      const std::uint64_t variant = changed.contains(f) ? 1'000'000 * sequence : 0;
      patch::CountingSha256 file_hash;
      for (std::uint64_t at = 0; at < file_bytes; at += install::chunk_bytes) {
        const std::string content =
            chunk_content(variant + f * 1000 + at / install::chunk_bytes, install::chunk_bytes);
        file_hash.feed(content);
        if (out) must(out->write_all(content), "write source");
        std::string stored = tavrin::testing::zstd_frame(content);
        group.chunks.push_back({offset + at, core::sha256_hex(stored), stored.size(), content.size(),
                                core::sha256_hex(content)});
        release.stored += stored.size();
        service.add_object(std::move(stored));
      }
      group.files.push_back({fmt::format("data/g{:02}/f{:02}.pak", g, f - first), offset, file_bytes,
                             file_hash.finish_hex(), f == 0});
      offset += file_bytes;
    }
    group.payload_size = offset;
    release.payload += offset;
    const std::string json = core::json::to_json(group);
    std::string table = tavrin::testing::zstd_frame(json);
    index.groups.push_back({core::sha256_hex(table), table.size(), json.size(), group.payload_size});
    service.add_object(std::move(table));
  }
  std::ranges::sort(index.groups, {}, &install::GroupRef::sha256);
  if (out) must(out->sync_all(), "flush source");

  std::string index_bytes = tavrin::testing::zstd_frame(core::json::to_json(index));
  const std::string index_sha = core::sha256_hex(index_bytes);
  const install::RawRoot root{
      .format = 1,
      .product = core::Product::Game,
      .target = std::string(install::windows_target),
      .sequence = sequence,
      .version = fmt::format("{}.0.0", sequence),
      .index = {index_sha, index_bytes.size(), service.objects_url() + index_sha},
  };
  service.add_object(std::move(index_bytes));
  const tavrin::testing::SignedRoot signed_root =
      tavrin::testing::sign_root(tavrin::testing::SigningKey(), core::json::to_json(root));
  service.serve_root(signed_root.body, signed_root.signature);
  return release;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double mib_per_s(std::uint64_t bytes, double seconds) { return static_cast<double>(bytes) / mib / seconds; }

double hash_ceiling(const fs::path& source, std::uint64_t bytes) {
  const auto start = Clock::now();
  auto digest = must(patch::hash_file(source, bytes), "hash source");
  if (digest.size != bytes) fail("source size");
  return mib_per_s(bytes, seconds_since(start));
}

double copy_ceiling(const fs::path& source, const fs::path& target, std::uint64_t bytes) {
  const auto start = Clock::now();
  auto in = must(tavrin::platform::File::open(source, {.read = true}), "open source");
  auto out =
      must(tavrin::platform::File::open(target, {.write = true, .truncate = true, .create = true}), "copy");
  std::vector<std::byte> buffer(io_buffer_bytes);
  for (;;) {
    const std::size_t n = must(in.read(buffer), "read source");
    if (n == 0) break;
    must(out.write_all(std::span(buffer.data(), n)), "write copy");
  }
  must(out.sync_all(), "flush copy");
  const double rate = mib_per_s(bytes, seconds_since(start));
  fs::remove(target);
  return rate;
}

struct RunFigures {
  double seconds = 0;
  std::uint64_t wire = 0;
};

// One install_or_update_game, timed; the bytes from its accounting event.
RunFigures run(install::Installation& installation, std::uint8_t parallel, bool repair) {
  tavrin::testing::ScopedCapture capture(core::LevelFilter::Info, "tavrin_launcher_core::patch::accounting");
  installation.parallel_downloads = parallel;
  const auto start = Clock::now();
  auto outcome = must(patch::install_or_update_game(installation, repair, {}, {}), "run");
  const double seconds = seconds_since(start);
  if (!std::holds_alternative<patch::InstallOutcome::Ready>(outcome.value)) fail("run: not ready");
  std::uint64_t wire = 0;
  for (const auto& event : capture.events()) {
    if (auto bytes = event.field("wire_bytes")) wire = std::get<std::uint64_t>(*bytes);
  }
  return {seconds, wire};
}

struct Ceilings {
  double hash = 0;  // MiB/s
  double copy = 0;  // MiB/s
};

void print_row(const std::string& name, const RunFigures& run, std::uint64_t bytes,
               const Ceilings& ceilings) {
  const double handled = static_cast<double>(bytes) / mib;
  fmt::print("{:<30} {:>8.2f} {:>9.0f} {:>12.1f}   {:>7.2f} {:>7.2f}\n", name, run.seconds,
             handled / run.seconds, static_cast<double>(run.wire) / mib, handled / ceilings.hash,
             handled / ceilings.copy);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t payload_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  if (payload_mib == 0) fail("usage: install_bench [payload MiB]");
  tavrin::testing::FakeReleaseService service;
  tavrin::testing::TempDir work;

  fmt::print("generating a release of {} MiB...\n", payload_mib);
  const fs::path source = work / "payload.bin";
  const Release first = publish(service, payload_mib, 1, {}, &source);
  const std::size_t files = static_cast<std::size_t>(first.payload / file_bytes);
  std::set<std::size_t> changed;
  const auto changed_files = std::max<std::size_t>(1, static_cast<std::size_t>(files * changed_share + 0.5));
  for (std::size_t i = 0; i < changed_files; ++i) changed.insert(i * files / changed_files);
  const std::uint64_t changed_bytes = changed.size() * file_bytes;
  fmt::print(
      "release: {} files, {:.0f} MiB of files, {:.0f} MiB stored; the update changes {} files ({:.0f} MiB)\n",
      files, static_cast<double>(first.payload) / mib, static_cast<double>(first.stored) / mib,
      changed.size(), static_cast<double>(changed_bytes) / mib);

  auto settings = std::make_shared<core::ReleaseSettings>(
      core::ReleaseSettings{core::ReleaseFeed{*core::parse_url(service.manifest_url()),
                                              tavrin::testing::SigningKey().public_key_hex()},
                            std::nullopt});
  auto clients = must(core::new_release_clients(
                          {.launcher_version = "bench", .trust = core::TrustAnchor::file(service.ca_file())}),
                      "release clients");
  auto transport = std::make_shared<core::ReleaseTransport>(std::move(clients));
  const auto installation_in = [&](const fs::path& folder) {
    install::Installation installation = install::new_installation(folder, settings);
    installation.release_client = transport;
    return installation;
  };

  const Ceilings ceilings{hash_ceiling(source, first.payload),
                          copy_ceiling(source, work / "copy.bin", first.payload)};
  fmt::print("\nceilings: SHA-256 {:.0f} MiB/s, sequential read+write {:.0f} MiB/s\n", ceilings.hash,
             ceilings.copy);
  fmt::print("\n{:<30} {:>8} {:>9} {:>12}   {:>15}\n", "", "seconds", "MiB/s", "downloaded", "ceilings (s)");
  fmt::print("{:<30} {:>8} {:>9} {:>12}   {:>7} {:>7}\n", "", "", "", "MiB", "hash", "copy");

  // 2 × flag + 1 workers, clamped to 8.
  const std::pair<unsigned, std::uint8_t> worker_counts[] = {{1, 0}, {3, 1}, {8, 4}};
  fs::path kept;
  for (const auto& [workers, flag] : worker_counts) {
    const fs::path folder = work / fmt::format("install-{}", workers);
    install::Installation installation = installation_in(folder);
    const RunFigures figures = run(installation, flag, false);
    print_row(fmt::format("install, {} worker{}", workers, workers == 1 ? "" : "s"), figures, first.payload,
              ceilings);
    if (!kept.empty()) fs::remove_all(kept);
    kept = folder;
  }

  install::Installation installation = installation_in(kept);
  publish(service, payload_mib, 2, changed, nullptr);
  print_row(fmt::format("update of {:.0f} %, 3 workers", changed_share * 100), run(installation, 1, false),
            changed_bytes, ceilings);
  print_row("full repair, 3 workers", run(installation, 1, true), first.payload, ceilings);
  return 0;
}
