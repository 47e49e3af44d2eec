// How fast the installation pipeline installs, updates and repairs the game,
// beside what the machine can do at best with the same bytes.
//
// Generates a release of at least 1 GiB at run time (nothing is stored),
// serves it from the loopback release service (HTTPS, connections kept) and
// runs the real install_or_update_game on it:
//   - an install into a fresh folder with 1, 3 and 8 download workers, each
//     beside an ideal install of the same objects with the same number of
//     threads, run just before it: each thread fetches whole files' chunks
//     over a kept TLS connection, hashes the stored object, decodes it,
//     hashes the chunk, writes it, hashes the file and flushes it once. The
//     ratio is the ideal's time over the install's (1.00: as fast);
//   - an update to a release in which 5 % of the bytes changed (whole files:
//     an update downloads every chunk of a changed file unless the release
//     carries a delta for it);
//   - a full repair, which hashes every installed file again and downloads
//     nothing when nothing is damaged;
//   - a delta-heavy update: bytes inserted into and appended to a tenth of
//     the files, with a delta for each; its download is shown beside the
//     least the format allows (per group the cheaper of its deltas and the
//     chunks its changed files need, plus the new group tables), and its
//     rebuilds beside `zstd -d --patch-from` on the same files.
// Two more ceilings are measured on the payload: SHA-256 as sha256sum would
// hash it, and a plain sequential read+write copy. Installs also show their
// peak memory (the process's high-water mark, reset before each run, less
// what the process held before it).
//
//   install_bench [payload MiB, default 1024; 0: none] [runs per figure, default 1]
// With several runs each figure is the median.
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ranges>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/base/sha256.h"
#include "core/base/verified_files.h"
#include "core/base/zstd_frame.h"
#include "core/install/accounting.h"
#include "core/install/installation.h"
#include "core/install/release_index.h"
#include "core/install/release_paths.h"
#include "core/install/signed_root.h"
#include "core/install/update_journal.h"
#include "core/json/record.h"
#include "core/net/http_client.h"
#include "core/net/release_http.h"
#include "core/patch/delta_rebuild.h"
#include "core/patch/install_run.h"
#include "platform/file_ops.h"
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
constexpr std::size_t large_files_per_group = 8;
constexpr std::size_t io_buffer_bytes = 1 * mib;
constexpr double changed_share = 0.05;
constexpr double delta_share = 0.10;
constexpr std::uint64_t inserted_bytes = 256 * 1024;
constexpr std::uint64_t appended_bytes = 1 * mib;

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

// File `f` of a release: 16 MiB, other content for another `variant`.
std::string file_content(std::size_t f, std::uint64_t variant) {
  std::string content;
  content.reserve(file_bytes);
  for (std::uint64_t at = 0; at < file_bytes; at += install::chunk_bytes) {
    content += chunk_content(variant + f * 1000 + at / install::chunk_bytes, install::chunk_bytes);
  }
  return content;
}

std::string file_path(std::size_t f) {
  return fmt::format("data/g{:02}/f{:02}.pak", f / large_files_per_group, f % large_files_per_group);
}

struct Release {
  std::uint64_t payload = 0;  // bytes of all files
  std::uint64_t stored = 0;   // bytes of all chunk objects
  std::vector<install::RawGroup> groups;
  std::vector<std::string> group_sha256;  // of each group's table object, in `groups` order
  std::vector<std::uint64_t> group_size;  // its stored size
  std::vector<install::DeltaRef> deltas;
  std::uint64_t index_size = 0;  // the stored index
};

// What a published release is made of, file by file.
struct Contents {
  std::size_t files = 0;
  std::function<std::string(std::size_t)> content_of;
  // The old content a delta rebuilds file `f` from, when it has one.
  std::function<std::optional<std::string>(std::size_t)> delta_base_of;
  // In release order: the paths of a group must sort.
  std::function<std::string(std::size_t)> path_of = file_path;
  std::size_t files_per_group = large_files_per_group;
};

// Publishes release `sequence` on the service: groups of
// `files_per_group` files, each group's payload cut into 2 MiB chunks. The payload goes to `source` when
// one is given.
Release publish(tavrin::testing::FakeReleaseService& service, std::uint64_t sequence,
                const Contents& contents, const fs::path* source) {
  std::optional<tavrin::platform::File> out;
  if (source) {
    out = must(tavrin::platform::File::open(*source, {.write = true, .truncate = true, .create = true}),
               "source");
  }
  Release release;
  install::RawIndex index{
      .format = 1, .executable = contents.path_of(0), .objects_url = service.objects_url()};
  const std::size_t per_group = contents.files_per_group;
  for (std::size_t first = 0; first < contents.files; first += per_group) {
    install::RawGroup group{.format = 1};
    std::string payload;
    for (std::size_t f = first; f < std::min(contents.files, first + per_group); ++f) {
      const std::string content = contents.content_of(f);
      const std::string sha = core::sha256_hex(content);
      group.files.push_back({contents.path_of(f), payload.size(), content.size(), sha, f == 0});
      if (contents.delta_base_of) {
        if (const auto base = contents.delta_base_of(f)) {
          std::string delta = tavrin::testing::zstd_delta(*base, content);
          const std::string name = core::sha256_hex(delta);
          index.deltas.push_back({contents.path_of(f), core::sha256_hex(*base), sha, name, delta.size()});
          service.add_object(std::move(delta));
        }
      }
      payload += content;
    }
    if (out) must(out->write_all(payload), "write source");
    for (std::uint64_t at = 0; at < payload.size(); at += install::chunk_bytes) {
      const std::string_view content = std::string_view(payload).substr(
          at, std::min<std::uint64_t>(install::chunk_bytes, payload.size() - at));
      std::string stored = tavrin::testing::zstd_frame(content);
      group.chunks.push_back(
          {at, core::sha256_hex(stored), stored.size(), content.size(), core::sha256_hex(content)});
      release.stored += stored.size();
      service.add_object(std::move(stored));
    }
    group.payload_size = payload.size();
    release.payload += payload.size();
    const std::string json = core::json::to_json(group);
    std::string table = tavrin::testing::zstd_frame(json);
    index.groups.push_back({core::sha256_hex(table), table.size(), json.size(), group.payload_size});
    release.group_sha256.push_back(core::sha256_hex(table));
    release.group_size.push_back(table.size());
    release.groups.push_back(std::move(group));
    service.add_object(std::move(table));
  }
  release.deltas = index.deltas;
  std::ranges::sort(index.groups, {}, &install::GroupRef::sha256);
  if (out) must(out->sync_all(), "flush source");

  std::string index_bytes = tavrin::testing::zstd_frame(core::json::to_json(index));
  const std::string index_sha = core::sha256_hex(index_bytes);
  release.index_size = index_bytes.size();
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

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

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

// The ideal install of `release` into `folder` with `threads` threads (see
// the header comment); its time in seconds.
double ideal_install(const core::HttpClient& client, const std::string& objects_url, const Release& release,
                     const fs::path& folder, unsigned threads) {
  struct Job {
    const install::RawGroup* group;
    const install::ReleaseFile* file;
  };
  std::vector<Job> jobs;
  for (const auto& group : release.groups) {
    for (const auto& file : group.files) jobs.push_back({&group, &file});
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto start = Clock::now();
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        std::string stored;
        std::string decoded;
        for (std::size_t j; (j = next.fetch_add(1)) < jobs.size();) {
          const install::ReleaseFile& file = *jobs[j].file;
          const fs::path path = folder / file.path;
          fs::create_directories(path.parent_path());
          auto out = tavrin::platform::File::open(path, {.write = true, .truncate = true, .create = true});
          if (!out) {
            failed = true;
            return;
          }
          patch::CountingSha256 file_hash;
          for (const install::ChunkRef& chunk : jobs[j].group->chunks) {
            const std::uint64_t begin = std::max(chunk.offset, file.offset);
            const std::uint64_t end = std::min(chunk.offset + chunk.decoded_size, file.offset + file.size);
            if (begin >= end) continue;
            auto response = client.send({.url = *core::parse_url(objects_url + chunk.sha256)});
            if (!response || response->status() != 200) {
              failed = true;
              return;
            }
            auto body = core::read_at_most(*response, patch::stored_chunk_limit_bytes + 1);
            if (!body || core::sha256_hex(*body) != chunk.sha256) {
              failed = true;
              return;
            }
            stored = std::move(*body);
            if (!patch::decode_zstd_limited_into(stored, patch::decoded_chunk_limit_bytes, decoded) ||
                core::sha256_hex(decoded) != chunk.decoded_sha256) {
              failed = true;
              return;
            }
            const std::string_view piece =
                std::string_view(decoded).substr(begin - chunk.offset, end - begin);
            if (!out->write_all(piece)) {
              failed = true;
              return;
            }
            file_hash.feed(piece);
          }
          if (!out->sync_all() || file_hash.finish_hex() != file.sha256) {
            failed = true;
            return;
          }
        }
      });
    }
  }
  const double seconds = seconds_since(start);
  if (failed) fail("ideal install failed");
  fs::remove_all(folder);
  return seconds;
}

// ---- Peak memory of one run

std::uint64_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return 0;
}

struct PeakMemory {
  std::uint64_t before_kib = status_kib("VmRSS:");
  bool reset = [] {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
  }();
  // MiB above what the process held before; nothing when the mark could not be reset.
  std::optional<double> mib_above() const {
    if (!reset) return std::nullopt;
    const std::uint64_t peak = status_kib("VmHWM:");
    return static_cast<double>(peak > before_kib ? peak - before_kib : 0) / 1024.0;
  }
};

struct RunFigures {
  double seconds = 0;
  std::uint64_t wire = 0;
  std::optional<double> peak_mib;
};

// One install_or_update_game, timed; the bytes from its accounting event.
RunFigures run(install::Installation& installation, std::uint8_t parallel, bool repair) {
  tavrin::testing::ScopedCapture capture(core::LevelFilter::Info, "tavrin_launcher_core::patch::accounting");
  installation.parallel_downloads = parallel;
  const PeakMemory memory;
  const auto start = Clock::now();
  auto outcome = must(patch::install_or_update_game(installation, repair, {}, {}), "run");
  const double seconds = seconds_since(start);
  if (!std::holds_alternative<patch::InstallOutcome::Ready>(outcome.value)) fail("run: not ready");
  std::uint64_t wire = 0;
  for (const auto& event : capture.events()) {
    if (auto bytes = event.field("wire_bytes")) wire = std::get<std::uint64_t>(*bytes);
  }
  return {seconds, wire, memory.mib_above()};
}

struct Ceilings {
  double hash = 0;  // MiB/s
  double copy = 0;  // MiB/s
};

std::string peak_text(const RunFigures& run) {
  return run.peak_mib ? fmt::format("{:.0f}", *run.peak_mib) : std::string("?");
}

void print_row(const std::string& name, const RunFigures& run, std::uint64_t bytes, const Ceilings& ceilings,
               std::optional<double> ideal_seconds = std::nullopt) {
  const double handled = static_cast<double>(bytes) / mib;
  const std::string ideal = ideal_seconds ? fmt::format("{:.2f}", *ideal_seconds) : std::string("-");
  const std::string ratio =
      ideal_seconds ? fmt::format("{:.2f}", *ideal_seconds / run.seconds) : std::string("-");
  fmt::print("{:<32} {:>8.2f} {:>8.0f} {:>11.1f} {:>6}   {:>7.2f} {:>7.2f} {:>7} {:>6}\n", name, run.seconds,
             handled / run.seconds, static_cast<double>(run.wire) / mib, peak_text(run),
             handled / ceilings.hash, handled / ceilings.copy, ideal, ratio);
}

// The least an update from `old` to `release` can download under the format:
// its index, every table that is new, and per group with changed files the cheaper of
// its deltas (when every changed file has one) and the chunk objects those
// files overlap. Tie: the chunks.
std::uint64_t minimum_download(const Release& old, const Release& release) {
  std::map<std::string, std::pair<std::uint64_t, std::string>> old_files;  // path -> size, sha
  for (const auto& group : old.groups) {
    for (const auto& file : group.files) old_files[file.path] = {file.size, file.sha256};
  }
  const std::set<std::string> old_tables(old.group_sha256.begin(), old.group_sha256.end());
  std::uint64_t total = release.index_size;
  for (std::size_t g = 0; g < release.groups.size(); ++g) {
    if (!old_tables.contains(release.group_sha256[g])) total += release.group_size[g];
    const install::RawGroup& group = release.groups[g];
    std::map<std::string, std::uint64_t> chunks;
    std::map<std::string, std::uint64_t> deltas;
    bool all_have_deltas = true;
    bool changed = false;
    for (const auto& file : group.files) {
      const auto it = old_files.find(file.path);
      if (it != old_files.end() && it->second == std::pair{file.size, file.sha256}) continue;
      changed = true;
      for (const auto& chunk : group.chunks) {
        if (std::max(chunk.offset, file.offset) <
            std::min(chunk.offset + chunk.decoded_size, file.offset + file.size))
          chunks[chunk.sha256] = chunk.size;
      }
      const auto delta = std::ranges::find_if(release.deltas, [&](const install::DeltaRef& d) {
        return d.path == file.path && d.to_sha256 == file.sha256 && it != old_files.end() &&
               d.from_sha256 == it->second.second;
      });
      if (delta == release.deltas.end()) {
        all_have_deltas = false;
      } else {
        deltas[delta->delta_object] = delta->delta_size;
      }
    }
    if (!changed) continue;
    std::uint64_t chunk_total = 0;
    for (const auto& [name, size] : chunks) chunk_total += size;
    std::uint64_t delta_total = 0;
    for (const auto& [name, size] : deltas) delta_total += size;
    total += all_have_deltas && delta_total < chunk_total ? delta_total : chunk_total;
  }
  return total;
}

void write_whole(const fs::path& path, std::string_view bytes) {
  auto file =
      must(tavrin::platform::File::open(path, {.write = true, .truncate = true, .create = true}), "create");
  must(file.write_all(bytes), "write");
}

// The release's rebuilds one after another with rebuild_from_delta, and the
// same with `zstd -d --patch-from`: their seconds.
std::pair<double, double> rebuild_speeds(const Release& release,
                                         const std::function<std::string(std::size_t)>& old_of,
                                         const std::function<std::string(std::size_t)>& new_of,
                                         const std::vector<std::size_t>& delta_files, const fs::path& work) {
  const fs::path old_dir = work / "old";
  const fs::path partials = work / "partials";
  const fs::path staged = work / "staged";
  const fs::path cli = work / "cli";
  for (const fs::path& dir : {old_dir, partials, staged, cli}) fs::create_directories(dir);
  std::vector<patch::DeltaCandidate> candidates;
  for (const std::size_t f : delta_files) {
    const std::string path = file_path(f);
    const auto delta = std::ranges::find(release.deltas, path, &install::DeltaRef::path);
    if (delta == release.deltas.end()) fail("delta missing");
    const fs::path old_file = old_dir / fmt::format("{}.old", f);
    const std::string new_content = new_of(f);
    write_whole(old_file, old_of(f));
    const std::string delta_bytes = tavrin::testing::zstd_delta(old_of(f), new_content);
    write_whole(partials / delta->delta_object, delta_bytes);
    candidates.push_back({path, delta->to_sha256, new_content.size(), old_file, *delta});
  }
  install::InstallAccounting accounting;
  const auto ours_start = Clock::now();
  for (const auto& candidate : candidates) {
    if (!must(patch::rebuild_from_delta(candidate, staged, partials, {}, {}, accounting), "rebuild")) {
      fail("rebuild paused");
    }
  }
  const double ours = seconds_since(ours_start);

  const auto cli_start = Clock::now();
  for (const auto& candidate : candidates) {
    const std::string out = (cli / candidate.delta.delta_object).string();
    const std::string old = candidate.old_file.string();
    const std::string delta = (partials / candidate.delta.delta_object).string();
    const pid_t child = fork();
    if (child == 0) {
      execlp("zstd", "zstd", "-q", "-f", "-d", "--long=27", ("--patch-from=" + old).c_str(), delta.c_str(),
             "-o", out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fail("zstd -d --patch-from failed (is zstd installed?)");
    }
  }
  const double theirs = seconds_since(cli_start);
  fs::remove_all(work);
  return {ours, theirs};
}

// ---- Many small files

constexpr std::size_t many_files = 100'000;
constexpr std::size_t files_per_folder = 100;
constexpr std::size_t small_files_per_group = 500;
constexpr std::size_t deep_files = 2'000;
constexpr std::size_t planned_deltas = 3'800;
constexpr std::uint64_t min_small_bytes = 512;
constexpr std::uint64_t max_small_bytes = 6 * 1024;

// 0.5 to 6 KiB, the same for the same file and variant.
std::string small_content(std::size_t f, std::uint64_t variant) {
  const std::uint64_t size =
      min_small_bytes + (f * 2'654'435'761ull) % (max_small_bytes - min_small_bytes + 1);
  return chunk_content(variant * 1'000'003 + f + 1, size);
}

// File `f` at `depth` path components: the folder number spelt over three
// levels, further levels "d", 100 files to a folder.
std::string small_path(std::size_t f, std::size_t depth) {
  const std::size_t folder = f / files_per_folder;
  std::string path = fmt::format("{}/{}/{}/", folder / 100 % 10, folder / 10 % 10, folder % 10);
  for (std::size_t level = 4; level < depth; ++level) path += "d/";
  return path + fmt::format("f{:02}.dat", f % files_per_folder);
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `job(i)` for i in [0, count) on `threads` threads; false when one failed.
bool run_parallel(std::size_t count, unsigned threads, const std::function<bool(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::jthread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; !failed && (i = next.fetch_add(1)) < count;) {
        if (!job(i)) failed = true;
      }
    });
  }
  workers.clear();
  return !failed;
}

// The ideal install of many files: each folder made once, each file
// created, written and flushed, on `threads` threads. Its seconds.
double ideal_write(const std::vector<std::string>& contents,
                   const std::function<std::string(std::size_t)>& path_of, const fs::path& folder,
                   unsigned threads) {
  const std::size_t folders = (contents.size() + files_per_folder - 1) / files_per_folder;
  const auto start = Clock::now();
  const bool done = run_parallel(folders, threads, [&](std::size_t d) {
    const std::size_t first = d * files_per_folder;
    std::error_code error;
    fs::create_directories((folder / path_of(first)).parent_path(), error);
    if (error) return false;
    for (std::size_t f = first; f < std::min(contents.size(), first + files_per_folder); ++f) {
      auto out = tavrin::platform::File::open(folder / path_of(f),
                                              {.write = true, .truncate = true, .create = true});
      if (!out || !out->write_all(contents[f]) || !out->sync_all()) return false;
    }
    return true;
  });
  const double seconds = seconds_since(start);
  if (!done) fail("ideal write failed");
  fs::remove_all(folder);
  return seconds;
}

// True when the file opens, reads to its end and has the SHA-256 `digest`.
bool hashes_to(const fs::path& path, const std::string& digest, std::span<std::byte> buffer) {
  auto in = tavrin::platform::File::open(path, {.read = true});
  if (!in) return false;
  patch::CountingSha256 hash;
  for (;;) {
    auto n = in->read(buffer);
    if (!n) return false;
    if (*n == 0) break;
    hash.feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), *n));
  }
  return hash.finish_hex() == digest;
}

// The ideal check of installed files: each opened, read and hashed, on
// `threads` threads. Its seconds.
double ideal_read_and_hash(const fs::path& files, const std::vector<std::string>& digests,
                           const std::function<std::string(std::size_t)>& path_of, unsigned threads) {
  const auto start = Clock::now();
  const bool done = run_parallel(digests.size(), threads, [&](std::size_t f) {
    std::array<std::byte, 64 * 1024> buffer{};
    return hashes_to(files / path_of(f), digests[f], buffer);
  });
  if (!done) fail("ideal read and hash failed");
  return seconds_since(start);
}

// The least a repair that builds a new generation can do: each file opened,
// read and hashed, then linked into a new tree (each folder made once), and
// the old tree's names removed after, on `threads` threads. Its seconds.
double ideal_relink(const fs::path& files, const std::vector<std::string>& digests,
                    const std::function<std::string(std::size_t)>& path_of, const fs::path& copy,
                    unsigned threads) {
  const std::size_t folders = (digests.size() + files_per_folder - 1) / files_per_folder;
  const auto folder_files = [&](std::size_t d) {
    return std::views::iota(d * files_per_folder, std::min(digests.size(), (d + 1) * files_per_folder));
  };
  const auto start = Clock::now();
  bool done = run_parallel(folders, threads, [&](std::size_t d) {
    std::error_code error;
    fs::create_directories((copy / path_of(d * files_per_folder)).parent_path(), error);
    if (error) return false;
    std::array<std::byte, 64 * 1024> buffer{};
    for (const std::size_t f : folder_files(d)) {
      if (!hashes_to(files / path_of(f), digests[f], buffer) ||
          !tavrin::platform::hard_link(files / path_of(f), copy / path_of(f)))
        return false;
    }
    return true;
  });
  done = done && run_parallel(folders, threads, [&](std::size_t d) {
           for (const std::size_t f : folder_files(d)) {
             if (!tavrin::platform::remove_file(copy / path_of(f))) return false;
           }
           return true;
         });
  std::error_code error;
  fs::remove_all(copy, error);
  const double seconds = seconds_since(start);
  if (!done || error) fail("ideal relink failed");
  return seconds;
}

fs::path active_files(const fs::path& folder) {
  auto current = must(install::read_current_file(folder), "current.json");
  if (!current) fail("nothing installed");
  return folder / install::generation_dir(current->slot) / install::files_dir_name;
}

// A release of `files` files at `depth` components, published as `sequence`.
Release publish_small(tavrin::testing::FakeReleaseService& service, std::uint64_t sequence,
                      const std::vector<std::string>& contents, std::size_t depth) {
  return publish(service, sequence,
                 {.files = contents.size(),
                  .content_of = [&](std::size_t f) { return contents[f]; },
                  .path_of = [depth](std::size_t f) { return small_path(f, depth); },
                  .files_per_group = small_files_per_group},
                 nullptr);
}

// The plan of 100,000 files with 3,800 deltas, made in memory: 200 group
// tables as a release stores them, each with 19 large files that a delta
// targets, and an index that lists them (more deltas than a stored index
// holds, so it is not read back). Every full chunk is one shared object, so
// the release stays within its object count.
void bench_planning() {
  constexpr std::size_t groups = many_files / small_files_per_group;
  constexpr std::size_t large_per_group = planned_deltas / groups;
  constexpr std::uint64_t large_bytes = install::min_delta_target_bytes + install::chunk_bytes;
  const std::string shared_chunk = core::sha256_hex("chunk");
  install::VerifiedIndex index{.format = 1,
                               .executable = small_path(0, 4),
                               .objects_url = *core::parse_url("https://example.test/objects/")};
  std::vector<install::VerifiedGroup> tables;
  for (std::size_t g = 0; g < groups; ++g) {
    install::RawGroup group{.format = 1};
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < small_files_per_group; ++i) {
      const std::size_t f = g * small_files_per_group + i;
      const bool large = i < large_per_group;
      std::uint64_t size = large ? large_bytes : min_small_bytes + f % (max_small_bytes - min_small_bytes);
      // The last file pads the payload to whole chunks.
      if (i + 1 == small_files_per_group)
        size += install::chunk_bytes - (offset + size) % install::chunk_bytes;
      const std::string sha = core::sha256_hex(fmt::format("file {}", f));
      group.files.push_back({small_path(f, 4), offset, size, sha, f == 0});
      if (large) {
        index.deltas.push_back({small_path(f, 4), core::sha256_hex(fmt::format("old {}", f)), sha,
                                core::sha256_hex(fmt::format("delta {}", f)), 1000});
      }
      offset += size;
    }
    for (std::uint64_t at = 0; at < offset; at += install::chunk_bytes) {
      group.chunks.push_back({at, shared_chunk, 1000, install::chunk_bytes, shared_chunk});
    }
    group.payload_size = offset;
    index.payload_size += offset;
    const std::string json = core::json::to_json(group);
    const std::string table = tavrin::testing::zstd_frame(json);
    const install::GroupRef ref{core::sha256_hex(table), table.size(), json.size(), offset};
    index.groups.push_back(ref);
    tables.push_back(must(install::validate_group_table(table, ref), "planning table"));
  }
  index.bytes = tavrin::testing::zstd_frame(fmt::format("{} groups, {} deltas", groups, index.deltas.size()));
  const install::VerifiedRoot root{.index = {.sha256 = core::sha256_hex(index.bytes),
                                             .url = index.objects_url,
                                             .size = index.bytes.size()}};
  const std::size_t deltas = index.deltas.size();
  const auto start = Clock::now();
  must(patch::assemble_release_plan(root, std::move(index), std::move(tables)), "plan");
  fmt::print("planning of {} files with {} deltas: {:.1f} ms\n", many_files, deltas,
             seconds_since(start) * 1000);
}

void bench_many_files(tavrin::testing::FakeReleaseService& service, const fs::path& work,
                      const std::function<install::Installation(const fs::path&)>& installation_in) {
  fmt::print("\ngenerating a release of {} files of 0.5 to 6 KiB, {} to a folder, 4 levels deep...\n",
             many_files, files_per_folder);
  std::vector<std::string> contents(many_files);
  std::vector<std::string> digests(many_files);
  std::uint64_t bytes = 0;
  for (std::size_t f = 0; f < many_files; ++f) {
    contents[f] = small_content(f, 0);
    digests[f] = core::sha256_hex(contents[f]);
    bytes += contents[f].size();
  }
  const auto path4 = [](std::size_t f) { return small_path(f, 4); };
  publish_small(service, 10, contents, 4);
  fmt::print("release: {} files, {:.0f} MiB\n\n", many_files, static_cast<double>(bytes) / mib);

  // 3 workers and as many flush threads.
  constexpr unsigned threads = 3;
  const double write_seconds = ideal_write(contents, path4, work / "ideal", threads);
  const fs::path folder = work / "many";
  install::Installation installation = installation_in(folder);
  const RunFigures installed = run(installation, 1, false);
  fmt::print(
      "install, 3 workers:    {:7.2f} s; ideal (create, write, flush; {} threads) {:7.2f} s; ratio {:.2f}\n",
      installed.seconds, threads, write_seconds, write_seconds / installed.seconds);

  contents[many_files / 2] = small_content(many_files / 2, 1);
  publish_small(service, 11, contents, 4);
  const double cpu_before = cpu_seconds();
  const RunFigures updated = run(installation, 1, false);
  const double cpu = cpu_seconds() - cpu_before;
  fmt::print(
      "update of one file:    {:7.2f} s; CPU {:.2f} s, {:.1f} µs per release file; downloaded {} bytes\n",
      updated.seconds, cpu, cpu * 1e6 / many_files, updated.wire);

  digests[many_files / 2] = core::sha256_hex(contents[many_files / 2]);
  // The repair checks and links the installed files on its 3 workers.
  const double hash_seconds = ideal_read_and_hash(active_files(folder), digests, path4, threads);
  const double relink_seconds =
      ideal_relink(active_files(folder), digests, path4, work / "ideal-relink", threads);
  const RunFigures repaired = run(installation, 1, true);
  fmt::print(
      "full repair:           {:7.2f} s; ideal (open, read, hash; {} threads)     {:7.2f} s; {:.2f} × the "
      "ideal\n",
      repaired.seconds, threads, hash_seconds, repaired.seconds / hash_seconds);
  fmt::print("{:33}ideal (those, a link in, an unlink out) {:7.2f} s; {:.2f} × that ideal\n", "",
             relink_seconds, repaired.seconds / relink_seconds);
  fs::remove_all(folder);

  std::vector<double> deep_seconds;
  const std::vector<std::string> deep(contents.begin(), contents.begin() + deep_files);
  for (const std::size_t depth : {std::size_t{64}, std::size_t{4}}) {
    publish_small(service, depth == 64 ? 20 : 30, deep, depth);
    const fs::path deep_folder = work / fmt::format("depth-{}", depth);
    install::Installation deep_installation = installation_in(deep_folder);
    deep_seconds.push_back(run(deep_installation, 1, false).seconds);
    fs::remove_all(deep_folder);
  }
  fmt::print("install of {} files:  {:7.2f} s at depth 64, {:.2f} s at depth 4; ratio {:.2f}\n", deep_files,
             deep_seconds[0], deep_seconds[1], deep_seconds[0] / deep_seconds[1]);
  bench_planning();
}

// The large release: installs with 1, 3 and 8 workers, updates, a repair
// and a delta-heavy update (see the header comment).
void bench_large(tavrin::testing::FakeReleaseService& service, const fs::path& work,
                 const std::function<install::Installation(const fs::path&)>& installation_in,
                 std::uint64_t payload_mib, std::uint64_t runs) {
  fmt::print("generating a release of {} MiB...\n", payload_mib);
  const fs::path source = work / "payload.bin";
  const std::size_t files = static_cast<std::size_t>((payload_mib * mib + file_bytes - 1) / file_bytes);
  const Release first =
      publish(service, 1, {files, [](std::size_t f) { return file_content(f, 0); }, {}}, &source);
  std::set<std::size_t> changed;
  const auto changed_files = std::max<std::size_t>(1, static_cast<std::size_t>(files * changed_share + 0.5));
  for (std::size_t i = 0; i < changed_files; ++i) changed.insert(i * files / changed_files);
  const std::uint64_t changed_bytes = changed.size() * file_bytes;
  fmt::print(
      "release: {} files, {:.0f} MiB of files, {:.0f} MiB stored; the update changes {} files ({:.0f} MiB)\n",
      files, static_cast<double>(first.payload) / mib, static_cast<double>(first.stored) / mib,
      changed.size(), static_cast<double>(changed_bytes) / mib);

  const core::HttpClient ideal_client =
      must(core::HttpClient::create({.trust = core::TrustAnchor::file(service.ca_file())}), "ideal client");

  const Ceilings ceilings{hash_ceiling(source, first.payload),
                          copy_ceiling(source, work / "copy.bin", first.payload)};
  fs::remove(source);
  fmt::print("\nceilings: SHA-256 {:.0f} MiB/s, sequential read+write {:.0f} MiB/s; {} run(s) per figure\n",
             ceilings.hash, ceilings.copy, runs);
  fmt::print("\n{:<32} {:>8} {:>8} {:>11} {:>6}   {:>23} {:>6}\n", "", "seconds", "MiB/s", "downloaded",
             "peak", "ceilings (s)", "ratio");
  fmt::print("{:<32} {:>8} {:>8} {:>11} {:>6}   {:>7} {:>7} {:>7} {:>6}\n", "", "", "", "MiB", "MiB", "hash",
             "copy", "ideal", "");

  // 2 × flag + 1 workers, clamped to 8.
  const std::pair<unsigned, std::uint8_t> worker_counts[] = {{1, 0}, {3, 1}, {8, 4}};
  fs::path kept;
  for (const auto& [workers, flag] : worker_counts) {
    std::vector<double> ideal_seconds;
    std::vector<RunFigures> installs;
    for (std::uint64_t r = 0; r < runs; ++r) {
      ideal_seconds.push_back(
          ideal_install(ideal_client, service.objects_url(), first, work / "ideal", workers));
      const fs::path folder = work / fmt::format("install-{}-{}", workers, r);
      install::Installation installation = installation_in(folder);
      installs.push_back(run(installation, flag, false));
      if (!kept.empty()) fs::remove_all(kept);
      kept = folder;
    }
    std::vector<double> ratios;
    for (std::uint64_t r = 0; r < runs; ++r) ratios.push_back(ideal_seconds[r] / installs[r].seconds);
    // The run whose ratio is the median, shown whole.
    const double mid = median(ratios);
    const auto shown = std::ranges::find_if(std::views::iota(std::uint64_t{0}, runs),
                                            [&](std::uint64_t r) { return ratios[r] == mid; });
    print_row(fmt::format("install, {} worker{}", workers, workers == 1 ? "" : "s"), installs[*shown],
              first.payload, ceilings, ideal_seconds[*shown]);
  }

  install::Installation installation = installation_in(kept);
  const Release second = publish(
      service, 2,
      {files, [&](std::size_t f) { return file_content(f, changed.contains(f) ? 2'000'000 : 0); }, {}},
      nullptr);
  print_row(fmt::format("update of {:.0f} %, 3 workers", changed_share * 100), run(installation, 1, false),
            changed_bytes, ceilings);
  print_row("full repair, 3 workers", run(installation, 1, true), first.payload, ceilings);

  // Insertions into and appends to a tenth of the files, each with a delta.
  const auto second_of = [&](std::size_t f) { return file_content(f, changed.contains(f) ? 2'000'000 : 0); };
  std::vector<std::size_t> delta_files;
  const auto delta_count = std::max<std::size_t>(2, static_cast<std::size_t>(files * delta_share + 0.5));
  for (std::size_t i = 0; i < delta_count; ++i) delta_files.push_back((i * files / delta_count + 3) % files);
  std::ranges::sort(delta_files);
  delta_files.erase(std::ranges::unique(delta_files).begin(), delta_files.end());
  const auto third_of = [&](std::size_t f) {
    std::string content = second_of(f);
    const auto at = std::ranges::lower_bound(delta_files, f);
    if (at == delta_files.end() || *at != f) return content;
    if ((at - delta_files.begin()) % 2 == 0) {
      content.insert(content.size() / 3, chunk_content(3'000'000 + f, inserted_bytes));
    } else {
      content += chunk_content(4'000'000 + f, appended_bytes);
    }
    return content;
  };
  const auto delta_base = [&](std::size_t f) -> std::optional<std::string> {
    if (!std::ranges::binary_search(delta_files, f)) return std::nullopt;
    return second_of(f);
  };
  const Release third = publish(service, 3, {files, third_of, delta_base}, nullptr);
  std::uint64_t delta_bytes = 0;
  for (const std::size_t f : delta_files) delta_bytes += third_of(f).size();
  const RunFigures delta_update = run(installation, 1, false);
  print_row(fmt::format("delta update of {} files", delta_files.size()), delta_update, delta_bytes, ceilings);
  const std::uint64_t minimum = minimum_download(second, third);
  fmt::print("\ndelta update: downloaded {} bytes, the format's minimum {} bytes ({:.3f})\n",
             delta_update.wire, minimum,
             static_cast<double>(delta_update.wire) / static_cast<double>(minimum));
  std::vector<double> ours;
  std::vector<double> theirs;
  for (std::uint64_t r = 0; r < runs; ++r) {
    const auto [a, b] = rebuild_speeds(third, second_of, third_of, delta_files, work / "rebuild");
    ours.push_back(a);
    theirs.push_back(b);
  }
  fmt::print(
      "rebuilds of {} files ({:.0f} MiB): {:.2f} s; zstd -d --patch-from: {:.2f} s; speed ratio {:.2f}\n",
      delta_files.size(), static_cast<double>(delta_bytes) / mib, median(ours), median(theirs),
      median(theirs) / median(ours));
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t payload_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::uint64_t runs = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  if (runs == 0) fail("usage: install_bench [payload MiB] [runs]");
  tavrin::testing::FakeReleaseService service;
  service.server().keep_connections(1'000'000);
  tavrin::testing::TempDir work;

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
  if (payload_mib > 0) bench_large(service, work.path(), installation_in, payload_mib, runs);
  bench_many_files(service, work.path(), installation_in);
  return 0;
}
