/*
 * Runs bug-report delivery on one background thread and gives callers a handle that only exchanges
 * messages with it. Callers' commands go into a mutex-guarded deque; the thread takes at most one
 * per turn, lets the worker handle it, then runs a pass over the report queue. Outcomes return
 * through a second guarded list that callers empty when they like. The on/off, cancel and count
 * values are atomics, so they bypass both locks.
 */
#include "bugreport/uploader.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "bugreport/upload_worker.h"
#include "crash/panic.h"

namespace tavrin::bugreport {
namespace {

// Also the pace of retries: with no commands, a new pass starts about one second after the last
// one ended.
constexpr std::chrono::seconds command_wait{1};

}  // namespace

// What the handle and the worker thread share; the thread keeps it alive
// until it ends.
struct UploaderHandle::Shared {
  std::atomic<bool> enabled{false};
  std::atomic<bool> cancel{false};
  std::atomic<std::size_t> pending_reports{0};

  std::mutex commands_mutex;
  std::condition_variable commands_changed;
  std::deque<UploaderCommand> commands;
  // Guarded by commands_mutex and never reset to false.
  bool closed = false;

  std::mutex outcomes_mutex;
  std::vector<ReportOutcome> outcomes;
  std::optional<ReportOutcome::Limits> last_limits;

  void send_command(UploaderCommand command) {
    {
      std::lock_guard lock(commands_mutex);
      if (closed) return;
      commands.push_back(std::move(command));
    }
    commands_changed.notify_one();
  }

  // The next command, waiting up to `wait`; nothing after a time-out.
  // False once the channel is closed.
  bool next_command(std::optional<UploaderCommand>& command, std::chrono::milliseconds wait) {
    std::unique_lock lock(commands_mutex);
    commands_changed.wait_for(lock, wait, [&] { return closed || !commands.empty(); });
    // Closing wins over waiting commands: with two still queued, both are dropped. A time-out
    // returns true with `command` empty, so the caller still runs its pass.
    if (closed) return false;
    if (!commands.empty()) {
      command.emplace(std::move(commands.front()));
      commands.pop_front();
    }
    return true;
  }

  void close() {
    {
      std::lock_guard lock(commands_mutex);
      closed = true;
    }
    commands_changed.notify_all();
  }

  void send_outcome(ReportOutcome outcome) {
    std::lock_guard lock(outcomes_mutex);
    // Copied before the move below empties `outcome`.
    if (const auto* limits = std::get_if<ReportOutcome::Limits>(&outcome.value)) last_limits = *limits;
    outcomes.push_back(std::move(outcome));
  }
};

UploaderHandle::UploaderHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

UploaderHandle::~UploaderHandle() {
  // Wakes a thread idle in next_command, whose wait does not watch the stop token; without it the
  // join could take up to command_wait.
  shared_->close();
  // Cuts the request in flight short; the jthread joins.
  thread_.request_stop();
}

void UploaderHandle::set_enabled(bool enabled) { shared_->enabled.store(enabled); }
bool UploaderHandle::enabled() const { return shared_->enabled.load(); }

std::optional<ReportOutcome::Limits> UploaderHandle::last_limits() const {
  std::lock_guard lock(shared_->outcomes_mutex);
  return shared_->last_limits;
}

std::size_t UploaderHandle::pending_reports() const { return shared_->pending_reports.load(); }

std::shared_ptr<UploaderHandle> start_bug_report_uploader(UploaderSettings settings) {
  auto shared = std::make_shared<UploaderHandle::Shared>();
  auto thread = crash::spawn_thread("bug-report-uploader", [shared, settings = std::move(settings)](
                                                               std::stop_token stop) {
    // The raw pointer suffices because the thread's lambda holds a shared_ptr that outlives the
    // worker.
    WorkerLinks links{
        shared->enabled, shared->cancel,
        [shared = shared.get()](ReportOutcome outcome) { shared->send_outcome(std::move(outcome)); }, stop};
    auto worker = UploadWorker::create(settings, std::move(links));
    if (!worker) {
      shared->close();  // nothing is ever sent; commands are dropped from now on
      return;
    }
    for (;;) {
      std::optional<UploaderCommand> command;
      if (!shared->next_command(command, command_wait) || stop.stop_requested()) return;
      // One command per turn: three queued Submits get three passes.
      if (command) worker->handle(std::move(*command));
      worker->run_queue_pass();
      shared->pending_reports.store(worker->queued_reports());
    }
  });
  if (!thread) return nullptr;
  // The constructor is private, so make_shared cannot call it.
  std::shared_ptr<UploaderHandle> handle(new UploaderHandle(shared));
  handle->thread_ = std::move(*thread);
  return handle;
}

void refresh_report_limits(UploaderHandle& handle) {
  handle.shared_->send_command({UploaderCommand::RefreshLimits{}});
}

void submit_report(UploaderHandle& handle, NewReport report) {
  handle.shared_->send_command({UploaderCommand::Submit{std::move(report)}});
}

void discard_report(UploaderHandle& handle, std::string_view name) {
  // Set before the command waits behind a running pass: the upload in
  // progress stops at its next read.
  handle.shared_->cancel.store(true);
  // Copied, since the caller's view may be gone when the thread reads the command.
  handle.shared_->send_command({UploaderCommand::Discard{std::string(name)}});
}

std::vector<ReportOutcome> take_report_outcomes(UploaderHandle& handle) {
  std::lock_guard lock(handle.shared_->outcomes_mutex);
  // Leaves an empty list, so no outcome is returned twice; last_limits stays.
  return std::exchange(handle.shared_->outcomes, {});
}

}  // namespace tavrin::bugreport
