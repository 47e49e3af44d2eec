/*
 * Runs the download pool against a fixture whose service can be scripted to fail, and checks the
 * files, events and progress reports that result. In the full runs a SmallRelease registers its
 * objects, the fixture makes a pool from their wanted sizes, and run_download_workers lets
 * CheckingApply plan groups into jobs and take back each result. Partial files that a test wants
 * counted as cached must be on disk before the pool is made. The admission tests call the pool
 * from the test thread with no workers, so the reserved bytes can be followed step by step. The
 * group table tests fetch through the fixture's store without a pool.
 */
#include "core/patch/download_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "core/patch/delta_rebuild.h"
#include "core/patch/download_fixture_test.h"
#include "testing/capture_sink.h"
#include "testing/https_server.h"
#include "testing/release_builder.h"

namespace tavrin::core::patch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ObjectFault;

constexpr std::uint64_t mib = 1024 * 1024;

// Groups of objects, applied by checking each object's bytes. A failed
// delta download falls back to the chunks listed for it, as the disk apply
// does; any other failure ends the stage.
class CheckingApply final : public ObjectApply {
 public:
  // With a delta set, the objects are not requested at planning time; they are the chunks that
  // apply() asks for if the delta fails.
  struct Group {
    std::vector<std::string> objects;
    std::optional<std::string> delta;  // requested instead of the objects
  };

  // pending_ takes its size from the member groups_, not from the moved-from parameter, so groups_
  // must stay declared before pending_.
  CheckingApply(test::DownloadFixture& fixture, std::vector<Group> groups,
                std::map<std::string, std::string> bytes)
      : fixture_(fixture),
        groups_(std::move(groups)),
        bytes_(std::move(bytes)),
        pending_(groups_.size(), 0) {}

  std::size_t group_count() const override { return groups_.size(); }

  // Queues the group's jobs while planning and counts what the group still waits for.
  DownloadOutcome plan_group(DownloadPool& pool, std::size_t index) override {
    const Group& group = groups_[index];
    if (group.delta) {
      request(pool, *group.delta, index, true);
    } else {
      for (const std::string& name : group.objects) request(pool, name, index, false);
    }
    ++planned_;
    // A group that asks for nothing never gets a result, so it has to be counted as completed here
    // or the run could not reach its group count.
    if (pending_[index] == 0) ++completed_;
    return Completion::Complete;
  }

  // Settles one job for every group that waited for it: a delta failure becomes chunk requests, a
  // success is compared with the expected bytes and released, and anything else ends the stage.
  DownloadOutcome apply(DownloadPool& pool, DownloadResult result) override {
    const std::string name = result.job.name;
    // The waiter entry is removed before anything is requested again, because request() pushes a
    // job only for a name without an entry. An object asked for after its result was handled is
    // therefore downloaded anew.
    const std::vector<std::size_t> waiters = std::move(waiters_[name]);
    waiters_.erase(name);
    if (!result.outcome) {
      // Falling back needs both a job that may not be requeued and an error that
      // pipeline_error_kind recognises. A plain chunk that fails fails the run.
      if (!result.job.requeue_forbidden || !pipeline_error_kind(result.outcome.error())) {
        return std::unexpected(std::move(result.outcome.error()));
      }
      failed_deltas_.push_back(name);
      // Each waiting group swaps its one delta for its chunks. With three chunks listed, its count
      // goes from 1 to 0 and then up to 3, and completed_ is left alone because the group still
      // has work.
      for (std::size_t group : waiters) {
        --pending_[group];
        for (const std::string& chunk : groups_[group].objects) request(pool, chunk, group, false);
      }
      return Completion::Complete;
    }
    // A cancelled download is passed on before the file is looked at, since its partial may hold
    // only the start of the object.
    if (*result.outcome == Completion::NotComplete) return Completion::NotComplete;
    // The comparison comes before the release, after which the partial file is no longer expected
    // to exist.
    EXPECT_EQ(testing::read_file(fixture_.partial(name)), bytes_.at(name)) << name;
    applied_.push_back(name);
    done_ += bytes_.at(name).size();
    if (auto released = release_downloaded_object(pool, result.job); !released) {
      return std::unexpected(std::move(released.error()));
    }
    // An object shared by two groups counts down both. If they wait for 4 and 5 objects, its
    // arrival leaves 3 and 4, and a group completes on reaching zero.
    for (std::size_t group : waiters) {
      if (--pending_[group] == 0) ++completed_;
    }
    return Completion::Complete;
  }

  std::size_t completed_groups() const override { return completed_; }
  std::uint64_t done_bytes() const override { return done_; }
  std::uint64_t planned_files() const override { return planned_; }
  std::uint64_t files_to_plan() const override { return groups_.size(); }

  const std::vector<std::string>& applied() const { return applied_; }
  const std::vector<std::string>& failed_deltas() const { return failed_deltas_; }

 private:
  // Makes one download serve several groups: the first to ask for a name pushes the job, and later
  // ones only join its waiter list. The count goes up for each request, fresh or not, to match the
  // countdown in apply().
  void request(DownloadPool& pool, const std::string& name, std::size_t group, bool delta) {
    ++pending_[group];
    auto [it, fresh] = waiters_.try_emplace(name);
    it->second.push_back(group);
    if (fresh) push_download_job(pool, fixture_.job(name, delta));
  }

  test::DownloadFixture& fixture_;
  std::vector<Group> groups_;
  std::map<std::string, std::string> bytes_;
  // Objects each group still waits for, by group index. Nothing in this class is locked, so
  // plan_group() and apply() must not overlap.
  std::vector<std::size_t> pending_;
  // Groups to settle when an object's result arrives; a name has an entry only while its job is
  // outstanding.
  std::map<std::string, std::vector<std::size_t>> waiters_;
  std::vector<std::string> applied_;
  std::vector<std::string> failed_deltas_;
  std::size_t planned_ = 0;
  std::size_t completed_ = 0;
  std::uint64_t done_ = 0;
};

// A few groups of distinct objects on the fixture's service, one shared by
// two groups.
struct SmallRelease {
  std::vector<CheckingApply::Group> groups;
  std::map<std::string, std::string> bytes;
  WantedObjects wanted;

  // Builds the groups with a different size for each object, so no two contents can be equal as
  // long as a group has at most 1000 of them. For example, g = 2 and i = 3 give 42'003 bytes.
  explicit SmallRelease(test::DownloadFixture& fixture, std::size_t group_count = 3,
                        std::size_t per_group = 4) {
    for (std::size_t g = 0; g < group_count; ++g) {
      CheckingApply::Group group;
      for (std::size_t i = 0; i < per_group; ++i)
        group.objects.push_back(add(fixture, 40'000 + g * 1000 + i));
      groups.push_back(std::move(group));
    }
    // The second group ends up with one object more than the others, but the maps hold the shared
    // one once: three groups of four make 13 references to 12 objects.
    if (group_count > 1) groups[1].objects.push_back(groups[0].objects[0]);
  }
  // Registers an object with the service and in both maps without putting it in a group, so a test
  // can use the result as a delta. The size is noted before the content is moved away.
  std::string add(test::DownloadFixture& fixture, std::size_t size) {
    std::string content = testing::pattern_bytes(size);
    const std::string name = fixture.add_object(content);
    wanted[name] = content.size();
    bytes[name] = std::move(content);
    return name;
  }
};

// Keeps the order of the reports, so front() and back() of the result are the first and last of
// that stage.
std::vector<InstallProgress> recorded(const std::vector<InstallProgress>& all, InstallStage stage) {
  std::vector<InstallProgress> out;
  for (const auto& p : all) {
    if (p.stage == stage) out.push_back(p);
  }
  return out;
}

class PoolWorkerCounts : public ::testing::TestWithParam<unsigned> {};

TEST_P(PoolWorkerCounts, EveryObjectIsFetchedOnceAndHandedOverInFull) {
  testing::ScopedCapture capture;
  test::DownloadFixture fixture;
  SmallRelease release(fixture);
  auto pool = fixture.pool(release.wanted);
  CheckingApply apply(fixture, release.groups, release.bytes);
  std::vector<InstallProgress> reports;
  // The total bears no relation to the object sizes, so finding it in the last report shows that
  // it was passed through rather than computed.
  DownloadProgress progress{.callback = [&](const InstallProgress& p) { reports.push_back(p); },
                            .total = 1234};

  ASSERT_EQ(run_download_workers(*pool, GetParam(), apply, progress), Completion::Complete);

  // The shared object must be applied once although two groups wait for it, which makes 12 results
  // for 13 references.
  EXPECT_EQ(apply.applied().size(), release.bytes.size());
  for (const auto& [name, bytes] : release.bytes)
    EXPECT_EQ(fixture.service.object_requests(name), 1u) << name;
  EXPECT_TRUE(fs::is_empty(fixture.partials()));
  EXPECT_EQ(pool->reserved(), 0u);

  // Planning reports once for each group, whatever the number of workers.
  const auto preparing = recorded(reports, InstallStage::Preparing);
  ASSERT_EQ(preparing.size(), 3u);
  EXPECT_EQ(preparing.back().done, 3u);
  const auto downloading = recorded(reports, InstallStage::Downloading);
  ASSERT_GE(downloading.size(), 2u);
  // Summed over distinct objects, so the shared one counts once: 4 * (40'000 + 41'000 + 42'000) +
  // 3 * (0 + 1 + 2 + 3) = 492'018 bytes.
  std::uint64_t all_bytes = 0;
  for (const auto& [name, bytes] : release.bytes) all_bytes += bytes.size();
  EXPECT_EQ(downloading.front().pipeline->bytes_to_fetch, all_bytes);
  EXPECT_EQ(downloading.back().pipeline->completed_groups, 3u);
  EXPECT_EQ(downloading.back().pipeline->total_groups, 3u);
  EXPECT_EQ(downloading.back().pipeline->received_bytes, all_bytes);
  EXPECT_EQ(downloading.back().done, all_bytes);
  EXPECT_EQ(downloading.back().total, 1234u);

  // The checks in the loop run only if the event turns up, so the flag makes a missing event fail
  // the test.
  bool joined = false;
  for (const auto& event : capture.events()) {
    if (event.message != "download workers joined") continue;
    joined = true;
    EXPECT_EQ(event.field("workers"), FieldValue(std::uint64_t{GetParam()}));
    const auto peak = std::get<std::uint64_t>(*event.field("peak_encoded_bytes"));
    EXPECT_GT(peak, 0u);
    EXPECT_LE(peak, admission_budget_bytes);
  }
  EXPECT_TRUE(joined);
}

// One worker handles the 12 objects in turn, three have to share them, and eight is the upper
// limit of clamp_worker_count.
INSTANTIATE_TEST_SUITE_P(Workers, PoolWorkerCounts, ::testing::Values(1u, 3u, 8u));

TEST(DownloadPool, AFailingChunkGoesBehindTheOthersThreeTimesBeforeItEndsTheRun) {
  // Four faults use up the first fetch, so the object is queued again once and its second fetch
  // succeeds. Sixteen use up four fetches of four attempts, which gives rounds 1, 2 and 3 and then
  // the error.
  for (const std::size_t failures : {std::size_t{4}, std::size_t{16}}) {
    SCOPED_TRACE(failures);
    testing::ScopedCapture capture;
    test::DownloadFixture fixture;
    SmallRelease release(fixture, 1, 2);
    const std::string flaky = release.groups[0].objects[0];
    // Each fetch makes 4 attempts (one and 3 retries); 4 fetches give up.
    fixture.service.script_object(flaky, std::vector<ObjectFault>(failures, ObjectFault::unavailable(0s)));
    auto pool = fixture.pool(release.wanted);
    CheckingApply apply(fixture, release.groups, release.bytes);
    DownloadProgress progress;
    auto outcome = run_download_workers(*pool, 2, apply, progress);

    std::vector<FieldValue> rounds;
    for (const auto& event : capture.events()) {
      if (event.message == "object stalled; queued behind the others")
        rounds.push_back(*event.field("round"));
    }
    if (failures == 4) {
      EXPECT_EQ(outcome, Completion::Complete);
      EXPECT_EQ(rounds, std::vector<FieldValue>{std::uint64_t{1}});
    } else {
      ASSERT_FALSE(outcome.has_value());
      ASSERT_TRUE(outcome.error().is<PatchError::Http>()) << outcome.error().debug();
      // The error that ends the run is still the service's own answer, not a general one about
      // giving up.
      EXPECT_EQ(outcome.error().get<PatchError::Http>()->status, 503);
      EXPECT_EQ(rounds, (std::vector<FieldValue>{std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}}));
      EXPECT_EQ(fixture.service.object_requests(flaky), 16u);
    }
  }
}

TEST(DownloadPool, AFailedDeltaDownloadReachesTheApplyWhichFallsBackToChunks) {
  test::DownloadFixture fixture;
  SmallRelease release(fixture, 2, 2);
  // Added before the pool is made, so that the delta's size is among the wanted objects too.
  const std::string delta = release.add(fixture, 1000);
  fixture.service.script_object(delta, {ObjectFault::not_found()});
  // The group keeps its three objects, its own two and the shared one, and these now serve as the
  // fallback.
  release.groups[1].delta = delta;
  auto pool = fixture.pool(release.wanted);
  CheckingApply apply(fixture, release.groups, release.bytes);
  DownloadProgress progress;

  ASSERT_EQ(run_download_workers(*pool, 3, apply, progress), Completion::Complete);
  EXPECT_EQ(apply.failed_deltas(), std::vector<std::string>{delta});
  EXPECT_EQ(fixture.service.object_requests(delta), 1u);  // never queued again
  // Every chunk of both groups arrived (the shared one possibly twice: the
  // fallback may ask for it again after the first group applied it).
  const std::set<std::string> applied(apply.applied().begin(), apply.applied().end());
  // Two chunks of the first group and two of the second; the set folds a shared chunk that was
  // applied twice into one.
  EXPECT_EQ(applied.size(), 4u);
  EXPECT_FALSE(applied.contains(delta));
}

// A fetched chunk is decoded, checked and written by the worker where the
// job places it; a placement that cannot be written is the job's outcome.
TEST(DownloadPool, AWorkerWritesACheckedChunkWhereTheJobPlacesIt) {
  test::DownloadFixture fixture;
  const fs::path out = fixture.root() / "out";
  fs::create_directories(out / "a folder");
  // Makes a job for a compressed chunk. Name and job size belong to the stored frame that is
  // downloaded, while the second size and the hash describe the content after decoding.
  const auto chunk_job = [&](const std::string& content, std::vector<ChunkPlacement> placements) {
    const std::string stored = testing::zstd_frame(content);
    const std::string name = fixture.add_object(stored);
    DownloadJob job = fixture.job(name);
    job.chunk = install::ChunkRef{0, name, stored.size(), content.size(), core::sha256_hex(content)};
    job.placements = std::move(placements);
    return job;
  };
  const std::string content = testing::pattern_bytes(100'000);
  // A placement gives the file, the offset in it, the offset in the content and the length. The
  // content is split at 60'000, and the second part starts 10 bytes into its file.
  const DownloadJob placed = chunk_job(content, {{out / "a", 0, 0, 60'000}, {out / "b", 10, 60'000, 40'000}});
  // The target is an existing folder, so opening it for writing fails although the download and
  // the decoding are fine.
  const DownloadJob blocked = chunk_job("other content", {{out / "a folder", 0, 0, 5}});

  auto pool = fixture.pool({{placed.name, placed.size}, {blocked.name, blocked.size}});
  push_download_job(*pool, placed);
  push_download_job(*pool, blocked);
  auto workers = PoolWorkers::start(*pool, 1);
  ASSERT_TRUE(workers.has_value());
  std::map<std::string, DownloadResult> results;
  // Popping does not wait for a result, so the loop sleeps until the pool changes whenever there
  // is none. Both results are collected before the workers are joined.
  while (results.size() < 2) {
    if (auto result = pop_download_result(*pool)) {
      results.emplace(result->job.name, std::move(*result));
    } else {
      wait_for_pool_change(*pool);
    }
  }
  ASSERT_TRUE(workers->join().has_value());

  const DownloadResult& written = results.at(placed.name);
  ASSERT_EQ(written.outcome, Completion::Complete);
  EXPECT_TRUE(written.placed);
  // Compared as a plain condition, so a mismatch does not print 100'000 bytes.
  EXPECT_TRUE(written.decoded == content);
  EXPECT_EQ(testing::read_file(out / "a"), content.substr(0, 60'000));
  // The 10 bytes in front of the placement were never written and read back as zeros.
  EXPECT_EQ(testing::read_file(out / "b"), std::string(10, '\0') + content.substr(60'000));

  const DownloadResult& failed = results.at(blocked.name);
  ASSERT_FALSE(failed.outcome.has_value());
  const auto* error = failed.outcome.error().get<PatchError::Filesystem>();
  ASSERT_NE(error, nullptr) << failed.outcome.error().debug();
  // The operation and path name the placement that failed, so the error can be told apart from one
  // of the download.
  EXPECT_EQ(error->operation, "open or create for writing");
  EXPECT_EQ(error->path, out / "a folder");
  EXPECT_FALSE(failed.placed);
}

TEST(DownloadPool, APlanWithNothingToFetchFinishesWithoutAdmittingAJob) {
  testing::ScopedCapture capture;
  test::DownloadFixture fixture;
  auto pool = fixture.pool({});
  // Two groups without objects: each is completed while it is planned, so the run has to end
  // although no result ever arrives.
  CheckingApply apply(fixture, {{}, {}}, {});
  DownloadProgress progress;
  ASSERT_EQ(run_download_workers(*pool, 4, apply, progress), Completion::Complete);
  for (const auto& event : capture.events()) {
    EXPECT_NE(event.message, "download admitted");
    if (event.message == "download workers joined") {
      EXPECT_EQ(event.field("peak_encoded_bytes"), FieldValue(std::uint64_t{0}));
    }
  }
}

TEST(DownloadPool, CancellingEndsTheRunQuicklyAndKeepsThePartialFiles) {
  // Real time here: the workers sleep out a real Retry-After of an hour.
  test::DownloadFixture fixture(&platform::real_clock());
  SmallRelease release(fixture, 2, 2);
  for (const auto& group : release.groups) {
    for (const auto& name : group.objects) {
      // The first request delivers 1000 bytes and breaks off; the second is told to wait for an
      // hour. That leaves a partial file of known length behind each sleeping worker.
      fixture.service.script_object(name, {ObjectFault::cut_after(1000), ObjectFault::unavailable(3600s)});
    }
  }
  auto pool = fixture.pool(release.wanted);
  CheckingApply apply(fixture, release.groups, release.bytes);
  DownloadProgress progress;
  // The run blocks until it is cancelled, so it needs its own thread. Eight workers cover the four
  // distinct objects; with fewer than four, sleeping workers would keep some object from being
  // asked for at all.
  auto run = std::async(std::launch::async, [&] { return run_download_workers(*pool, 8, apply, progress); });

  // Wait until every object was asked for twice: all workers now sleep.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  const auto all_waiting = [&] {
    for (const auto& [name, bytes] : release.bytes) {
      if (fixture.service.object_requests(name) < 2) return false;
    }
    return true;
  };
  while (!all_waiting() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(all_waiting());

  const auto cancelled_at = std::chrono::steady_clock::now();
  fixture.cancel.request_stop();
  // Cancelling is an outcome of its own and not an error.
  EXPECT_EQ(run.get(), Completion::NotComplete);
  // At once by design (the sleeps end on the stop); far below the hour the
  // workers would otherwise sleep, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 10s);
  for (const auto& [name, bytes] : release.bytes) {
    // Exactly the bytes received before the cut remain.
    EXPECT_EQ(testing::read_file(fixture.partial(name)), bytes.substr(0, 1000));
  }
}

// Sparse partial files: budget-sized caches without writing the bytes.
void sparse_file(const fs::path& path, std::uint64_t size) {
  // The file must exist before resize_file can extend it.
  testing::write_file(path, "");
  fs::resize_file(path, size);
}

TEST(DownloadCache, KeepsWantedPartialsWithinTheBudgetAndDeletesTheRest) {
  test::DownloadFixture fixture;
  sparse_file(fixture.partial("a"), 200 * mib);
  sparse_file(fixture.partial("b"), 100 * mib);
  testing::write_file(fixture.partial("c"), "longer than its object");
  testing::write_file(fixture.partial("unwanted"), "x");
  testing::write_file(fixture.partial("rebuilt-a"), "x");
  // The partial of c holds 22 bytes for an object of 3, so it cannot be a beginning of it and is
  // deleted even though c is wanted.
  const WantedObjects wanted = {{"a", 300 * mib}, {"b", 300 * mib}, {"c", 3}};
  auto pool = fixture.pool(wanted);
  ASSERT_NE(pool, nullptr);

  // Whichever of a and b came first is kept; both would exceed 256 MiB.
  const bool kept_a = fs::exists(fixture.partial("a"));
  const bool kept_b = fs::exists(fixture.partial("b"));
  // The order in which a folder is listed is not fixed, so the test accepts either file but not
  // both: 200 + 100 MiB is over the budget, while each fits alone.
  EXPECT_NE(kept_a, kept_b);
  EXPECT_EQ(pool->reserved(), kept_a ? 200 * mib : 100 * mib);
  // The bytes kept on disk are already reserved when the pool is made, before any job is admitted.
  EXPECT_EQ(pool->found_cached_bytes(wanted), pool->reserved());
  for (const char* gone : {"c", "unwanted", "rebuilt-a"})
    EXPECT_FALSE(fs::exists(fixture.partial(gone))) << gone;

  // A folder among the partials makes the whole scan fail, unlike an unwanted file, which is just
  // deleted.
  fs::create_directory(fixture.partial("folder"));
  auto refused = scan_download_cache(fixture.store(), fixture.partials(), fixture.cancel.get_token(), {}, 0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is<PatchError::UnsafePath>());
}

// Admission straight from the test thread; a helper cancels after a while
// so that a broken rule fails the test instead of hanging it.
class Admission : public ::testing::Test {
 protected:
  // The guard gives admission about 5 seconds (500 sleeps of 10 ms) before it stops the pool, and
  // a blocked call then returns nothing. The guard is declared after the flag it reads, so it is
  // stopped and joined before the flag goes away. Its stop applies to the whole fixture, so later
  // admissions come back empty too.
  std::optional<DownloadJob> admit(DownloadPool& pool) {
    std::atomic<bool> done{false};
    std::jthread guard([&](std::stop_token stop) {
      for (int i = 0; i < 500 && !stop.stop_requested() && !done.load(); ++i)
        std::this_thread::sleep_for(10ms);
      if (!done.load()) fixture.cancel.request_stop();
    });
    auto job = admit_next_download(pool);
    done.store(true);
    return job;
  }
  // These jobs are admitted and released but never downloaded, so the address is only a filler.
  DownloadJob job(std::string name, std::uint64_t size) {
    return {name, "https://unused/" + name, size, false};
  }

  test::DownloadFixture fixture;
};

TEST_F(Admission, CachedPartialsThatFillTheBudgetStillLetAJobThrough) {
  // 250 MiB on disk already: no job fits the 256 MiB rule as written.
  sparse_file(fixture.partial("a"), 150 * mib);
  sparse_file(fixture.partial("b"), 100 * mib);
  auto pool = fixture.pool({{"a", 200 * mib}, {"b", 200 * mib}, {"c", 10 * mib}});
  ASSERT_EQ(pool->reserved(), 250 * mib);
  // None fits beside the 250 MiB: c would bring the total to 260, b to 350 and a to 300. The job
  // to be chosen is pushed last, so queue order cannot explain the result.
  push_download_job(*pool, job("c", 10 * mib));
  push_download_job(*pool, job("b", 200 * mib));
  push_download_job(*pool, job("a", 200 * mib));

  // Nothing runs, so the job with the most bytes on disk goes alone.
  auto first = admit(*pool);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "a");
  // 150 MiB of a were reserved for its partial file, so admitting it adds only the missing 50.
  EXPECT_EQ(pool->reserved(), 300 * mib);

  ASSERT_TRUE(release_downloaded_object(*pool, *first).has_value());
  // The release gives back all 200 MiB of a, cached part included, and leaves the 100 of b's
  // partial.
  EXPECT_EQ(pool->reserved(), 100 * mib);
  // Within the budget again, the queue is served front first.
  EXPECT_EQ(admit(*pool)->name, "c");
  EXPECT_EQ(admit(*pool)->name, "b");
  // 100 MiB for b's partial, 10 for c and the 100 that b still lacks.
  EXPECT_EQ(pool->reserved(), 210 * mib);
}

TEST_F(Admission, TheBudgetDecidesWhatMayRunAlongside) {
  auto pool = fixture.pool({});
  push_download_job(*pool, job("small", 100 * mib));
  push_download_job(*pool, job("huge", 300 * mib));
  push_download_job(*pool, job("medium", 150 * mib));

  // The huge object is next in the queue, but 100 + 300 MiB is over the budget, so the following
  // admission passes over it.
  EXPECT_EQ(admit(*pool)->name, "small");
  // 100 + 150 MiB fit together; the object over the budget waits for an empty pool.
  EXPECT_EQ(admit(*pool)->name, "medium");
  EXPECT_EQ(pool->reserved(), 250 * mib);
  // The releases use freshly built jobs with the same name and size, not the admitted ones.
  ASSERT_TRUE(release_downloaded_object(*pool, job("small", 100 * mib)).has_value());
  ASSERT_TRUE(release_downloaded_object(*pool, job("medium", 150 * mib)).has_value());
  // With nothing reserved any more, an object larger than the whole budget may run alone;
  // otherwise it could never be fetched. This is also why the peak may exceed 256 MiB.
  EXPECT_EQ(admit(*pool)->name, "huge");
  EXPECT_EQ(pool->peak_reserved(), 300 * mib);

  // With the pool stopping, admission yields nothing.
  fixture.cancel.request_stop();
  // The huge job still holds its 300 MiB, so only the stop lets the next call return. It is made
  // without the guard, whose one remedy, the stop, is already in place.
  push_download_job(*pool, job("late", 1));
  EXPECT_FALSE(admit_next_download(*pool).has_value());
}

TEST(DownloadProgressReports, AreThrottledTo100MsUnlessForced) {
  test::DownloadFixture fixture;
  auto pool = fixture.pool({});
  std::vector<std::uint64_t> done;
  DownloadProgress progress{.callback = [&](const InstallProgress& p) { done.push_back(p.done); }};
  // The first report passes at 0 ms and the second is dropped. The third is still dropped at 99
  // ms, while the fourth is forced through. The fifth passes at 199 ms, exactly 100 ms after the
  // forced one.
  report_download_progress(progress, *pool, 1, 0, false);
  report_download_progress(progress, *pool, 2, 0, false);
  fixture.clock.advance(99ms);
  report_download_progress(progress, *pool, 3, 0, false);
  report_download_progress(progress, *pool, 4, 0, true);
  fixture.clock.advance(100ms);
  report_download_progress(progress, *pool, 5, 0, false);
  EXPECT_EQ(done, (std::vector<std::uint64_t>{1, 4, 5}));
}

TEST(DownloadProgressReports, KeepWhatAnEarlierPlanFetchedElseWhatWasCached) {
  // The sizes SmallRelease gives the two objects of a single group; an assertion below catches a
  // change there.
  constexpr std::uint64_t first = 40'000;
  constexpr std::uint64_t second = 40'001;
  constexpr std::uint64_t all = first + second;
  struct Row {
    std::uint64_t earlier_plan;  // the download_bytes given; 0: none
    std::uint64_t cached_first;  // bytes of each object's partial file
    std::uint64_t cached_second;
    // Bytes the first downloading report should expect from the service, which leaves out what the
    // partial files hold.
    std::uint64_t to_fetch;
    // Bytes reported as already there, the same in the first and the last report.
    std::uint64_t kept;
    // The value found in download_bytes after the run, which is both read and updated.
    std::uint64_t plan_after;
  };
  // In these rows kept is the larger of the cached bytes and the earlier plan less to_fetch, and
  // plan_after is to_fetch plus kept. With an earlier plan of 85'001 and 70'001 still to fetch,
  // 15'000 were kept, more than the 10'000 in the cache.
  const Row rows[] = {
      {0, 0, 0, all, 0, all},
      {0, 10'000, 0, all - 10'000, 10'000, all},
      {0, first, second, 0, all, all},
      // What the earlier run applied since counts too.
      {all + 5'000, 10'000, 0, all - 10'000, 15'000, all + 5'000},
      // A plan that asked for less than is still to fetch: only the cache counts.
      {1'000, 10'000, 0, all - 10'000, 10'000, all},
      {1'000, first, second, 0, all, all},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << row.earlier_plan << " " << row.cached_first << " " << row.cached_second);
    test::DownloadFixture fixture;
    SmallRelease release(fixture, 1, 2);
    const std::vector<std::string>& names = release.groups[0].objects;
    ASSERT_EQ(release.bytes.at(names[0]).size(), first);
    // Written before the pool is made, which is when cached files are counted. A zero leaves no
    // file at all instead of an empty one.
    if (row.cached_first != 0)
      testing::write_file(fixture.partial(names[0]), release.bytes.at(names[0]).substr(0, row.cached_first));
    if (row.cached_second != 0)
      testing::write_file(fixture.partial(names[1]), release.bytes.at(names[1]).substr(0, row.cached_second));
    auto pool = fixture.pool(release.wanted);
    CheckingApply apply(fixture, release.groups, release.bytes);
    std::vector<InstallProgress> reports;
    DownloadProgress progress{.callback = [&](const InstallProgress& p) { reports.push_back(p); },
                              .download_bytes = row.earlier_plan};

    ASSERT_EQ(run_download_workers(*pool, 2, apply, progress), Completion::Complete);
    const auto downloading = recorded(reports, InstallStage::Downloading);
    ASSERT_FALSE(downloading.empty());
    EXPECT_EQ(downloading.front().pipeline->bytes_to_fetch, row.to_fetch);
    EXPECT_EQ(downloading.front().pipeline->kept_bytes, row.kept);
    EXPECT_EQ(downloading.back().pipeline->kept_bytes, row.kept);
    EXPECT_EQ(progress.download_bytes, row.plan_after);
  }
}

TEST(WorkerCount, IsClampedToOneToEight) {
  // Without a setting the count is 4. An explicit 0 is raised to 1, since a run without workers
  // could not fetch anything.
  EXPECT_EQ(clamp_worker_count(std::nullopt), 4u);
  EXPECT_EQ(clamp_worker_count(0), 1u);
  EXPECT_EQ(clamp_worker_count(3), 3u);
  EXPECT_EQ(clamp_worker_count(9), 8u);
}

// ---- Group tables

class GroupTables : public ::testing::Test {
 protected:
  // Builds and publishes a release of five files with one file per group, which gives five group
  // tables to fetch. The index is parsed from the published bytes, so its references match what
  // the service holds until a test alters them.
  GroupTables() {
    testing::ReleaseBuilder builder(fixture.service.objects_url());
    for (int i = 0; i < 5; ++i)
      builder.file("data/f" + std::to_string(i), testing::pattern_bytes(1000 + i), i == 0);
    release = builder.files_per_group(1).build();
    fixture.service.publish(release);
    index.emplace(install::parse_release_index(release.index_bytes).value());
    tables = fixture.root() / "staging" / "tables";
    fs::create_directories(tables);
  }
  // The stage points at the fixture's own index, so a change a test makes to it before fetching is
  // seen by the fetch.
  TableStage stage(std::optional<fs::path> reuse = std::nullopt) {
    return TableStage{&*index, tables, std::move(reuse), fixture.cancel.get_token()};
  }
  // Counts over the whole test rather than one fetch, so an unchanged number shows that a later
  // fetch asked the service for no table.
  std::size_t table_requests() const {
    std::size_t n = 0;
    for (const auto& ref : index->groups) n += fixture.service.object_requests(ref.sha256);
    return n;
  }

  test::DownloadFixture fixture;
  testing::BuiltRelease release;
  std::optional<install::VerifiedIndex> index;
  fs::path tables;
};

TEST_F(GroupTables, AreDownloadedCheckedStoredAndFoundAgain) {
  std::vector<InstallProgress> reports;
  auto fetched =
      fetch_group_tables(fixture.store(), stage(), [&](const InstallProgress& p) { reports.push_back(p); });
  ASSERT_TRUE(fetched.has_value()) << fetched.error().debug();
  ASSERT_TRUE(fetched->has_value());
  ASSERT_EQ((*fetched)->size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    // Only the RawGroup part is compared, as that is what the builder recorded.
    EXPECT_EQ(static_cast<const install::RawGroup&>((**fetched)[i]), release.groups[i]);
    EXPECT_EQ(testing::read_file(tables / index->groups[i].sha256), release.table_bytes[i]);
  }
  EXPECT_TRUE(fs::is_empty(tables / "partials"));
  EXPECT_EQ(table_requests(), 5u);
  // One report before the first table and one after each of the five.
  ASSERT_EQ(reports.size(), 6u);
  EXPECT_EQ(reports.front(), (InstallProgress{InstallStage::Listing, 0, 5, std::nullopt}));
  EXPECT_EQ(reports.back(), (InstallProgress{InstallStage::Listing, 5, 5, std::nullopt}));

  // Stored tables are taken from this run's folder, or the reuse folder.
  ASSERT_TRUE(fetch_group_tables(fixture.store(), stage(), {}).has_value());
  const fs::path reuse = fixture.dir / "installed-tables";
  // Moves the stored tables away as a whole, and an empty folder takes their place, so the next
  // fetch can find them only through the reuse folder.
  fs::rename(tables, reuse);
  fs::create_directories(tables);
  ASSERT_TRUE(fetch_group_tables(fixture.store(), stage(reuse), {}).has_value());
  EXPECT_EQ(table_requests(), 5u);
}

TEST_F(GroupTables, ATableThatDoesNotMatchItsReferenceIsMetadata) {
  // A stored table that fails its check is downloaded again instead.
  testing::write_file(tables / index->groups[0].sha256, "not a table");
  // Only the reference is altered. Its hash is untouched, so the table can still be found on the
  // service, and the disagreement shows when its content is compared with the reference.
  index->groups[1].payload_size += 1;
  auto fetched = fetch_group_tables(fixture.store(), stage(), {});
  ASSERT_FALSE(fetched.has_value());
  EXPECT_TRUE(fetched.error().is<PatchError::Metadata>()) << fetched.error().debug();
}

TEST_F(GroupTables, CancellingReturnsNothing) {
  fixture.cancel.request_stop();
  auto fetched = fetch_group_tables(fixture.store(), stage(), {});
  // Cancelling shows as a value holding nothing, so callers must check both levels before using
  // the tables.
  ASSERT_TRUE(fetched.has_value());
  EXPECT_FALSE(fetched->has_value());
}

}  // namespace
}  // namespace tavrin::core::patch
