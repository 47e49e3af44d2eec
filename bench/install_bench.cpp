// How fast the download pipeline installs a release, beside what the machine
// can do at best with the same bytes.
//
// Generates a release of at least 1 GiB at run time (nothing is stored),
// serves it from the loopback release service (HTTPS), and installs it with
// 1, 3 and 8 object workers: the group tables with the table pool, then every
// chunk downloaded, checked, decoded, checked again and written into the
// release files, which are flushed once complete. The pool is driven
// directly; the generation builder around it is not part of this run. Two
// ceilings are measured on the same bytes in the same run: SHA-256 of the
// payload as sha256sum would hash it, and a plain sequential read+write copy.
//
//   install_bench [payload MiB, default 1024]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/file_retry.h"
#include "core/install/install_paths.h"
#include "core/install/installation.h"
#include "core/install/release_index.h"
#include "core/install/release_paths.h"
#include "core/json/record.h"
#include "core/patch/download_pool.h"
#include "core/patch/verified_files.h"
#include "core/patch/zstd_frame.h"
#include "core/release_http.h"
#include "testing/fake_release_service.h"
#include "testing/release_builder.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace install = tavrin::core::install;
namespace patch = tavrin::core::patch;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::uint64_t file_bytes = 16 * mib;
constexpr std::size_t files_per_group = 8;
constexpr std::size_t io_buffer_bytes = 1 * mib;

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
  std::unique_ptr<install::VerifiedIndex> index;
  std::uint64_t payload = 0;
  std::uint64_t stored = 0;
};

// The release on the service; its payload, in order, in `source`.
Release generate(tavrin::testing::FakeReleaseService& service, std::uint64_t payload_mib,
                 const fs::path& source) {
  const std::size_t files = static_cast<std::size_t>((payload_mib * mib + file_bytes - 1) / file_bytes);
  auto out =
      must(tavrin::platform::File::open(source, {.write = true, .truncate = true, .create = true}), "source");
  Release release;
  install::RawIndex index{
      .format = 1, .executable = "data/g00/f00.pak", .objects_url = service.objects_url()};
  for (std::size_t first = 0; first < files; first += files_per_group) {
    const std::size_t g = first / files_per_group;
    install::RawGroup group{.format = 1};
    std::uint64_t offset = 0;
    for (std::size_t f = first; f < std::min(files, first + files_per_group); ++f) {
      patch::CountingSha256 file_hash;
      std::uint64_t at = 0;
      for (; at < file_bytes; at += install::chunk_bytes) {
        const std::string content = chunk_content(f * 1000 + at / install::chunk_bytes, install::chunk_bytes);
        file_hash.feed(content);
        must(out.write_all(content), "write source");
        std::string stored = tavrin::testing::zstd_frame(content);
        group.chunks.push_back({offset + at, install::sha256_hex(stored), stored.size(), content.size(),
                                install::sha256_hex(content)});
        release.stored += stored.size();
        service.add_object(std::move(stored));
      }
      group.files.push_back({fmt::format("data/g{:02}/f{:02}.pak", g, f - first), offset, file_bytes,
                             file_hash.finish_hex(), f == 0});
      offset += file_bytes;
    }
    group.payload_size = offset;
    release.payload += offset;
    const std::string json = tavrin::core::json::to_json(group);
    std::string table = tavrin::testing::zstd_frame(json);
    index.groups.push_back({install::sha256_hex(table), table.size(), json.size(), group.payload_size});
    service.add_object(std::move(table));
  }
  std::ranges::sort(index.groups, {}, &install::GroupRef::sha256);
  must(out.sync_all(), "flush source");
  release.index = std::make_unique<install::VerifiedIndex>(
      must(install::parse_release_index(tavrin::testing::zstd_frame(tavrin::core::json::to_json(index))),
           "index"));
  return release;
}

// The disk side, reduced to what every chunk costs: read the download back,
// decode it, check the decoded bytes, write them into the release files, and
// flush each file once its group is complete.
class WriteFilesApply final : public patch::ObjectApply {
 public:
  WriteFilesApply(const install::InstallStore& store, const std::vector<install::VerifiedGroup>& groups,
                  const install::VerifiedIndex& index, fs::path files)
      : store_(store), groups_(groups), index_(index), files_(std::move(files)), pending_(groups.size()) {}

  std::size_t group_count() const override { return groups_.size(); }
  std::uint64_t planned_files() const override { return planned_; }
  std::uint64_t files_to_plan() const override { return groups_.size() * files_per_group; }
  std::size_t completed_groups() const override { return completed_; }
  std::uint64_t done_bytes() const override { return done_; }

  patch::DownloadOutcome plan_group(patch::DownloadPool& pool, std::size_t g) override {
    for (const auto& file : groups_[g].files) {
      if (auto dir = install::ensure_parent_dir_once(created_, files_, file.path); !dir) {
        return std::unexpected(std::move(dir.error()));
      }
    }
    const std::string objects_url = index_.objects_url.serialize();
    for (std::size_t c = 0; c < groups_[g].chunks.size(); ++c) {
      const auto& chunk = groups_[g].chunks[c];
      waiting_[chunk.sha256] = {g, c};
      ++pending_[g];
      patch::push_download_job(
          pool,
          {chunk.sha256, tavrin::core::release_object_url(objects_url, chunk.sha256), chunk.size, false});
    }
    planned_ += groups_[g].files.size();
    return patch::Completion::Complete;
  }

  patch::DownloadOutcome apply(patch::DownloadPool& pool, patch::DownloadResult result) override {
    if (!result.outcome) return std::unexpected(std::move(result.outcome.error()));
    if (*result.outcome == patch::Completion::NotComplete) return patch::Completion::NotComplete;
    const auto [g, c] = waiting_.at(result.job.name);
    const install::ChunkRef& chunk = groups_[g].chunks[c];
    auto& sleeper = store_.clock();
    auto stored =
        patch::read_file_limited(pool.folder() / chunk.sha256, patch::stored_chunk_limit_bytes, sleeper);
    if (!stored) return std::unexpected(std::move(stored.error()));
    auto decoded = patch::decode_zstd_limited(*stored, patch::decoded_chunk_limit_bytes);
    if (!decoded || install::sha256_hex(*decoded) != chunk.decoded_sha256) {
      return std::unexpected(tavrin::core::PatchError(tavrin::core::PatchError::Integrity{}));
    }
    for (const auto& file : groups_[g].files) {
      const std::uint64_t start = std::max(file.offset, chunk.offset);
      const std::uint64_t end = std::min(file.offset + file.size, chunk.offset + chunk.decoded_size);
      if (start >= end) continue;
      const fs::path path = files_ / file.path;
      auto out = tavrin::core::attach_fs_context(tavrin::core::retry_open_create_write(path, sleeper),
                                                 "open or create for writing", path);
      if (!out) return std::unexpected(std::move(out.error()));
      if (!out->seek(tavrin::platform::SeekFrom::Start, static_cast<std::int64_t>(start - file.offset)) ||
          !out->write_all(std::string_view(*decoded).substr(start - chunk.offset, end - start))) {
        fail("write staged file");
      }
    }
    if (auto released = patch::release_downloaded_object(pool, result.job); !released) {
      return std::unexpected(std::move(released.error()));
    }
    done_ += chunk.decoded_size;
    if (--pending_[g] == 0) {
      for (const auto& file : groups_[g].files) {
        auto out = tavrin::core::retry_open_create_write(files_ / file.path, sleeper);
        if (!out || !out->sync_all()) fail("flush staged file");
      }
      ++completed_;
    }
    return patch::Completion::Complete;
  }

 private:
  const install::InstallStore& store_;
  const std::vector<install::VerifiedGroup>& groups_;
  const install::VerifiedIndex& index_;
  fs::path files_;
  std::vector<std::size_t> pending_;
  std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> waiting_;
  std::set<fs::path> created_;
  std::uint64_t planned_ = 0;
  std::size_t completed_ = 0;
  std::uint64_t done_ = 0;
};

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

RunFigures install_with(unsigned workers, const install::VerifiedIndex& index,
                        const std::shared_ptr<tavrin::core::ReleaseTransport>& transport,
                        const fs::path& folder) {
  auto store = must(install::prepare_installation_folder(folder, transport), "open installation");
  const fs::path staging = store.root() / "staging" / "bench";
  const fs::path files = must(install::create_install_dir(staging, "files"), "files");
  const fs::path partials = must(install::create_install_dir(staging, "partials"), "partials");
  const fs::path tables = must(install::create_install_dir(staging, "tables"), "tables");
  patch::CancelFlag cancel{false};

  const auto start = Clock::now();
  auto groups =
      must(patch::fetch_group_tables(store, {&index, tables, std::nullopt, &cancel}, {}), "group tables");
  if (!groups) fail("group tables: cancelled");
  const auto totals = patch::files_to_write(*groups, {});
  auto pool = must(patch::scan_download_cache(store, partials, cancel, patch::wanted_objects(index, *groups),
                                              totals.reserve()),
                   "download cache");
  WriteFilesApply apply(store, *groups, index, files);
  patch::DownloadProgress progress{.total = totals.total};
  auto outcome = must(patch::run_download_workers(*pool, workers, apply, progress), "download");
  if (outcome != patch::Completion::Complete) fail("download: cancelled");
  RunFigures figures{seconds_since(start), store.accounting().wire_bytes.load()};

  // Prove the result once, outside the timing.
  for (const auto& group : *groups) {
    for (const auto& file : group.files) {
      if (!must(patch::verify_file_digest(files / file.path, file.size, file.sha256), "verify")) {
        fail("installed file differs: " + file.path);
      }
    }
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t payload_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  if (payload_mib == 0) fail("usage: install_bench [payload MiB]");
  tavrin::testing::FakeReleaseService service;
  tavrin::testing::TempDir work;

  fmt::print("generating a release of {} MiB...\n", payload_mib);
  const fs::path source = work / "payload.bin";
  Release release = generate(service, payload_mib, source);
  fmt::print("release: {} groups, {:.0f} MiB of files, {:.0f} MiB stored\n", release.index->groups.size(),
             static_cast<double>(release.payload) / mib, static_cast<double>(release.stored) / mib);

  auto clients =
      must(tavrin::core::new_release_clients(
               {.launcher_version = "bench", .trust = tavrin::core::TrustAnchor::file(service.ca_file())}),
           "release clients");
  auto transport = std::make_shared<tavrin::core::ReleaseTransport>(std::move(clients));

  fmt::print("\n{:<34} {:>9} {:>11}\n", "", "seconds", "MiB/s");
  const double hash = hash_ceiling(source, release.payload);
  fmt::print("{:<34} {:>9} {:>11.0f}\n", "ceiling: SHA-256 of the payload", "", hash);
  const double copy = copy_ceiling(source, work / "copy.bin", release.payload);
  fmt::print("{:<34} {:>9} {:>11.0f}\n", "ceiling: sequential read+write", "", copy);
  for (const unsigned workers : {1u, 3u, 8u}) {
    const fs::path folder = work / fmt::format("install-{}", workers);
    const RunFigures run = install_with(workers, *release.index, transport, folder);
    fmt::print("{:<34} {:>9.2f} {:>11.0f}   ({:.0f} MiB on the wire)\n",
               fmt::format("install, {} worker{}", workers, workers == 1 ? "" : "s"), run.seconds,
               mib_per_s(release.payload, run.seconds), static_cast<double>(run.wire) / mib);
    fs::remove_all(folder);
  }
  return 0;
}
