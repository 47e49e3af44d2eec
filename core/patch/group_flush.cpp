/*
 * Flushes staged files and stores group tables on a small pool of threads that grows on demand.
 * submit() queues a task, thread_loop() takes it, and run_one() does the disk work with the mutex
 * released. Each result goes into the done list before the callback fires, so a woken caller finds
 * it through take_done(). One mutex guards the queue, the done list and the idle count.
 */
#include "core/patch/group_flush.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/base/file_retry.h"
#include "core/base/verified_files.h"
#include "crash/panic.h"

namespace tavrin::core::patch {

// Zero threads is raised to one: with a limit of 0, submit() would queue every task for a thread
// that never starts.
GroupFlusher::GroupFlusher(unsigned threads, platform::Clock& clock, install::InstallAccounting& accounting,
                           std::function<void()> on_done)
    : max_threads_(std::max(threads, 1U)),
      clock_(clock),
      accounting_(accounting),
      on_done_(std::move(on_done)) {}

GroupFlusher::~GroupFlusher() {
  // All threads are told to stop before the first join; otherwise the later ones would go on
  // taking tasks while the earlier ones are waited for.
  for (std::jthread& thread : threads_) thread.request_stop();
  threads_.clear();  // joins
}

void GroupFlusher::submit(GroupFlushTask task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (idle_ > 0 || threads_.size() >= max_threads_) {
      wake_.notify_one();
      return;
    }
    auto thread = crash::spawn_thread("pack-flush-" + std::to_string(threads_.size()),
                                      [this](const std::stop_token& stop) { thread_loop(stop); });
    if (thread) {
      threads_.push_back(std::move(*thread));
      return;
    }
    if (!threads_.empty()) return;  // the running ones take it
    // With no thread at all the queue holds only this task, since earlier ones were taken back the
    // same way under the same lock.
    task = std::move(tasks_.back());
    tasks_.pop_back();
  }
  // No thread could start: flush here, as a synchronous finish would.
  if (auto done = run_one(task, {})) {
    std::lock_guard lock(mutex_);
    done_.push_back(std::move(*done));
  }
  if (on_done_) on_done_();
}

std::vector<GroupFlushDone> GroupFlusher::take_done() {
  std::lock_guard lock(mutex_);
  return std::exchange(done_, {});
}

void GroupFlusher::thread_loop(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    // The wait returns true while a task is queued even after a stop request; run_one() then sees
    // the stop and returns nothing, which ends the loop.
    const bool has_task = wake_.wait(lock, stop, [&] { return !tasks_.empty(); });
    --idle_;
    if (!has_task) return;
    GroupFlushTask task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    std::optional<GroupFlushDone> done = run_one(task, stop);
    lock.lock();
    if (!done) return;
    done_.push_back(std::move(*done));
    // Released before the callback, so that the callback may itself call take_done().
    lock.unlock();
    if (on_done_) on_done_();
    lock.lock();
  }
}

std::optional<GroupFlushDone> GroupFlusher::run_one(const GroupFlushTask& task, const std::stop_token& stop) {
  GroupFlushDone done{task.group, {}};
  {
    install::AccountingTimer timer(accounting_.fsync_us, clock_);
    for (const std::filesystem::path& path : task.files) {
      if (stop.stop_requested()) return std::nullopt;
      auto out = attach_fs_context(retry_open_create_write(path, clock_), "open or create for writing", path);
      if (!out) {
        done.result = std::unexpected(std::move(out.error()));
        return done;
      }
      if (auto synced = attach_fs_context(retry_sync_all(*out, clock_), "flush staged file", path); !synced) {
        done.result = std::move(synced);
        return done;
      }
      if (auto closed = attach_fs_context(out->close(), "flush staged file", path); !closed) {
        done.result = std::move(closed);
        return done;
      }
    }
  }
  if (stop.stop_requested()) return std::nullopt;
  // Anything in the way, or a volume without links: written as any other.
  if (task.stored_table && retry_hard_link(*task.stored_table, task.table, clock_)) {
    done.table_linked = true;
    return done;
  }
  done.result = write_file_atomic(task.table, task.table_bytes, clock_);
  return done;
}

}  // namespace tavrin::core::patch
