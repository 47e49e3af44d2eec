// The export machinery between the telemetry layers and the collector: one
// worker thread per signal that exports on a schedule or on demand, the batch
// processor that queues spans and log records for it, and the exporter that
// encodes a batch and sends it through the gateway.
//
// Guarantees:
//   - Nothing here blocks the thread that records: a full queue drops the new
//     record.
//   - flush() and shutdown() return by their deadline. At the shutdown
//     deadline an export still in flight is cancelled, and the worker thread
//     is joined before shutdown() returns.
//   - A batch whose body would exceed the gateway's limit is split in halves
//     until each part fits; only a single record that alone exceeds it is
//     dropped, with a line in the log.
//   - Export failures drop the batch after a line in the log; nothing is
//     retried (the collector refuses everything before sign-in).
// Time comes from an ExportTimer, so tests drive schedules and deadlines
// without waiting.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/events/events.h"
#include "launcher/services/otlp.h"
#include "launcher/services/telemetry_error.h"
#include "platform/clock.h"

namespace tavrin::launcher::services {

class GatewayHttp;

// The target of the exporters' own diagnostics. The log bridge and the error
// count leave it out, so a failing export never feeds itself.
inline constexpr core::StaticText otlp_target = "tavrin_start::services::otlp";

// True on the telemetry export threads (their exports must not wait for
// themselves, and their own events are not exported).
bool on_telemetry_export_thread();

// Where export threads and the waits for them take their time from.
class ExportTimer {
 public:
  virtual ~ExportTimer() = default;
  virtual platform::SteadyTime now() const = 0;
  // Waits on `cv` (with `lock` held on entry and on return) until it is
  // notified or `deadline` has passed; may return early, so callers check
  // their condition in a loop.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          platform::SteadyTime deadline) = 0;
};

// The steady clock and real waits.
ExportTimer& real_export_timer();

// One named thread that runs `work` every `interval`, and at once when woken
// or asked to flush. `work` gets a token that is cancelled at the shutdown
// deadline; it should pass it to the transport.
class ExportWorker {
 public:
  using Work = std::function<void(std::stop_token cancel)>;

  static std::expected<std::unique_ptr<ExportWorker>, TelemetryError> start(std::string thread_name,
                                                                            platform::Duration interval,
                                                                            ExportTimer& timer, Work work);
  // Shuts down without waiting (what is in flight is cancelled).
  ~ExportWorker();
  ExportWorker(const ExportWorker&) = delete;
  ExportWorker& operator=(const ExportWorker&) = delete;

  // Asks for a run now; returns its ticket.
  std::uint64_t request_run();
  // Whether the run of `ticket` (or a later one) ended by `deadline`.
  bool wait_for_run(std::uint64_t ticket, platform::SteadyTime deadline);
  // One last run, then the thread ends; cancels the run at `deadline`.
  // Returns whether the last run ended by the deadline. Idempotent.
  bool shutdown(platform::SteadyTime deadline);

 private:
  ExportWorker(platform::Duration interval, ExportTimer& timer, Work work);
  void run(std::stop_token stop);

  const platform::Duration interval_;
  ExportTimer& timer_;
  const Work work_;
  std::mutex mutex_;
  std::condition_variable changed_;
  platform::SteadyTime next_run_{};
  std::uint64_t requested_ = 0;
  std::uint64_t completed_ = 0;
  bool stopping_ = false;
  bool finished_ = false;
  std::stop_source cancel_;
  std::jthread thread_;
};

struct BatchSettings {
  std::string thread_name;
  platform::Duration delay;  // between scheduled exports
  std::size_t max_queue = 2048;
  std::size_t max_batch = 512;
};

// The OpenTelemetry defaults: spans every 5 s, log records every 1 s.
BatchSettings span_batch_settings();
BatchSettings log_batch_settings();

// Queues records and hands them, at most max_batch at a time, to `export`
// on its worker thread.
template <typename Record>
class BatchProcessor {
 public:
  using Export = std::function<void(std::vector<Record>, std::stop_token)>;

  static std::expected<std::shared_ptr<BatchProcessor>, TelemetryError> start(BatchSettings settings,
                                                                              ExportTimer& timer,
                                                                              Export export_batch) {
    auto processor = std::shared_ptr<BatchProcessor>(new BatchProcessor(settings, std::move(export_batch)));
    auto worker =
        ExportWorker::start(std::move(settings.thread_name), settings.delay, timer,
                            [raw = processor.get()](std::stop_token cancel) { raw->drain(cancel); });
    if (!worker) return std::unexpected(worker.error());
    processor->worker_ = std::move(*worker);
    return processor;
  }
  ~BatchProcessor() { worker_.reset(); }  // the worker uses this object

  // Dropped when the queue is full or after shutdown.
  void push(Record record) {
    bool batch_ready = false;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || queue_.size() >= settings_.max_queue) return;
      queue_.push_back(std::move(record));
      batch_ready = queue_.size() >= settings_.max_batch;
    }
    if (batch_ready) worker_->request_run();
  }

  std::uint64_t request_flush() { return worker_->request_run(); }
  bool wait_for_flush(std::uint64_t ticket, platform::SteadyTime deadline) {
    return worker_->wait_for_run(ticket, deadline);
  }
  bool shutdown(platform::SteadyTime deadline) {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    return worker_->shutdown(deadline);
  }

 private:
  BatchProcessor(const BatchSettings& settings, Export export_batch)
      : settings_(settings), export_(std::move(export_batch)) {}

  // Exports what was queued when the run began; after a cancel, drops it.
  void drain(std::stop_token cancel) {
    std::size_t left = 0;
    {
      std::lock_guard lock(mutex_);
      left = queue_.size();
    }
    while (left > 0) {
      std::vector<Record> batch;
      {
        std::lock_guard lock(mutex_);
        const std::size_t take = std::min({left, settings_.max_batch, queue_.size()});
        if (take == 0) return;
        batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + take));
        queue_.erase(queue_.begin(), queue_.begin() + take);
        left -= take;
      }
      if (!cancel.stop_requested()) export_(std::move(batch), cancel);
    }
  }

  const BatchSettings settings_;
  const Export export_;
  std::mutex mutex_;
  std::deque<Record> queue_;
  bool closed_ = false;
  std::unique_ptr<ExportWorker> worker_;
};

using SpanProcessor = BatchProcessor<SpanRecord>;
using LogProcessor = BatchProcessor<LogRecord>;

// Sends one signal's batches to its collector address through the gateway.
class OtlpExporter {
 public:
  // `url` is the endpoint followed by "/v1/traces", "/v1/logs" or "/v1/metrics".
  OtlpExporter(std::string url, std::shared_ptr<GatewayHttp> gateway, Attributes resource);

  void export_spans(std::span<const SpanRecord> spans, std::stop_token cancel);
  void export_logs(std::span<const LogRecord> records, std::stop_token cancel);
  void export_metrics(std::span<const CounterPoint> points, std::stop_token cancel);

 private:
  template <typename Record, typename Encode>
  void export_records(std::span<const Record> records, const Encode& encode, std::stop_token cancel);
  void send(std::string body, const std::stop_token& cancel);

  const std::string url_;
  const std::shared_ptr<GatewayHttp> gateway_;
  const Attributes resource_;
};

}  // namespace tavrin::launcher::services
