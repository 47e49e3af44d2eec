/*
 * Worker threads fetch objects into a folder while one consumer thread takes the results. A caller
 * scans the folder for partials worth keeping, starts the workers, pushes jobs, pops results and
 * releases each object once it is used. Between admission and release a job holds its name and its
 * full size against a byte budget, which bounds what lies unapplied. The queues and counters the
 * threads share are guarded by one mutex, and a change counter wakes those who wait. The object
 * stage and the table stage are both consumers built on this cycle, and both end by joining the
 * workers.
 */
#include "core/patch/download_pool.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "core/base/file_retry.h"
#include "core/base/saturating.h"
#include "core/base/verified_files.h"
#include "core/events/events.h"
#include "core/install/accounting.h"
#include "core/install/install_paths.h"
#include "core/install/object_plan.h"
#include "core/net/release_http.h"
#include "core/patch/object_download.h"
#include "core/patch/staged_files.h"
#include "crash/panic.h"
#include "platform/file_ops.h"

namespace tavrin::core::patch {

namespace fs = std::filesystem;

namespace {

constexpr StaticText network_target = "tavrin_launcher_core::patch::network";

}  // namespace

// No request gives the default, 0 is raised to 1 and anything above the maximum is cut to it, so
// at least one worker runs.
unsigned clamp_worker_count(std::optional<unsigned> requested) {
  return std::clamp(requested.value_or(default_object_workers), 1u, max_object_workers);
}

// ---- The pool

DownloadPool::DownloadPool(const install::InstallStore& store, fs::path folder, std::stop_token cancel,
                           std::uint64_t reserve, WantedObjects cached, std::uint64_t kept_bytes)
    : store_(store),
      folder_(std::move(folder)),
      reserve_(reserve),
      found_cached_(cached),
      cached_(std::move(cached)),
      reserved_(kept_bytes),
      peak_reserved_(kept_bytes),
      on_disk_(cached_),
      on_disk_bytes_(kept_bytes),
      stop_on_cancel_(std::move(cancel), StopOnCancel{this}) {}

// Call with mutex_ held, after a change somebody may be waiting for. The counter lets a waiter
// tell a real change from a spurious wake-up.
void DownloadPool::changed_locked() {
  ++wake_count_;
  wake_.notify_all();
}

// The counter is read under the same lock as the caller's own check, so a change made after that
// check is not missed. The wait also ends after pool_wait_slice with nothing changed, so callers
// must look again at their condition.
void DownloadPool::wait_locked(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t seen = wake_count_;
  wake_.wait_for(lock, pool_wait_slice, [&] { return wake_count_ != seen || stopping(); });
}

// The notification is sent under the mutex: a thread that has just seen stopping() false still
// holds the lock until it sleeps, so it cannot miss the wake-up.
void DownloadPool::request_stop() {
  stop_.request_stop();
  std::lock_guard lock(mutex_);
  changed_locked();
}

std::uint64_t DownloadPool::reserved() const {
  std::lock_guard lock(mutex_);
  return reserved_;
}

// Bytes that may still reach the disk: the part of the reservations not yet in partial files, plus
// the part of the reserve not yet written. With 100 reserved, 30 of it on disk, a reserve of 500
// and 200 written, that is 70 + 300 = 370. Each difference stops at 0.
std::uint64_t DownloadPool::space_needed() const {
  std::lock_guard lock(mutex_);
  return saturating_add(saturating_sub(reserved_, on_disk_bytes_),
                        saturating_sub(reserve_, written_.load(std::memory_order_relaxed)));
}

// Replaces the recorded length instead of adding to it, so a growing partial reported as 10 and
// then 25 bytes counts as 25, not 35. No value forgets the file. The mutex must be held.
void DownloadPool::set_on_disk_locked(const std::string& name, std::optional<std::uint64_t> bytes) {
  if (const auto it = on_disk_.find(name); it != on_disk_.end()) {
    on_disk_bytes_ = saturating_sub(on_disk_bytes_, it->second);
    on_disk_.erase(it);
  }
  if (bytes) {
    on_disk_.emplace(name, *bytes);
    on_disk_bytes_ = saturating_add(on_disk_bytes_, *bytes);
  }
}

// Takes the mutex itself, so it must not be called by a thread that already holds it.
void DownloadPool::count_partial_length(const std::string& name, std::uint64_t length) {
  std::lock_guard lock(mutex_);
  set_on_disk_locked(name, length);
}

std::uint64_t DownloadPool::peak_reserved() const {
  std::lock_guard lock(mutex_);
  return peak_reserved_;
}

// Reads the cache as the constructor received it, which admission and cleanup leave untouched, so
// no lock is taken. A partial counts for at most its object's size: 40 bytes of a 100-byte object
// add 40.
std::uint64_t DownloadPool::found_cached_bytes(const WantedObjects& objects) const {
  std::uint64_t total = 0;
  for (const auto& [name, size] : objects) {
    if (const auto it = found_cached_.find(name); it != found_cached_.end())
      total = saturating_add(total, std::min(it->second, size));
  }
  return total;
}

// Returns a copy, so the caller can walk it without holding the mutex.
WantedObjects DownloadPool::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

// Keeps the partials that are wanted and no longer than their object, and deletes the other files.
// A folder or link among the entries fails the scan before anything is deleted, since removal
// starts only after the whole listing has been inspected.
std::expected<std::unique_ptr<DownloadPool>, PatchError> scan_download_cache(
    const install::InstallStore& store, const fs::path& folder, std::stop_token cancel,
    const WantedObjects& wanted, std::uint64_t reserve) {
  platform::Clock& clock = store.clock();
  auto entries = attach_fs_context(retry_file_op([&] { return platform::read_dir(folder); }, clock),
                                   "list download cache", folder);
  if (!entries) return std::unexpected(std::move(entries.error()));

  WantedObjects kept;
  std::uint64_t kept_bytes = 0;
  std::vector<fs::path> unwanted;
  for (const platform::DirEntry& entry : *entries) {
    auto path = install::join_install_path(folder, entry.name, clock);
    if (!path) return std::unexpected(std::move(path.error()));
    auto metadata = attach_fs_context(retry_metadata(*path, clock), "inspect cached file", *path);
    if (!metadata) return std::unexpected(std::move(metadata.error()));
    if (metadata->is_dir() || metadata->is_link())
      return std::unexpected(PatchError(PatchError::UnsafePath{}));

    // The first file kept may exceed the keep budget by itself, so one large partial is not thrown
    // away. Later files must fit: with a budget of 100, lengths 60, 50 and 30 keep 60, drop 50
    // (110 in all) and keep 30 (90). The outcome therefore depends on listing order.
    const auto want = wanted.find(entry.name);
    const bool keep = want != wanted.end() && metadata->size <= want->second &&
                      (kept.empty() || saturating_add(kept_bytes, metadata->size) <= cache_keep_budget_bytes);
    if (keep) {
      kept.emplace(entry.name, metadata->size);
      kept_bytes = saturating_add(kept_bytes, metadata->size);
    } else {
      unwanted.push_back(std::move(*path));
    }
  }
  // Removal comes before the free space check, so the space it frees counts in the check's favour.
  for (const fs::path& path : unwanted) {
    if (auto removed = install::remove_file_if_present(path, clock); !removed) {
      return std::unexpected(std::move(removed.error()));
    }
  }
  if (auto space = check_free_space(store.root(), saturating_add(reserve, kept_bytes)); !space) {
    return std::unexpected(std::move(space.error()));
  }
  // The kept bytes start out as reserved. They weigh on the admission budget until a job takes its
  // partial over or drop_unneeded_cache deletes it.
  return std::make_unique<DownloadPool>(store, folder, cancel, reserve, std::move(kept), kept_bytes);
}

// Pushing a name twice leaves one entry in requested_ but two jobs in the queue; admission then
// holds the second back while the first has the name in active_. Callers that want a single fetch
// must filter duplicates themselves.
void push_download_job(DownloadPool& pool, DownloadJob job) {
  std::lock_guard lock(pool.mutex_);
  pool.requested_.insert_or_assign(job.name, job.size);
  pool.waiting_.push_back(std::move(job));
  pool.changed_locked();
}

// Gives a worker a buffer for decoded content, reusing memory that give_back_buffer returned. An
// empty pool of spares yields a new string, so this does not wait.
std::string take_spare_buffer(DownloadPool& pool) {
  const std::scoped_lock lock(pool.mutex_);
  if (pool.spare_buffers_.empty()) return {};
  std::string buffer = std::move(pool.spare_buffers_.back());
  pool.spare_buffers_.pop_back();
  return buffer;
}

void give_back_buffer(DownloadPool& pool, std::string buffer) {
  const std::scoped_lock lock(pool.mutex_);
  // The limit is one buffer for each place in the finished queue and one for each possible worker.
  // Buffers beyond it are freed here.
  if (pool.spare_buffers_.size() < finished_capacity + max_object_workers) {
    pool.spare_buffers_.push_back(std::move(buffer));
  }
}

std::optional<DownloadResult> pop_download_result(DownloadPool& pool) {
  std::lock_guard lock(pool.mutex_);
  if (pool.finished_.empty()) return std::nullopt;
  DownloadResult result = std::move(pool.finished_.front());
  pool.finished_.pop_front();
  // A worker may be waiting for room in the full finished queue, and this pop has just made some.
  pool.changed_locked();
  return result;
}

// Returns at once when a result is ready, the pool is stopping or wake_pool was called since the
// last wait. It may also return with no result at all, so the caller has to loop.
void wait_for_pool_change(DownloadPool& pool) {
  std::unique_lock lock(pool.mutex_);
  if (!pool.finished_.empty() || pool.stopping() || std::exchange(pool.woken_, false)) return;
  pool.wait_locked(lock);
  pool.woken_ = false;
}

void wake_pool(DownloadPool& pool) {
  std::lock_guard lock(pool.mutex_);
  // A notification alone would be lost if the consumer were not asleep yet. The flag stays set
  // until its next wait_for_pool_change uses it up.
  pool.woken_ = true;
  pool.changed_locked();
}

// Ends what admission began, once for each admitted job whose result was used. The file goes
// first: if it cannot be removed, the reservation and the name in active_ stay, and no other job
// of that name can start over the file.
std::expected<void, PatchError> release_downloaded_object(DownloadPool& pool, const DownloadJob& job) {
  auto path = install::join_install_path(pool.folder_, job.name, pool.store_.clock());
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto removed = install::remove_file_if_present(*path, pool.store_.clock()); !removed) return removed;
  std::lock_guard lock(pool.mutex_);
  pool.reserved_ = saturating_sub(pool.reserved_, job.size);
  pool.set_on_disk_locked(job.name, std::nullopt);
  pool.active_.erase(job.name);
  pool.changed_locked();
  return {};
}

// Deletes cached partials that no job asked for, which frees their share of the admission budget.
// `needed` has to hold each name pushed so far, because the file is deleted before the lock is
// taken again.
std::expected<void, PatchError> drop_unneeded_cache(DownloadPool& pool,
                                                    const std::set<std::string, std::less<>>& needed) {
  std::vector<std::string> names;
  {
    // Only the names are collected under the lock; the file removals below run without it, so
    // workers are not held up by the disk.
    std::lock_guard lock(pool.mutex_);
    for (const auto& [name, bytes] : pool.cached_) {
      if (!needed.contains(name)) names.push_back(name);
    }
  }
  for (const std::string& name : names) {
    auto path = install::join_install_path(pool.folder_, name, pool.store_.clock());
    if (!path) return std::unexpected(std::move(path.error()));
    if (auto removed = install::remove_file_if_present(*path, pool.store_.clock()); !removed) return removed;
    std::lock_guard lock(pool.mutex_);
    if (auto it = pool.cached_.find(name); it != pool.cached_.end()) {
      pool.reserved_ = saturating_sub(pool.reserved_, it->second);
      pool.cached_.erase(it);
      pool.set_on_disk_locked(name, std::nullopt);
    }
    pool.changed_locked();
  }
  return {};
}

PoolSnapshot pool_snapshot(const DownloadPool& pool) {
  std::lock_guard lock(pool.mutex_);
  return {pool.active_count_, pool.finished_.size(), pool.reserved_};
}

// The budget rule. A job fits when the bytes it adds (its size less what its
// cached partial already holds) keep the reserved total within 256 MiB; a
// complete cached object may also go alone; an object over the budget only
// when nothing else is reserved. The fallback below keeps the rule from
// wedging: cached partials alone can fill the budget so that no job ever
// fits, and then the job with the most bytes on disk goes alone.
std::optional<DownloadJob> admit_next_download(DownloadPool& pool) {
  // Blocks until a job may start and returns nothing only when the pool is stopping. The choice
  // and its bookkeeping happen under one lock, so two workers cannot take the same job or the same
  // free budget.
  std::unique_lock lock(pool.mutex_);
  for (;;) {
    if (pool.stopping()) return std::nullopt;
    const auto cached_of = [&](const DownloadJob& job) -> std::uint64_t {
      const auto it = pool.cached_.find(job.name);
      return it == pool.cached_.end() ? 0 : it->second;
    };
    const auto fits = [&](const DownloadJob& job) {
      // The name stays active until the consumer releases the object, so a second job for it
      // cannot touch a partial file that is still being read.
      if (pool.active_.contains(job.name)) return false;
      const std::uint64_t cached = cached_of(job);
      // With 250 MiB reserved, 10 of them this job's own partial, a 12 MiB job fits (250 - 10 + 12
      // = 252), while a 20 MiB one would reach 260 and has to wait.
      if (job.size <= admission_budget_bytes) {
        return saturating_add(saturating_sub(pool.reserved_, cached), job.size) <= admission_budget_bytes ||
               (job.size == cached && pool.active_.empty());
      }
      // Equality means that the only bytes reserved are this job's own partial, or none at all.
      return pool.reserved_ == cached;
    };
    // The first job that fits is taken, not the first in the queue, so a small job can overtake a
    // large one that has to wait.
    auto chosen = std::ranges::find_if(pool.waiting_, fits);
    // An empty active_ means that nothing is being fetched and nothing fetched awaits release. No
    // release would then free budget, and waiting could last forever.
    if (chosen == pool.waiting_.end() && pool.active_.empty() && !pool.waiting_.empty()) {
      chosen = std::ranges::max_element(pool.waiting_, {}, cached_of);
    }
    if (chosen == pool.waiting_.end()) {
      pool.wait_locked(lock);
      continue;
    }
    DownloadJob job = std::move(*chosen);
    pool.waiting_.erase(chosen);
    std::uint64_t cached = 0;
    if (auto it = pool.cached_.find(job.name); it != pool.cached_.end()) {
      cached = it->second;
      pool.cached_.erase(it);
    }
    // Swaps the partial's share for the whole object, so bytes already on disk are not counted
    // twice: 250 reserved, 10 cached and a size of 12 give 252.
    pool.reserved_ = saturating_add(saturating_sub(pool.reserved_, cached), job.size);
    pool.peak_reserved_ = std::max(pool.peak_reserved_, pool.reserved_);
    pool.active_.insert(job.name);
    ++pool.active_count_;
    // Copied while the lock is held, so that the log call can run after it is dropped.
    const std::uint64_t active = pool.active_count_;
    const std::uint64_t reserved = pool.reserved_;
    lock.unlock();
    log_event(Level::Info, network_target, "download admitted")
        .field("object", job.name)
        .field("active", active)
        .field("reserved", reserved);
    return job;
  }
}

namespace {

// Decodes a fetched chunk from the bytes that streamed in, or, when the
// object was found complete on disk, from its partial file.
std::expected<void, PatchError> decode_fetched_chunk(const DownloadPool& pool, const DownloadJob& job,
                                                     std::string& stored, std::string& decoded) {
  platform::Clock& clock = pool.store().clock();
  install::AccountingTimer timer(pool.store().accounting().extract_us, clock);
  // `stored` is also empty for a chunk above stored_chunk_limit_bytes, which the worker does not
  // keep in memory; it is read back from disk as well.
  if (!stored.empty()) return decode_chunk_bytes(stored, &*job.chunk, decoded);
  auto path = install::join_install_path(pool.folder(), job.name, clock);
  if (!path) return std::unexpected(std::move(path.error()));
  return decode_chunk_object(*path, &*job.chunk, stored, decoded, clock);
}

// Writes a checked chunk where the consumer asked.
std::expected<void, PatchError> place_chunk(DownloadPool& pool, const DownloadJob& job,
                                            std::string_view decoded) {
  platform::Clock& clock = pool.store().clock();
  for (const ChunkPlacement& placement : job.placements) {
    // A placement that reaches past the decoded content is an error: of 1000 bytes, offset 900
    // with length 100 passes and length 101 fails. Pieces placed before the failing one stay
    // written.
    if (placement.chunk_offset + placement.length > decoded.size()) {
      return std::unexpected(PatchError(PatchError::InvalidState{}));
    }
    const std::string_view piece = decoded.substr(placement.chunk_offset, placement.length);
    if (auto written = write_staged_piece(placement.path, placement.file_offset, piece, clock); !written) {
      return written;
    }
    pool.count_written(piece.size());
  }
  return {};
}

}  // namespace

// The body of one worker thread: admit, fetch, decode, place, hand over. The job's reservation
// passes to the consumer along with the result, except when a stalled job is queued again. The
// loop ends only by a stop, not by an empty queue.
void download_worker_loop(DownloadPool& pool) {
  std::string stored;  // reused for every chunk this worker fetches
  for (;;) {
    std::optional<DownloadJob> job = admit_next_download(pool);
    if (!job) return;
    // A chunk is kept in memory as it streams; nothing else is.
    const bool keep = job->chunk && job->size <= stored_chunk_limit_bytes;
    DownloadOutcome outcome = fetch_object_with_retries(pool, *job, keep ? &stored : nullptr);
    std::optional<std::string> decoded;
    bool placed = false;
    // Only chunks are decoded here. Other objects reach the consumer as a complete file in the
    // pool's folder.
    if (outcome && *outcome == Completion::Complete && job->chunk) {
      std::string content = take_spare_buffer(pool);
      auto made = decode_fetched_chunk(pool, *job, stored, content);
      // When the pool is stopping or the job names no placements, `placed` stays false, which
      // tells the consumer that the decoded content has not been written.
      if (made && !job->placements.empty() && !pool.stopping()) {
        made = place_chunk(pool, *job, content);
        placed = made.has_value();
      }
      if (made) {
        decoded = std::move(content);
      } else {
        // A failed decode or write turns a successful fetch into a failed result, and the content
        // is not handed over.
        outcome = std::unexpected(std::move(made.error()));
      }
    }
    // An empty `stored` is how decode_fetched_chunk learns that nothing streamed in, so the bytes
    // of this chunk must not be left for the next.
    stored.clear();

    // A network or server failure of a chunk or table goes behind the others
    // a few times before it ends the run; its partial file stays to resume.
    const bool may_stall =
        !outcome && !job->requeue_forbidden && !pool.stopping() &&
        (outcome.error().is<PatchError::Network>() || outcome.error().is<PatchError::Http>());
    // Serves the log line only and stays 0 when the file cannot be inspected. It is read before
    // the lock is taken, to keep disk access outside it.
    std::uint64_t received = 0;
    if (may_stall) {
      auto path = install::join_install_path(pool.folder_, job->name, pool.store_.clock());
      if (path) {
        if (auto metadata = platform::symlink_metadata(*path)) received = metadata->size;
      }
    }

    std::unique_lock lock(pool.mutex_);
    // Counts running fetches only. The name remains in active_, so an object that is finished but
    // not released still blocks jobs of the same name.
    --pool.active_count_;
    if (may_stall) {
      // Rounds are counted by object name. If max_stall_rounds were 3, the first three failures
      // would queue the job again and the fourth would go to the consumer as an error.
      std::uint32_t& rounds = pool.stalls_[job->name];
      if (rounds < max_stall_rounds) {
        ++rounds;
        const std::uint32_t round = rounds;
        pool.active_.erase(job->name);
        // The whole reservation is returned and the partial's recorded length with it, since
        // space_needed sets one against the other. The file stays, but is not put back in cached_,
        // so the next admission counts the job at full size.
        pool.reserved_ = saturating_sub(pool.reserved_, job->size);
        pool.set_on_disk_locked(job->name, std::nullopt);
        // A copy, because the log call below still reads the job.
        pool.waiting_.push_back(*job);
        pool.changed_locked();
        lock.unlock();
        log_event(Level::Info, network_target, "object stalled; queued behind the others")
            .field("object", job->name)
            .field("received_bytes", received)
            .field("size", job->size)
            .field("round", round);
        continue;
      }
    }
    const std::uint64_t active = pool.active_count_;
    lock.unlock();
    log_event(Level::Info, network_target, "download finished")
        .field("object", job->name)
        .field("active", active);
    lock.lock();
    while (pool.finished_.size() >= finished_capacity && !pool.stopping()) pool.wait_locked(lock);
    // After a stop the result is dropped, so a consumer must not wait for the outstanding results
    // of a stopped pool.
    if (pool.stopping()) return;
    pool.finished_.push_back(DownloadResult{std::move(*job), std::move(outcome), std::move(decoded), placed});
    pool.changed_locked();
  }
}

// ---- Workers

struct PoolWorkers::Shared {
  // Set by a worker that caught an exception and read by join() once the threads have ended.
  std::atomic<bool> failed{false};
  std::vector<std::jthread> threads;
};

PoolWorkers::PoolWorkers(DownloadPool& pool, std::unique_ptr<Shared> shared)
    : pool_(&pool), shared_(std::move(shared)) {}

std::expected<PoolWorkers, PatchError> PoolWorkers::start(DownloadPool& pool, unsigned count) {
  PoolWorkers workers(pool, std::make_unique<Shared>());
  // The threads hold this raw pointer. It stays valid when `workers` is moved out to the caller,
  // because the Shared object lives on the heap.
  Shared* shared = workers.shared_.get();
  shared->threads.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    auto thread = crash::spawn_thread("pack-download-" + std::to_string(i), [&pool, shared] {
      try {
        download_worker_loop(pool);
      } catch (...) {
        // Whatever broke, the stage must end and report it, not the process.
        shared->failed.store(true);
        // Stopping the pool wakes the consumer, which would otherwise wait for a result this
        // worker can no longer deliver.
        pool.request_stop();
      }
    });
    if (!thread) {
      (void)workers.join();
      return std::unexpected(PatchError(PatchError::Io{std::move(thread.error())}));
    }
    shared->threads.push_back(std::move(*thread));
  }
  return workers;
}

// Covers early returns. The threads use the pool, so the pool must outlive this object; after a
// move or a join shared_ is null and nothing is left to do.
PoolWorkers::~PoolWorkers() {
  if (shared_) (void)join();
}

// Stops the pool before waiting, so jobs still queued are abandoned: call it only when the results
// are in or no longer wanted. A second call returns success even if the first reported a failed
// worker.
std::expected<void, PatchError> PoolWorkers::join() {
  if (!shared_) return {};
  pool_->request_stop();
  for (std::jthread& thread : shared_->threads) {
    if (thread.joinable()) thread.join();
  }
  const std::size_t count = shared_->threads.size();
  shared_->threads.clear();
  const bool failed = shared_->failed.load();
  shared_.reset();
  log_event(Level::Info, network_target, "download workers joined")
      .field("peak_encoded_bytes", pool_->peak_reserved())
      .field("workers", count);
  if (failed) return std::unexpected(PatchError(PatchError::InvalidState{}));
  return {};
}

// ---- Progress

void report_download_progress(DownloadProgress& progress, const DownloadPool& pool, std::uint64_t done,
                              std::uint64_t completed_groups, bool forced) {
  const platform::SteadyTime now = pool.store().clock().steady_now();
  // The first report passes, and later ones only after progress_interval unless forced. Forced
  // ones also restart the interval.
  if (!forced && progress.last_report && now - *progress.last_report < progress_interval) return;
  progress.last_report = now;
  if (!progress.callback) return;
  // The snapshot takes and drops the pool's mutex, so the callback runs without it and cannot hold
  // up the workers.
  const PoolSnapshot snapshot = pool_snapshot(pool);
  progress.callback(InstallProgress{
      .stage = InstallStage::Downloading,
      .done = done,
      .total = progress.total,
      .pipeline =
          PipelineFigures{
              .received_bytes = pool.store().accounting().wire_bytes.load(std::memory_order_relaxed),
              .bytes_to_fetch = progress.bytes_to_fetch,
              .kept_bytes = saturating_sub(progress.download_bytes, progress.bytes_to_fetch),
              .completed_groups = completed_groups,
              .total_groups = progress.group_count,
              .active_downloads = snapshot.active_count,
              .finished_waiting = snapshot.finished,
              .reserved_bytes = snapshot.reserved,
          },
  });
}

// ---- The object stage

DownloadOutcome run_download_workers(DownloadPool& pool, unsigned workers, ObjectApply& apply,
                                     DownloadProgress& progress) {
  // Workers start before the plan is made, so objects of the first groups are fetched while later
  // groups are still being planned.
  auto started = PoolWorkers::start(pool, workers);
  if (!started) return std::unexpected(std::move(started.error()));
  platform::Clock& clock = pool.store().clock();

  progress.group_count = apply.group_count();
  // The stage runs in a lambda so that each of its exits, early or not, leads to the join below.
  DownloadOutcome result = [&]() -> DownloadOutcome {
    const platform::SteadyTime plan_start = clock.steady_now();
    for (std::size_t group = 0; group < apply.group_count(); ++group) {
      if (pool.stopping()) return Completion::NotComplete;
      DownloadOutcome planned = apply.plan_group(pool, group);
      if (!planned || *planned == Completion::NotComplete) return planned;
      if (progress.callback) {
        progress.callback(InstallProgress{InstallStage::Preparing, apply.planned_files(),
                                          apply.files_to_plan(), std::nullopt});
      }
    }
    install::log_install_step("plan", plan_start, clock);

    const WantedObjects requested = pool.requested();
    std::set<std::string, std::less<>> needed;
    std::uint64_t requested_bytes = 0;
    for (const auto& [name, size] : requested) {
      needed.insert(name);
      requested_bytes = saturating_add(requested_bytes, size);
    }
    // Now that each group has been planned, cached partials nobody asked for can go. Until then
    // they take up budget that jobs could use.
    if (auto dropped = drop_unneeded_cache(pool, needed); !dropped)
      return std::unexpected(std::move(dropped.error()));
    // The cache as found, not as it is now: the workers take over cached
    // partials while the plan is still pushing jobs.
    const std::uint64_t cached = pool.found_cached_bytes(requested);
    // With 1000 bytes requested and 250 of them cached, 750 remain to fetch. If an earlier plan
    // set download_bytes to 1600, the progress shows 1600 - 750 = 850 as kept.
    progress.bytes_to_fetch = saturating_sub(requested_bytes, cached);
    // What an earlier run fetched is either applied (no longer requested) or
    // cached; against that run's plan both count as kept. Without such a
    // plan, or against one that asked for less than this run requests, only
    // the cache counts.
    progress.download_bytes = std::max(progress.download_bytes, requested_bytes);
    report_download_progress(progress, pool, apply.done_bytes(), apply.completed_groups(), true);

    for (;;) {
      // Finished groups are collected before the completion test, and that test comes before the
      // stop test, so a pause that arrives when the last group is done still yields Complete.
      DownloadOutcome collected = apply.collect_finished(pool);
      if (!collected || *collected == Completion::NotComplete) return collected;
      if (apply.completed_groups() >= apply.group_count()) break;
      if (pool.stopping()) return Completion::NotComplete;
      std::optional<DownloadResult> finished = pop_download_result(pool);
      if (!finished) {
        wait_for_pool_change(pool);
        // Bytes arrive between finished objects too: a release of few large
        // objects would otherwise show no progress for most of its download.
        report_download_progress(progress, pool, apply.done_bytes(), apply.completed_groups(), false);
        continue;
      }
      DownloadOutcome applied = apply.apply(pool, std::move(*finished));
      if (!applied || *applied == Completion::NotComplete) return applied;
      report_download_progress(progress, pool, apply.done_bytes(), apply.completed_groups(), false);
    }
    report_download_progress(progress, pool, apply.done_bytes(), apply.completed_groups(), true);
    return Completion::Complete;
  }();

  // A worker's failure outranks the stage's own result: it stops the pool, which by itself would
  // look like an ordinary pause.
  if (auto joined = started->join(); !joined) return std::unexpected(std::move(joined.error()));
  return result;
}

// ---- The table stage

namespace {

// A stored table that passes its checks, or nothing.
std::optional<install::VerifiedGroup> stored_table(const fs::path& folder, const install::GroupRef& ref,
                                                   platform::Sleeper& sleeper) {
  // Any failure here, whether a missing, unreadable, oversized or mismatched file, only means that
  // the table has to come from elsewhere.
  auto path = install::join_install_path(folder, ref.sha256, sleeper);
  if (!path) return std::nullopt;
  auto bytes = read_file_limited(*path, install::max_table_bytes, sleeper);
  if (!bytes) return std::nullopt;
  auto table = install::validate_group_table(*bytes, ref);
  if (!table) return std::nullopt;
  return std::move(*table);
}

using TablesOutcome = std::expected<std::optional<std::vector<install::VerifiedGroup>>, PatchError>;

}  // namespace

// Looks for each table in the tables folder, then among the tables already in memory, then in the
// reuse folder, and downloads the rest. Tables come back in index order; no value means that the
// run was paused.
TablesOutcome run_table_workers(DownloadPool& pool, const TableStage& stage,
                                const ProgressCallback& progress) {
  const install::VerifiedIndex& index = *stage.index;
  platform::Clock& clock = pool.store().clock();
  const std::size_t count = index.groups.size();
  std::vector<std::optional<install::VerifiedGroup>> tables(count);
  std::size_t recorded = 0;
  const auto report = [&] {
    if (progress) progress(InstallProgress{InstallStage::Listing, recorded, count, std::nullopt});
  };
  const auto record = [&](std::size_t i, install::VerifiedGroup table) {
    tables[i] = std::move(table);
    ++recorded;
    report();
  };

  const std::string objects_url = index.objects_url.serialize();
  // The keys are views into stage.known_refs, which outlives the map. For a repeated digest the
  // first position is kept.
  std::unordered_map<std::string_view, std::size_t> known;
  for (std::size_t k = 0; k < stage.known_refs.size() && k < stage.known_tables.size(); ++k) {
    known.try_emplace(stage.known_refs[k].sha256, k);
  }
  std::set<std::string, std::less<>> pushed;
  for (std::size_t i = 0; i < count; ++i) {
    const install::GroupRef& ref = index.groups[i];
    auto found = stored_table(stage.tables_folder, ref, clock);
    // The whole reference has to be equal, not just the digest, before a table in memory is taken
    // without being validated again.
    if (const auto it = known.find(ref.sha256);
        !found && it != known.end() && stage.known_refs[it->second] == ref) {
      found = stage.known_tables[it->second];
    }
    if (!found && stage.reuse_tables_folder) found = stored_table(*stage.reuse_tables_folder, ref, clock);
    if (found) {
      // `pushed` gives one download to groups that share a digest. If groups 0 and 3 do, one job
      // is queued and its result fills both places.
      record(i, std::move(*found));
    } else if (pushed.insert(ref.sha256).second) {
      push_download_job(
          pool, DownloadJob{ref.sha256, release_object_url(objects_url, ref.sha256), ref.size, false});
    }
  }

  while (recorded < count) {
    if (pool.stopping()) return std::nullopt;
    std::optional<DownloadResult> finished = pop_download_result(pool);
    if (!finished) {
      wait_for_pool_change(pool);
      continue;
    }
    if (!finished->outcome) return std::unexpected(std::move(finished->outcome.error()));
    if (*finished->outcome == Completion::NotComplete) return std::nullopt;
    const std::string& name = finished->job.name;
    auto partial = install::join_install_path(pool.folder(), name, clock);
    if (!partial) return std::unexpected(std::move(partial.error()));
    auto bytes = read_file_limited(*partial, install::max_table_bytes, clock);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto target = install::join_install_path(stage.tables_folder, name, clock);
    if (!target) return std::unexpected(std::move(target.error()));
    bool stored = false;
    // Fills each open place with this digest, validating the bytes against that group's own
    // reference. Places already filled are skipped, so `recorded` counts each group once.
    for (std::size_t i = 0; i < count; ++i) {
      if (index.groups[i].sha256 != name || tables[i]) continue;
      auto table = install::validate_group_table(*bytes, index.groups[i]);
      if (!table) return std::unexpected(PatchError(PatchError::Metadata{std::move(table.error())}));
      if (!stored) {
        // Written once however many groups share it, and before the partial is released below, so
        // a later run can find the table in the tables folder.
        if (auto written = write_file_atomic(*target, table->bytes, clock); !written) {
          return std::unexpected(std::move(written.error()));
        }
        stored = true;
      }
      record(i, std::move(*table));
    }
    // No open place matched, so the result belongs to no table this run is waiting for.
    if (!stored) return std::unexpected(PatchError(PatchError::InvalidState{}));
    if (auto released = release_downloaded_object(pool, finished->job); !released) {
      return std::unexpected(std::move(released.error()));
    }
  }

  std::vector<install::VerifiedGroup> groups;
  groups.reserve(count);
  // The loop above ends only when each place has been filled, so the dereference always finds a
  // table.
  for (auto& table : tables) groups.push_back(std::move(*table));
  // Run only for its checks across the tables together; the plan it makes is not used.
  if (auto planned = install::plan_release_objects(index, groups); !planned) {
    return std::unexpected(PatchError(PatchError::Metadata{std::move(planned.error())}));
  }
  return groups;
}

TablesOutcome fetch_group_tables(const install::InstallStore& store, const TableStage& stage,
                                 const ProgressCallback& progress) {
  const install::VerifiedIndex& index = *stage.index;
  if (progress) progress(InstallProgress{InstallStage::Listing, 0, index.groups.size(), std::nullopt});
  auto partials = install::create_install_dir(stage.tables_folder, "partials", store.clock());
  if (!partials) return std::unexpected(std::move(partials.error()));
  WantedObjects wanted;
  // Room for the stored copies, which come on top of the partials they are made from. Two groups
  // sharing a 5-byte table give one wanted object but a reserve of 10, so the figure may be too
  // high but not too low.
  std::uint64_t reserve = 0;
  for (const install::GroupRef& ref : index.groups) {
    wanted.emplace(ref.sha256, ref.size);
    reserve = saturating_add(reserve, ref.size);
  }
  auto pool = scan_download_cache(store, *partials, stage.cancel, wanted, reserve);
  if (!pool) return std::unexpected(std::move(pool.error()));
  // Declared after the pool, so on an early return the workers are joined before the pool is
  // destroyed. They wait in admission until jobs are pushed.
  auto workers = PoolWorkers::start(**pool, table_pool_workers);
  if (!workers) return std::unexpected(std::move(workers.error()));
  TablesOutcome result = run_table_workers(**pool, stage, progress);
  if (auto joined = workers->join(); !joined) return std::unexpected(std::move(joined.error()));
  return result;
}

// ---- Sizes of a release

std::optional<install::UnchangedFiles> unchanged_files(std::span<const install::GroupRef> release_refs,
                                                       std::span<const install::VerifiedGroup> release,
                                                       std::span<const install::GroupRef> active_refs,
                                                       std::span<const install::VerifiedGroup> active) {
  install::UnchangedFiles unchanged =
      install::unchanged_release_files(release_refs, release, active_refs, active);
  // A path both releases hold as a file is a folder in neither (each passed
  // its own check), nor is any folder on its way a file in either: only the
  // other paths can clash.
  if (!install::check_path_prefix_collisions(install::paths_not_flagged(release, unchanged.release),
                                             install::paths_not_flagged(active, unchanged.installed))) {
    // An example is a release with the file `data/a` where the installed one has a file named
    // `data`. No file is then reported as unchanged.
    return std::nullopt;
  }
  return unchanged;
}

// Files of 10, 30 and 20 bytes give a total of 60 and a reserve of 90, which leaves room for one
// more copy of the largest.
std::uint64_t WriteTotals::reserve() const { return saturating_add(total, largest); }

WriteTotals files_to_write(std::span<const install::VerifiedGroup> release,
                           const install::FileFlags& unchanged) {
  WriteTotals totals;
  for (std::size_t g = 0; g < release.size(); ++g) {
    for (std::size_t f = 0; f < release[g].files.size(); ++f) {
      // Flags go by group and file position in `release`, so the set passed in must be the
      // release's flags, not those of the installed release.
      if (unchanged.test(g, f)) continue;
      const std::uint64_t size = release[g].files[f].size;
      totals.total = saturating_add(totals.total, size);
      totals.largest = std::max(totals.largest, size);
    }
  }
  return totals;
}

// Lists chunks and deltas alike, since which of them a group will use is not decided yet; a
// partial of either kind is worth keeping until then. A chunk shared by several groups is listed
// once.
WantedObjects wanted_objects(const install::VerifiedIndex& index,
                             std::span<const install::VerifiedGroup> groups) {
  WantedObjects wanted;
  for (const auto& group : groups) {
    for (const auto& chunk : group.chunks) wanted.emplace(chunk.sha256, chunk.size);
  }
  for (const auto& delta : index.deltas) wanted.emplace(delta.delta_object, delta.delta_size);
  return wanted;
}

}  // namespace tavrin::core::patch
