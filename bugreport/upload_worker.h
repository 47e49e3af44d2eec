// The uploader's worker: the queue and the report-service protocol as a
// state machine over an injected clock, without a thread of its own.
//
// The uploader thread (uploader.h) feeds it commands and runs a pass over the
// queue after each command or each second without one. Tests drive it
// directly: handle a command, run a pass, move the clock, run again.
//
// A report's life, all of it in its record.json:
//   saved (created = none) -> created (upload addresses, some not done)
//   -> every upload done -> finalized: the folder is removed.
// A failed attempt either waits 5 s uncounted (no token, reports switched
// off) or counts and backs off (10 s doubling to 900 s; 12 counted failures
// give the report up); upload addresses older than 3300 s, and uploads
// answered 400 or 403, make the report be created again; a report older than
// 259200 s is given up at the start of a pass.
//
// When record.json cannot be saved (a full disk, a read-only file), what the
// attempt learned (created, attempts, next attempt) is kept in memory for the
// rest of the run, so the back-off holds and a report is never created twice
// in one run. A report leaves the queue through its tombstone (records.h);
// one whose folder cannot go at all is never read again in this run. A
// finalize whose answer may have been lost is recorded first: such a report
// is never announced as not sent, since the service may hold it delivered.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bugreport/records.h"
#include "bugreport/uploader.h"
#include "core/net/http_client.h"
#include "platform/os_error.h"

namespace tavrin::bugreport {

inline constexpr std::uint64_t report_max_age_s = 259'200;
inline constexpr std::uint64_t upload_address_max_age_s = 3'300;
inline constexpr std::uint32_t report_max_attempts = 12;
inline constexpr std::uint64_t uncounted_retry_s = 5;
inline constexpr std::uint64_t longest_back_off_s = 900;

struct UploaderCommand {
  struct RefreshLimits {};
  struct Discard {
    std::string name;
  };
  struct Submit {
    NewReport report;
  };
  std::variant<RefreshLimits, Discard, Submit> value;
};

// Why a request or an attempt failed.
struct SendFailure {
  struct FeatureDisabled {};  // the enabled flag is false, or the service said so
  struct Retry {};            // transient: network, time-out, 401, 5xx, bad answer, local file
  struct Refused {            // for good; the sentence for the player
    std::string message;
  };
  struct Recreate {};       // the created report can no longer be used
  struct UploadMissing {};  // finalize wants every file again
  struct Unauthorized {};   // no access token (of the report's account)
  std::variant<FeatureDisabled, Retry, Refused, Recreate, UploadMissing, Unauthorized> value;
};

// What the worker shares with the handle.
struct WorkerLinks {
  const std::atomic<bool>& enabled;
  std::atomic<bool>& cancel;
  std::function<void(ReportOutcome)> send_outcome;
  // Stops the request in flight at once (the thread is ending).
  std::stop_token stop;
};

class UploadWorker {
 public:
  // Builds the HTTP clients; fails when they cannot be built.
  static std::expected<UploadWorker, platform::OsError> create(const UploaderSettings& settings,
                                                               WorkerLinks links);

  void handle(UploaderCommand command);
  // One pass over the due reports of the queue, in the folder listing's order.
  void run_queue_pass();
  // Queued reports seen by the last pass.
  std::size_t queued_reports() const { return queued_reports_; }

 private:
  struct Response;
  struct Entry;

  UploadWorker(const UploaderSettings& settings, WorkerLinks links, core::HttpClient service,
               core::HttpClient uploads);

  // What the last run left behind: tombstones, and folders without a record.
  void tidy_queue();

  std::uint64_t now() const;
  bool stopping() const { return links_.stop.stop_requested(); }
  void send(ReportOutcome::Variant outcome) const;

  void refresh_limits();
  void discard(const std::string& name);
  void submit(NewReport report);

  std::expected<Response, SendFailure> send_report_request(std::string method, std::string path,
                                                           std::optional<std::string> body,
                                                           const std::string* subject);
  std::expected<std::uint32_t, SendFailure> create_report(Entry& entry);
  std::expected<void, SendFailure> upload_file(Entry& entry, Upload& upload);
  void attempt(Entry& entry);
  void fail_attempt(Entry& entry, const SendFailure& failure);
  void schedule_report_retry(Entry& entry, const SendFailure& failure);
  // Removes the report and announces NotSent, unless a finalize of it may
  // have gone through.
  void give_up(Entry& entry, std::string_view reason);
  // Saves record.json; when that fails, the record is kept in memory and
  // stands for the file for the rest of the run.
  bool save(const Entry& entry);
  void remove_queued_report(const std::filesystem::path& folder);
  std::vector<std::filesystem::path> scan_report_queue() const;

  std::filesystem::path queue_folder_;
  std::string service_base_;
  TokenProvider tokens_;
  const platform::WallClock& clock_;
  WorkerLinks links_;
  core::HttpClient service_;
  core::HttpClient uploads_;
  std::size_t queued_reports_ = 0;
  // By folder name: records newer than their record.json, whose save failed.
  std::map<std::string, Record, std::less<>> unsaved_;
  // By folder name: reports removed from the queue whose folder stayed.
  std::set<std::string, std::less<>> finished_;
};

// "pending" when the service never created the report.
std::string report_display_id(const Record& record);

}  // namespace tavrin::bugreport
