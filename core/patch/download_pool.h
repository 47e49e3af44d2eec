// The network stage of a build: pools of download workers that fetch release
// objects (group tables, content chunks, deltas) into partial files while the
// thread that runs the build consumes what they finish.
//
// A DownloadPool is the state one pool's workers share with that thread: the
// job queue, a queue of at most 2 finished downloads, and the budget of
// encoded bytes held in partial files (256 MiB, cached partials of an earlier
// run included). Guarantees:
//   - The same object is never downloaded twice at once, and a partial file
//     left by an earlier run is resumed rather than fetched again (kept
//     within the budget by the cache scan).
//   - Admission always makes progress: when nothing is admitted and no job
//     fits the budget, the job with the most bytes already on disk goes
//     alone, so cached partials can never wedge a run.
//   - Workers stay at most two objects ahead of the consumer.
//   - The caller's stop token (the run's pause) stops the pool at once: it
//     wakes every waiter, aborts every transfer in flight inside the HTTP
//     client and ends every retry pause, so a stage returns promptly
//     whatever the network does; a pause keeps every partial file for the
//     next run.
//   - Worker threads ("pack-download-N") are joined before a stage returns,
//     whatever its result; a worker that fails unexpectedly makes the
//     stage's result PatchError::InvalidState.
// Workers decode and check the content chunks they fetched and write them
// where the consumer asked (DownloadJob::placements); every decision about
// staged files (what to write where, hashing, flushing, finishing) stays with
// the consuming thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/install_errors.h"
#include "core/install/installation.h"
#include "core/install/object_plan.h"
#include "core/install/release_index.h"
#include "core/patch/install_progress.h"

namespace tavrin::core::patch {

inline constexpr std::uint64_t admission_budget_bytes = 256 * 1024 * 1024;
inline constexpr std::uint64_t cache_keep_budget_bytes = 256 * 1024 * 1024;
inline constexpr std::size_t finished_capacity = 2;
inline constexpr std::chrono::milliseconds pool_wait_slice{100};
inline constexpr std::chrono::milliseconds progress_interval{100};
inline constexpr unsigned table_pool_workers = 32;
inline constexpr unsigned default_object_workers = 4;
inline constexpr unsigned max_object_workers = 8;
inline constexpr std::uint32_t max_stall_rounds = 3;

// The requested count, 4 when none; 0 becomes 1 and more than 8 becomes 8.
unsigned clamp_worker_count(std::optional<unsigned> requested);

// Where a chunk's decoded bytes go: `length` bytes from `chunk_offset` of
// the chunk into the staged file at `path`, at `file_offset`.
struct ChunkPlacement {
  std::filesystem::path path;
  std::uint64_t file_offset = 0;
  std::uint64_t chunk_offset = 0;
  std::uint64_t length = 0;
  bool operator==(const ChunkPlacement&) const = default;
};

// One object to download, named by the SHA-256 of its stored bytes.
struct DownloadJob {
  std::string name;
  std::string url;
  std::uint64_t size = 0;  // signed encoded size
  // Deltas: a stalled one is not put back behind the others; its failure
  // goes to the consumer, which falls back to chunks.
  bool requeue_forbidden = false;
  // A content chunk: the worker that fetched it also decodes it and checks
  // the decoded content, so that work runs on the workers in parallel and
  // the consumer only writes.
  std::optional<install::ChunkRef> chunk;
  // Where the consumer wants the checked chunk written: the worker writes
  // it there itself (chunk ranges never overlap, so workers never write the
  // same bytes), and the consumer only hashes and accounts for it.
  std::vector<ChunkPlacement> placements;
  bool operator==(const DownloadJob&) const = default;
};

// NotComplete: the run's stop token or the pool's stop was seen; nothing is wrong.
enum class Completion { Complete, NotComplete };
using DownloadOutcome = std::expected<Completion, PatchError>;

struct DownloadResult {
  DownloadJob job;
  DownloadOutcome outcome;
  // A completed chunk job's decoded and checked content; a chunk that does
  // not decode or check, or cannot be written to its placements, makes the
  // outcome that error.
  std::optional<std::string> decoded;
  // The content was written to the job's placements.
  bool placed = false;
};

struct PoolSnapshot {
  std::uint64_t active_count = 0;
  std::size_t finished = 0;
  std::uint64_t reserved = 0;
};

// Object name -> signed encoded size.
using WantedObjects = std::map<std::string, std::uint64_t, std::less<>>;

class DownloadPool {
 public:
  // A stop requested on `cancel` stops the pool (request_stop) at once.
  DownloadPool(const install::InstallStore& store, std::filesystem::path folder, std::stop_token cancel,
               std::uint64_t reserve, WantedObjects cached, std::uint64_t kept_bytes);
  DownloadPool(const DownloadPool&) = delete;
  DownloadPool& operator=(const DownloadPool&) = delete;

  const install::InstallStore& store() const { return store_; }
  // Where the partial files live.
  const std::filesystem::path& folder() const { return folder_; }
  // Bytes the free-space check demands beyond the reserved ones.
  std::uint64_t reserve() const { return reserve_; }
  // Bytes this run wrote into its staged files, from any thread: written,
  // they no longer count against the reserve.
  void count_written(std::uint64_t bytes) { written_.fetch_add(bytes, std::memory_order_relaxed); }
  // What the run still has to put on disk, as the free-space check of each
  // object counts it: the reserve less what was written into staged files,
  // plus the reserved bytes that are not in partial files yet (a complete
  // download waiting to be applied is on disk already).
  std::uint64_t space_needed() const;
  // The partial file of an admitted object now holds `length` bytes.
  void count_partial_length(const std::string& name, std::uint64_t length);
  // The run was cancelled or the pool stopped; read without locking.
  bool stopping() const { return stop_.stop_requested(); }
  // What every request and pause of the pool's workers is cut short by.
  std::stop_token stop_token() const { return stop_.get_token(); }
  // Stops the pool and wakes every waiter.
  void request_stop();

  std::uint64_t reserved() const;
  std::uint64_t peak_reserved() const;
  // Bytes of partial files of `objects` found at the start, taken over
  // since or not.
  std::uint64_t found_cached_bytes(const WantedObjects& objects) const;
  // Every object pushed so far, with its size.
  WantedObjects requested() const;

 private:
  friend void push_download_job(DownloadPool&, DownloadJob);
  friend std::optional<DownloadResult> pop_download_result(DownloadPool&);
  friend std::string take_spare_buffer(DownloadPool&);
  friend void give_back_buffer(DownloadPool&, std::string);
  friend void wait_for_pool_change(DownloadPool&);
  friend void wake_pool(DownloadPool&);
  friend std::expected<void, PatchError> release_downloaded_object(DownloadPool&, const DownloadJob&);
  friend std::expected<void, PatchError> drop_unneeded_cache(DownloadPool&,
                                                             const std::set<std::string, std::less<>>&);
  friend PoolSnapshot pool_snapshot(const DownloadPool&);
  friend std::optional<DownloadJob> admit_next_download(DownloadPool&);
  friend void download_worker_loop(DownloadPool&);

  // Under the lock: records a change and wakes every waiter.
  void changed_locked();
  // Under the lock: waits for a change, at most one slice.
  void wait_locked(std::unique_lock<std::mutex>& lock);
  // Under the lock: the bytes of `name` in its partial file (none: not counted).
  void set_on_disk_locked(const std::string& name, std::optional<std::uint64_t> bytes);

  struct StopOnCancel {
    DownloadPool* pool;
    void operator()() const { pool->request_stop(); }
  };

  const install::InstallStore& store_;
  const std::filesystem::path folder_;
  const std::uint64_t reserve_;
  std::stop_source stop_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t wake_count_ = 0;
  // Set by wake_pool(), cleared by the wait it ends or cuts short.
  bool woken_ = false;
  std::deque<DownloadJob> waiting_;
  std::deque<DownloadResult> finished_;
  const WantedObjects found_cached_;
  WantedObjects cached_;
  std::set<std::string, std::less<>> active_;
  std::map<std::string, std::uint32_t, std::less<>> stalls_;
  std::uint64_t active_count_ = 0;
  std::uint64_t reserved_ = 0;
  std::uint64_t peak_reserved_ = 0;
  // Of the reserved bytes, those known to be in partial files (cached,
  // being downloaded, or complete and not released yet), by name.
  WantedObjects on_disk_;
  std::uint64_t on_disk_bytes_ = 0;
  std::atomic<std::uint64_t> written_{0};
  WantedObjects requested_;
  // Decoded chunk buffers the consumer is done with, for workers to refill:
  // no allocation per chunk, and none freed on another thread than its own.
  std::vector<std::string> spare_buffers_;
  // Last: it may run request_stop() as soon as it exists, and it is gone
  // before anything that call touches.
  std::stop_callback<StopOnCancel> stop_on_cancel_;
};

// Lists the download folder once, before any worker starts: keeps the
// partial files of wanted objects that are not longer than their object,
// within 256 MiB in all (the first one always), deletes every other file,
// and checks free space for `reserve` plus the kept bytes. A folder or link
// in it is PatchError::UnsafePath; "list download cache", "inspect cached
// file" and "remove file" name the other failures.
std::expected<std::unique_ptr<DownloadPool>, PatchError> scan_download_cache(
    const install::InstallStore& store, const std::filesystem::path& folder, std::stop_token cancel,
    const WantedObjects& wanted, std::uint64_t reserve);

// Queues a job at the back.
void push_download_job(DownloadPool& pool, DownloadJob job);
// The oldest finished download, if any.
std::optional<DownloadResult> pop_download_result(DownloadPool& pool);
// A decoded chunk buffer to fill (empty, with storage when one was given
// back), and the consumer giving one back when done with its bytes.
std::string take_spare_buffer(DownloadPool& pool);
void give_back_buffer(DownloadPool& pool, std::string buffer);
// Returns at once when a result waits or the pool is stopping, else after
// the next change or 100 ms.
void wait_for_pool_change(DownloadPool& pool);
// Ends the consumer's current or next wait_for_pool_change(), from any
// thread: work it waits for finished outside the pool.
void wake_pool(DownloadPool& pool);
// The consumer is done with an object: deletes its partial file and gives
// its bytes back to the budget.
std::expected<void, PatchError> release_downloaded_object(DownloadPool& pool, const DownloadJob& job);
// Deletes the cached partial files of objects outside `needed`.
std::expected<void, PatchError> drop_unneeded_cache(DownloadPool& pool,
                                                    const std::set<std::string, std::less<>>& needed);
PoolSnapshot pool_snapshot(const DownloadPool& pool);

// Worker side. The next job that fits the budget, waiting while none does;
// nothing once the pool is stopping.
std::optional<DownloadJob> admit_next_download(DownloadPool& pool);
// One worker's life: admit, fetch, hand over, until admission yields nothing.
void download_worker_loop(DownloadPool& pool);

// The worker threads of one pool, stopped and joined when dropped.
class PoolWorkers {
 public:
  // Starts `count` threads named "pack-download-0" and on. A thread that
  // cannot start stops and joins those already running: PatchError::Io.
  static std::expected<PoolWorkers, PatchError> start(DownloadPool& pool, unsigned count);

  PoolWorkers(PoolWorkers&&) noexcept = default;
  PoolWorkers& operator=(PoolWorkers&&) noexcept = delete;
  ~PoolWorkers();

  // Stops the pool, joins every worker in start order and logs "download
  // workers joined". PatchError::InvalidState when a worker failed.
  std::expected<void, PatchError> join();

 private:
  struct Shared;
  PoolWorkers(DownloadPool& pool, std::unique_ptr<Shared> shared);
  DownloadPool* pool_;
  std::unique_ptr<Shared> shared_;
};

// ---- Progress of the download stage

struct DownloadProgress {
  ProgressCallback callback;
  std::uint64_t total = 0;           // bytes of the release files to write
  std::uint64_t bytes_to_fetch = 0;  // set once planning is over
  // What the whole download of the staged release came to: given as an
  // earlier run of it planned it (0: none did), set once planning is over to
  // at least what this run requests. The reports' kept bytes are this less
  // bytes_to_fetch, so never less than the cache.
  std::uint64_t download_bytes = 0;
  std::uint64_t group_count = 0;
  std::optional<platform::SteadyTime> last_report;
};

// A downloading report, skipped unless forced when the previous one is less
// than 100 ms old (on the store's clock).
void report_download_progress(DownloadProgress& progress, const DownloadPool& pool, std::uint64_t done,
                              std::uint64_t completed_groups, bool forced);

// ---- The object stage

// The disk side of the object stage. Every call runs on the thread that
// runs the stage, never on a worker.
class ObjectApply {
 public:
  virtual ~ObjectApply() = default;

  virtual std::size_t group_count() const = 0;
  // Plans group `index` (called in index order): takes what is already on
  // disk and pushes a job for each object still needed. NotComplete: paused.
  virtual DownloadOutcome plan_group(DownloadPool& pool, std::size_t index) = 0;
  // Applies one finished download, failed ones included: the apply decides
  // whether a failure ends the stage (a chunk's does; a delta's falls back
  // to chunks). It releases the object once applied. NotComplete: stopped.
  virtual DownloadOutcome apply(DownloadPool& pool, DownloadResult result) = 0;

  // Takes in what finished off this thread since the last call (groups
  // whose files were flushed meanwhile); called before every check of the
  // completed groups and woken by wake_pool(). NotComplete: stopped.
  virtual DownloadOutcome collect_finished(DownloadPool&) { return Completion::Complete; }

  virtual std::size_t completed_groups() const = 0;
  // Bytes of finished release files, the stage's done figure.
  virtual std::uint64_t done_bytes() const = 0;
  // Release files planned so far, of `files_to_plan()` (the preparing report).
  virtual std::uint64_t planned_files() const = 0;
  virtual std::uint64_t files_to_plan() const = 0;
};

// Starts `workers` workers, plans every group, drops cached partials nobody
// asked for, then applies finished downloads and collects what finished off
// this thread until every group is complete.
// Reports preparing after each group and downloading throughout (forced
// before and after the loop). Workers are joined before it returns.
DownloadOutcome run_download_workers(DownloadPool& pool, unsigned workers, ObjectApply& apply,
                                     DownloadProgress& progress);

// ---- The table stage

struct TableStage {
  const install::VerifiedIndex* index = nullptr;
  // staging/<root sha256>/tables; downloads go to its partials/.
  std::filesystem::path tables_folder;
  // The stored tables of the release being replaced, when there is one.
  std::optional<std::filesystem::path> reuse_tables_folder;
  std::stop_token cancel;
  // That release's tables as this run already read and validated them, each
  // with its reference in that release's index: a table listed under the
  // same reference is taken from here rather than read again.
  std::span<const install::GroupRef> known_refs;
  std::span<const install::VerifiedGroup> known_tables;
};

// Every group table of the index in index order: found stored (this run's
// tables, then the reuse folder's) or downloaded by 32 workers, each checked
// against its reference and stored as tables/<sha256>, then all checked
// together. Nothing when cancelled. Reports listing {tables, groups}.
std::expected<std::optional<std::vector<install::VerifiedGroup>>, PatchError> fetch_group_tables(
    const install::InstallStore& store, const TableStage& stage, const ProgressCallback& progress);
// The consuming side of fetch_group_tables, over a pool whose workers run.
std::expected<std::optional<std::vector<install::VerifiedGroup>>, PatchError> run_table_workers(
    DownloadPool& pool, const TableStage& stage, const ProgressCallback& progress);

// ---- Sizes of a release

// The files the active release already holds with the same path, size,
// SHA-256 and executable flag; nothing when a path of one release is a folder
// in the other. Each release's tables come with their references, and each
// release passed its limits check.
std::optional<install::UnchangedFiles> unchanged_files(std::span<const install::GroupRef> release_refs,
                                                       std::span<const install::VerifiedGroup> release,
                                                       std::span<const install::GroupRef> active_refs,
                                                       std::span<const install::VerifiedGroup> active);

struct WriteTotals {
  std::uint64_t total = 0;    // bytes of the files to write (the install total)
  std::uint64_t largest = 0;  // the largest of them
  // What the free-space check demands beyond the downloads: total + largest.
  std::uint64_t reserve() const;
};
WriteTotals files_to_write(std::span<const install::VerifiedGroup> release,
                           const install::FileFlags& unchanged);

// Every object the release can need: each chunk of each table and each delta.
WantedObjects wanted_objects(const install::VerifiedIndex& index,
                             std::span<const install::VerifiedGroup> groups);

}  // namespace tavrin::core::patch
