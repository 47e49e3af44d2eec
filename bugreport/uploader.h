// The bug-report uploader: one thread, "bug-report-uploader", that owns the
// report queue folder and delivers reports to the report service. The views
// reach it only through the UploaderHandle that start_bug_report_uploader()
// returns; nothing on the handle blocks or fails.
//
// What the uploader guarantees:
//   - A submitted report is saved in the queue (bug-reports/<name>/) before
//     anything is sent, and stays there across launcher runs until it is
//     delivered, refused for good, has failed 12 counted times, or is older
//     than three days. Each of those ends is reported once as an outcome;
//     the report's folder is then renamed to its tombstone and deleted, so a
//     deletion that fails halfway never sends the report again (the next
//     start deletes what is left). A report whose finalize may have reached
//     the service is never announced as not sent.
//   - The first answer to a Submit is exactly one of Accepted, Queued or
//     Failed, carrying the report's name; later results of queued reports are
//     Delivered or NotSent, carrying the display id the service gave (or
//     "pending" when it never created the report).
//   - Outcomes come out of take_report_outcomes() in the order they were
//     sent; outcomes not yet taken wait without limit.
//   - Nothing is sent while the enabled flag is false (it starts false), and
//     a report is sent only with a token of the account that wrote it
//     (NewReport::subject): another account's token never carries it.
//   - Failures back off: 10, 20, 40, ... seconds up to 15 minutes between
//     attempts; a missing token or switched-off reports only wait 5 s and are
//     not counted.
//   - Discard deletes the report, also one the service has accepted. From
//     the moment it is sent no finalize starts and the upload in progress
//     stops at its next read; only a finalize already under way can still
//     deliver the report.
//
// What it does not guarantee: a pass over the queue works through the due
// reports one at a time, so a command waits for the pass that is running
// (at most one request's time-out, since Discard cuts uploads short).
//
// Dropping the last handle closes the channel, cancels the request in
// flight and joins the thread; the report being worked on stays in the queue
// as its record last said and is taken up again at the next start.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "bugreport/report_token.h"
#include "core/json/value.h"
#include "core/net/http_client.h"
#include "platform/clock.h"

namespace tavrin::bugreport {

// A report ready to be sent, as report assembly makes it.
struct NewReport {
  // The report's folder name inside the queue folder: one plain name (no
  // separators, not "." or ".."), unique; the window recognises the answers
  // to its report by it.
  std::string name;
  std::vector<std::string> screenshots;  // JPEG bytes, saved as screenshot-0.jpg, ...
  std::optional<std::string> log;        // saved as log.txt
  core::json::Value body;                // the payload, sent as the create request's body
  std::string subject;                   // the account that wrote the report
};

// What the uploader reports back. Accepted, Queued, Failed and Limits are for
// the report window (by name); Delivered and NotSent for the message bar.
struct ReportOutcome {
  // The create right after Submit succeeded.
  struct Accepted {
    std::string name;
    std::string display_id;
    std::uint32_t remaining_today = 0;
    bool operator==(const Accepted&) const = default;
  };
  // Saved, but the create right after Submit failed in a way that is retried.
  struct Queued {
    std::string name;
    bool operator==(const Queued&) const = default;
  };
  // Could not be saved, or refused for good; its folder is gone. The message
  // is an English sentence for the player.
  struct Failed {
    std::string name;
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  // The answer to a limits request.
  struct Limits {
    std::uint32_t remaining_today = 0;
    std::uint32_t retry_after_s = 0;
    bool operator==(const Limits&) const = default;
  };
  // A queued report was finalized.
  struct Delivered {
    std::string display_id;
    bool operator==(const Delivered&) const = default;
  };
  // A queued report was given up; the reason is an English sentence.
  struct NotSent {
    std::string display_id;
    std::string reason;
    bool operator==(const NotSent&) const = default;
  };
  using Variant = std::variant<Accepted, Queued, Failed, Limits, Delivered, NotSent>;

  Variant value;
  bool operator==(const ReportOutcome&) const = default;
};

// The access token for the next request (and its account), or none. Called
// on the uploader's thread before each request.
using TokenProvider = std::function<std::optional<ReportToken>()>;

struct UploaderSettings {
  std::filesystem::path queue_folder;
  // The report service: an https address without a path and without a
  // trailing slash; request paths are appended to it.
  std::string service_base;
  TokenProvider tokens = current_report_token;
  // The client's settings (tests trust their own authority here); the
  // uploader sets only the time-outs below.
  core::HttpClientSettings http;
  std::chrono::milliseconds request_timeout{15'000};
  std::chrono::milliseconds upload_timeout{600'000};
  // Unix seconds for the records.
  const platform::WallClock* clock = &platform::real_clock();
};

class UploaderHandle;

// Starts the uploader thread. None when the thread cannot be started; the
// launcher then runs without bug reports. The worker itself ends at once,
// sending nothing, when its HTTP client cannot be built.
std::shared_ptr<UploaderHandle> start_bug_report_uploader(UploaderSettings settings);

// Asks the service for the daily quota; the answer comes back as Limits
// (nothing when the request fails).
void refresh_report_limits(UploaderHandle& handle);
// Saves and sends a new report.
void submit_report(UploaderHandle& handle, NewReport report);
// Withdraws the queued report bug-reports/<name>, whatever the service knows
// of it. Stops the upload in progress first.
void discard_report(UploaderHandle& handle, std::string_view name);
// Every outcome received so far, in arrival order, without waiting.
std::vector<ReportOutcome> take_report_outcomes(UploaderHandle& handle);

class UploaderHandle {
 public:
  ~UploaderHandle();
  UploaderHandle(const UploaderHandle&) = delete;
  UploaderHandle& operator=(const UploaderHandle&) = delete;

  // Written from the signed-in account's flags (bugreport.enabled); while
  // false nothing is sent. False at start.
  void set_enabled(bool enabled);
  bool enabled() const;

  // The last Limits the service answered, also after its outcome was taken.
  std::optional<ReportOutcome::Limits> last_limits() const;
  // Queued reports at the end of the last pass over the queue.
  std::size_t pending_reports() const;

  struct Shared;

 private:
  friend std::shared_ptr<UploaderHandle> start_bug_report_uploader(UploaderSettings settings);
  friend void refresh_report_limits(UploaderHandle& handle);
  friend void submit_report(UploaderHandle& handle, NewReport report);
  friend void discard_report(UploaderHandle& handle, std::string_view name);
  friend std::vector<ReportOutcome> take_report_outcomes(UploaderHandle& handle);

  explicit UploaderHandle(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
  std::jthread thread_;
};

}  // namespace tavrin::bugreport
