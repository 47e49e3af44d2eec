/*
 * Runs exports on background threads and sends the encoded telemetry to the gateway. An
 * ExportWorker calls its work function when the interval has passed, when request_run() asks, and
 * one last time at shutdown; its counters and flags are guarded by one mutex, and one condition
 * variable announces every change. An OtlpExporter encodes a batch, halves it while the body is
 * too large, and sends each part once. A stop token links the two: shutdown() cancels it when the
 * deadline passes, and the exporter checks it before each part.
 */
#include "launcher/services/otlp_export.h"

#include "crash/panic.h"
#include "launcher/services/telemetry_gateway.h"

namespace tavrin::launcher::services {
namespace {

// Each thread has its own copy; ExportWorker::run() sets it on its thread and nothing resets it.
thread_local bool export_thread = false;

class RealExportTimer final : public ExportTimer {
 public:
  platform::SteadyTime now() const override { return std::chrono::steady_clock::now(); }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  platform::SteadyTime deadline) override {
    // May return early on a notification or spuriously, so callers loop and test their own
    // condition again.
    cv.wait_until(lock, deadline);
  }
};

}  // namespace

bool on_telemetry_export_thread() { return export_thread; }

ExportTimer& real_export_timer() {
  static RealExportTimer timer;
  return timer;
}

// ---- ExportWorker

ExportWorker::ExportWorker(platform::Duration interval, ExportTimer& timer, Work work)
    : interval_(interval), timer_(timer), work_(std::move(work)) {}

std::expected<std::unique_ptr<ExportWorker>, TelemetryError> ExportWorker::start(std::string thread_name,
                                                                                 platform::Duration interval,
                                                                                 ExportTimer& timer,
                                                                                 Work work) {
  std::unique_ptr<ExportWorker> worker(new ExportWorker(interval, timer, std::move(work)));
  // Counted from now, not from whenever the thread gets going.
  worker->next_run_ = timer.now() + interval;
  // The thread holds a bare pointer, which stays valid because the worker lives on the heap and
  // its destructor joins the thread.
  auto thread = crash::spawn_thread(
      std::move(thread_name), [raw = worker.get()](std::stop_token stop) { raw->run(std::move(stop)); });
  // The worker is destroyed here without a thread, and shutdown() returns at once for it.
  if (!thread) return std::unexpected(TelemetryError::StartThread{thread.error()});
  worker->thread_ = std::move(*thread);
  return worker;
}

// The deadline has already passed, so an export still running is cancelled instead of waited for.
// After an earlier shutdown() this does nothing.
ExportWorker::~ExportWorker() { shutdown(timer_.now()); }

void ExportWorker::run(std::stop_token) {
  export_thread = true;
  std::unique_lock lock(mutex_);
  while (true) {
    // Three things end the wait: a stop, a request not yet served, or the interval running out.
    while (!stopping_ && completed_ >= requested_ && timer_.now() < next_run_) {
      timer_.wait_until(lock, changed_, next_run_);
    }
    // Taken before the work starts, because a request made during it may concern records this run
    // has missed. With ticket 3 in progress, a request numbered 4 leaves completed_ at 3 and
    // triggers another run at once; requests made before the start share one run.
    const std::uint64_t ticket = requested_;
    // Also read beforehand: a stop that arrives during the work leads to one more, final run.
    const bool last = stopping_;
    // The interval runs from the start of one export to the next.
    next_run_ = timer_.now() + interval_;
    lock.unlock();
    try {
      // Called without the mutex, so request_run() and shutdown() are not held up by a slow
      // export.
      work_(cancel_.get_token());
    } catch (...) {
      // A failed export loses that batch, not the thread.
    }
    lock.lock();
    completed_ = std::max(completed_, ticket);
    if (last) finished_ = true;
    changed_.notify_all();
    if (last) return;
  }
}

std::uint64_t ExportWorker::request_run() {
  std::lock_guard lock(mutex_);
  ++requested_;
  changed_.notify_all();
  return requested_;
}

bool ExportWorker::wait_for_run(std::uint64_t ticket, platform::SteadyTime deadline) {
  std::unique_lock lock(mutex_);
  while (completed_ < ticket && !finished_ && timer_.now() < deadline) {
    timer_.wait_until(lock, changed_, deadline);
  }
  // True means that a run started after the request has ended, not that the gateway accepted the
  // data; a run that threw counts too.
  return completed_ >= ticket;
}

// Returns whether the final run ended before the deadline. Either way the thread has been joined
// on return, and a repeated call returns true.
bool ExportWorker::shutdown(platform::SteadyTime deadline) {
  if (!thread_.joinable()) return true;
  std::unique_lock lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  while (!finished_ && timer_.now() < deadline) timer_.wait_until(lock, changed_, deadline);
  const bool in_time = finished_;
  // The transport gives up on a cancelled request at once, so the join below
  // is short even when the collector stalls.
  if (!in_time) cancel_.request_stop();
  // The worker must take the mutex again to record its last run, so joining with it held would
  // deadlock.
  lock.unlock();
  thread_.join();
  return in_time;
}

// ---- Batch settings

BatchSettings span_batch_settings() {
  return {"OpenTelemetry.Traces.BatchProcessor", std::chrono::milliseconds(5000), 2048, 512};
}

BatchSettings log_batch_settings() {
  return {"OpenTelemetry.Logs.BatchProcessor", std::chrono::milliseconds(1000), 2048, 512};
}

// ---- OtlpExporter

OtlpExporter::OtlpExporter(std::string url, std::shared_ptr<GatewayHttp> gateway, Attributes resource)
    : url_(std::move(url)), gateway_(std::move(gateway)), resource_(std::move(resource)) {}

void OtlpExporter::export_spans(std::span<const SpanRecord> spans, std::stop_token cancel) {
  export_records(spans, encode_traces, std::move(cancel));
}

void OtlpExporter::export_logs(std::span<const LogRecord> records, std::stop_token cancel) {
  export_records(records, encode_logs, std::move(cancel));
}

void OtlpExporter::export_metrics(std::span<const CounterPoint> points, std::stop_token cancel) {
  export_records(points, encode_metrics, std::move(cancel));
}

// Five records that are too large together become 2 and 3, and the 3 may become 1 and 2; order is
// kept. Every part is encoded afresh with the full resource, so its size is measured, not
// estimated.
template <typename Record, typename Encode>
void OtlpExporter::export_records(std::span<const Record> records, const Encode& encode,
                                  std::stop_token cancel) {
  // Checked again for each half, so a cancellation during the first keeps the second from being
  // sent.
  if (records.empty() || cancel.stop_requested()) return;
  std::string body = encode(resource_, records);
  if (body.size() <= gateway_body_limit_bytes) {
    send(std::move(body), cancel);
    return;
  }
  // A single record cannot be halved; dropping it is what ends the recursion.
  if (records.size() == 1) {
    core::log_event(core::Level::Info, otlp_target, "dropped a telemetry record over the gateway limit")
        .field("url", url_)
        .field("bytes", static_cast<std::uint64_t>(body.size()));
    return;
  }
  body.clear();
  const std::size_t half = records.size() / 2;
  export_records(records.first(half), encode, cancel);
  export_records(records.subspan(half), encode, cancel);
}

// One attempt only: a failure is logged and the batch is not kept for later.
void OtlpExporter::send(std::string body, const std::stop_token& cancel) {
  auto response = gateway_->export_to_gateway(
      {.url = url_, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)}, cancel);
  if (!response) {
    // Before sign-in every export ends here: not worth a line in the file.
    const core::Level level =
        response.error().is<TelemetryError::NoToken>() ? core::Level::Debug : core::Level::Info;
    core::log_event(level, otlp_target, "telemetry export failed: {}", response.error().text())
        .field("url", url_);
    return;
  }
  if (response->status < 200 || response->status > 299) {
    core::log_event(core::Level::Info, otlp_target, "telemetry export failed: {}",
                    TelemetryError(TelemetryError::Status{response->status}).text())
        .field("url", url_);
  }
}

}  // namespace tavrin::launcher::services
