/*
 * Shares the slices of one run between the caller and lazily started helper threads. run()
 * publishes the job under the mutex, raises run_number_ to wake the helpers and takes slices
 * itself; the lock is released only while a job runs or a thread waits.
 */
#include "core/install/worker_crew.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "crash/panic.h"

namespace tavrin::core::install {

WorkerCrew::WorkerCrew(unsigned threads) : max_threads_(std::max(threads, 1U)) {}

WorkerCrew::~WorkerCrew() {
  // Asks all helpers first, so that they wind down together instead of one per join.
  for (std::jthread& helper : helpers_) helper.request_stop();
  helpers_.clear();  // joins
}

void WorkerCrew::run(std::size_t slices, const std::function<void(std::size_t)>& job) {
  if (slices == 0) return;
  std::unique_lock lock(mutex_);
  job_ = &job;
  slices_ = slices;
  next_ = 0;
  ++run_number_;
  // The caller takes slices too: 8 threads and 3 slices need 2 helpers.
  const std::size_t wanted = std::min<std::size_t>(max_threads_ - 1, slices - 1);
  while (helpers_.size() < wanted) {
    auto helper = crash::spawn_thread("file-crew-" + std::to_string(helpers_.size()),
                                      [this](const std::stop_token& stop) { helper_loop(stop); });
    if (!helper) break;  // the threads there are take the slices
    helpers_.push_back(std::move(*helper));
  }
  wake_.notify_all();
  take_slices(lock);
  finished_.wait(lock, [&] { return running_ == 0; });
  // A helper that wakes late finds no job and goes back to waiting.
  job_ = nullptr;
}

void WorkerCrew::for_each(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next = 0;
  run(std::min<std::size_t>(max_threads_, count), [&](std::size_t) {
    for (std::size_t i = next++; i < count; i = next++) job(i);
  });
}

void WorkerCrew::helper_loop(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  std::uint64_t seen = 0;
  for (;;) {
    if (!wake_.wait(lock, stop, [&] { return run_number_ != seen; })) return;
    seen = run_number_;
    take_slices(lock);
  }
}

void WorkerCrew::take_slices(std::unique_lock<std::mutex>& lock) {
  while (job_ != nullptr && next_ < slices_) {
    const std::size_t slice = next_++;
    const auto* job = job_;
    ++running_;
    lock.unlock();
    (*job)(slice);
    lock.lock();
    if (--running_ == 0 && next_ >= slices_) finished_.notify_all();
  }
}

}  // namespace tavrin::core::install
