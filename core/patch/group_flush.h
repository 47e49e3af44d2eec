// Finishing groups off the thread that applies objects: the staged files of a
// finished group are flushed to disk and its table stored on threads of
// their own, so applying goes on while the disk catches up. A group counts
// as finished only once its task is done; the apply thread collects the done
// tasks with take_done().
//
// Within a task the order is the one a finished group promises: every file
// flushed first, then the table stored (write_file_atomic, or a link to a
// stored copy whose folder entry the caller flushes). Tasks of
// different groups run in parallel, each on one thread.
//
// Destroying the flusher lets each thread finish the file in hand, drops
// the tasks not begun and waits for the threads: a group whose task did not
// complete is not finished, and the next build takes it up again from its
// staged files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/install_errors.h"
#include "core/install/accounting.h"
#include "platform/clock.h"

namespace tavrin::core::patch {

struct GroupFlushTask {
  std::size_t group = 0;
  std::vector<std::filesystem::path> files;  // flushed in this order
  std::filesystem::path table;
  std::string_view table_bytes;  // must outlive the task
  // A stored copy of the same table, already on disk and flushed: linked
  // as `table` rather than written again when it can be.
  std::optional<std::filesystem::path> stored_table;
};

struct GroupFlushDone {
  std::size_t group = 0;
  // The first failure: "open or create for writing" or "flush staged file"
  // with the file's path, or the table write's own.
  std::expected<void, PatchError> result;
  // The table is a link to its stored copy: its folder entry is not
  // flushed yet.
  bool table_linked = false;
};

class GroupFlusher {
 public:
  // At most `threads` threads (at least one), started as tasks arrive;
  // `on_done` runs on a flushing thread after each task lands in the done
  // list (the apply thread's wake-up). Flush time goes to `fsync`.
  GroupFlusher(unsigned threads, platform::Clock& clock, install::InstallAccounting& accounting,
               std::function<void()> on_done);
  GroupFlusher(const GroupFlusher&) = delete;
  GroupFlusher& operator=(const GroupFlusher&) = delete;
  ~GroupFlusher();

  // Queues the task; when no thread can be started it runs here.
  void submit(GroupFlushTask task);
  // The tasks finished since the last call, in the order they finished.
  std::vector<GroupFlushDone> take_done();

 private:
  // Nothing when a stop cut the task short.
  std::optional<GroupFlushDone> run_one(const GroupFlushTask& task, const std::stop_token& stop);
  void thread_loop(const std::stop_token& stop);

  const unsigned max_threads_;
  platform::Clock& clock_;
  install::InstallAccounting& accounting_;
  const std::function<void()> on_done_;

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<GroupFlushTask> tasks_;
  std::vector<GroupFlushDone> done_;
  std::size_t idle_ = 0;
  // Last: joined (and asked to stop) before the state above goes.
  std::vector<std::jthread> threads_;
};

}  // namespace tavrin::core::patch
