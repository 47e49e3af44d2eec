// A few threads that share one piece of work at a time: run() cuts it into
// slices, the calling thread and the crew's helpers each take slices until
// none is left, and run() returns once every slice has run. The disk apply
// uses it to check and link the reused files of a group side by side, the
// clean-up to remove an old generation's folders side by side.
//
// Guarantees:
//   - Each slice runs exactly once per run(), on some thread of the crew;
//     run() returns only after the last one ended, so a job may use what its
//     caller holds on the stack.
//   - Helpers start on the first run() that has work for them and stay until
//     the crew is dropped; dropping it stops and joins them. No helper runs a
//     job outside run().
//   - When no helper can be started, the calling thread runs every slice.
// A job must not throw. One run() at a time; the crew is not otherwise
// thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin::core::install {

class WorkerCrew {
 public:
  // Up to `threads` threads in all, the caller of run() among them (at least one).
  explicit WorkerCrew(unsigned threads);
  WorkerCrew(const WorkerCrew&) = delete;
  WorkerCrew& operator=(const WorkerCrew&) = delete;
  ~WorkerCrew();

  unsigned threads() const { return max_threads_; }
  // Runs job(0) to job(slices - 1).
  void run(std::size_t slices, const std::function<void(std::size_t)>& job);
  // Runs job(0) to job(count - 1), each once, on as many of the crew's
  // threads as there are items; a thread that comes free takes the next one.
  void for_each(std::size_t count, const std::function<void(std::size_t)>& job);

 private:
  void helper_loop(const std::stop_token& stop);
  // Takes slices of the current run until none is left; the lock is held on
  // entry and on return.
  void take_slices(std::unique_lock<std::mutex>& lock);

  const unsigned max_threads_;
  std::mutex mutex_;
  std::condition_variable_any wake_;  // helpers: a new run
  std::condition_variable finished_;  // run(): the last slice ended
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::uint64_t run_number_ = 0;
  std::size_t slices_ = 0;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  // Last: joined (and asked to stop) before the state above goes.
  std::vector<std::jthread> helpers_;
};

}  // namespace tavrin::core::install
