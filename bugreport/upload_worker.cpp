/*
 * Carries bug reports to the service through a folder queue that survives a restart. submit writes
 * a report's files and then its record, asks the service to create it and tells the outcome at
 * once; run_queue_pass later takes due reports through attempt, which creates them if needed,
 * uploads the open files and finalizes. Progress is kept in the record and saved as steps
 * complete, so a later pass or start resumes from there. Failures travel as SendFailure variants,
 * and the variant decides between waiting, creating anew and giving up. Reports leave the queue
 * through remove_queued_report.
 */
#include "bugreport/upload_worker.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "bugreport/refusals.h"
#include "bugreport/text.h"
#include "core/events/events.h"
#include "core/json/record.h"
#include "core/net/url.h"
#include "platform/ascii.h"
#include "platform/checkpoint.h"
#include "platform/file_ops.h"

namespace tavrin::bugreport {
namespace {

namespace fs = std::filesystem;
using platform::ErrorKind;
using platform::OsError;

constexpr core::StaticText log_target = "tavrin_bug_report::uploader";

constexpr std::string_view too_old_reason = "It stayed in the queue too long. Please report it again.";
constexpr std::string_view given_up_reason = "It could not be delivered. Please report it again later.";
constexpr std::string_view missing_file_message = "A file of the report went missing";
constexpr std::string_view changed_file_message = "A file of the report changed";
constexpr std::string_view cannot_save_prefix = "Cannot save the report on this computer: ";

template <typename T>
bool holds(const SendFailure& failure) {
  return std::holds_alternative<T>(failure.value);
}

// The counted failure: schedule_report_retry raises the attempt number for it, which it does not
// do for FeatureDisabled or Unauthorized.
SendFailure retry() { return {SendFailure::Retry{}}; }

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return {};
  }
}

// "503 Service Unavailable"; the number alone when the status has no
// standard phrase.
std::string status_text(std::uint16_t status) {
  const std::string_view phrase = reason_phrase(status);
  return phrase.empty() ? std::to_string(status) : fmt::format("{} {}", status, phrase);
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// A report name is used as one folder name inside the queue folder, and is
// never a tombstone's.
bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || is_tombstone_name(name)) return false;
  // The explicit length 4 keeps the NUL in the set; built from the literal alone, the view would
  // end before it.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// A folder tree, a file or a link; errors ignored.
void remove_entry(const fs::path& path) {
  if (!platform::remove_dir_all(path)) (void)platform::remove_file(path);
}

// The service's report id as one path segment: everything but unreserved
// characters percent-encoded. "." and ".." cannot be made a segment at all.
std::optional<std::string> path_segment(std::string_view id) {
  // An id of "a/b" becomes "a%2Fb", so whatever the service sent stays one segment and cannot
  // change which path is requested.
  if (id.empty() || id == "." || id == "..") return std::nullopt;
  std::string out;
  for (const char c : id) {
    // Without the cast a byte above 0x7F could be negative and would not format as two hex digits;
    // "é" must give "%C3%A9".
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", b);
    }
  }
  return out;
}

bool is_token_char(char c) {
  const auto b = static_cast<unsigned char>(c);
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Headers an upload address may not set: the request's framing, its
// connection and its credentials are the client's own.
bool is_reserved_header(std::string_view name) {
  constexpr std::array<std::string_view, 13> reserved = {
      "host",       "authorization",      "content-length",      "transfer-encoding", "expect", "connection",
      "keep-alive", "proxy-authenticate", "proxy-authorization", "proxy-connection",  "te",     "trailer",
      "upgrade"};
  return std::ranges::any_of(reserved, [&](std::string_view r) { return platform::iequals_ascii(name, r); });
}

bool is_sendable_header(std::string_view name, std::string_view value) {
  if (name.empty() || !std::ranges::all_of(name, is_token_char)) return false;
  // A line break in a value would start another header line, so such a header is not sent at all.
  // The length 3 keeps the NUL in the set.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  return !is_reserved_header(name);
}

// An unsigned decimal number, optionally led by "+", within 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, as the product could already wrap. With value
    // 1844674407370955161 the digit 5 still fits and gives UINT64_MAX; with 6 the limit drops to
    // 1844674407370955160 and the text is rejected.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A transport error's text without the upload address or its query, which
// may carry a signature.
std::string without_address(std::string text, std::string_view url, std::string_view query) {
  const auto scrub = [&](std::string_view secret) {
    if (secret.empty()) return;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
      text.replace(at, secret.size(), "[upload address]");
    }
  };
  // The whole address goes first because it contains the query: replacing the query first would
  // alter the address in the text, and the rest of it would no longer be found.
  scrub(url);
  scrub(query);
  return text;
}

// The body of an upload: the report's file, read as libcurl sends it. A
// Discard (the cancel flag) ends it at the next read.
class UploadBodyReader {
 public:
  UploadBodyReader(platform::File file, std::uint64_t size, const std::atomic<bool>& cancel)
      : file_(std::move(file)), left_(size), cancel_(cancel) {}

  std::expected<std::size_t, OsError> read(std::span<char> out) {
    // Comes before the cancel check, so a body that has been read to its end finishes normally
    // even when the flag is set by then.
    if (left_ == 0) return 0;
    if (cancel_.load()) {
      return std::unexpected(OsError(ErrorKind::Interrupted, "connection aborted: the upload was cancelled"));
    }
    // Bounded by the size announced for the request, so a file that grew meanwhile still sends
    // exactly that many bytes.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    auto n = file_.read(std::as_writable_bytes(out.first(want)));
    if (!n) return std::unexpected(std::move(n.error()));
    // A file that got shorter would leave the service waiting for the rest.
    if (*n == 0)
      return std::unexpected(OsError(ErrorKind::UnexpectedEof, "the file got shorter during the upload"));
    left_ -= *n;
    return *n;
  }

 private:
  platform::File file_;
  std::uint64_t left_;
  const std::atomic<bool>& cancel_;
};

}  // namespace

struct UploadWorker::Response {
  core::ResponseStream stream;
};

// A report being worked on. Steps change `record` in memory first and save() then writes it to the
// folder, so the two can differ in between.
struct UploadWorker::Entry {
  fs::path folder;
  Record record;
};

std::string report_display_id(const Record& record) {
  return record.created ? record.created->display_id : std::string("pending");
}

std::expected<UploadWorker, OsError> UploadWorker::create(const UploaderSettings& settings,
                                                          WorkerLinks links) {
  // The two clients differ only in their total timeout: one for the service's short requests, one
  // for file uploads. Both must be made, or there is no worker.
  core::HttpClientSettings service_settings = settings.http;
  service_settings.total_timeout = settings.request_timeout;
  auto service = core::HttpClient::create(std::move(service_settings));
  if (!service) return std::unexpected(std::move(service.error()));
  core::HttpClientSettings upload_settings = settings.http;
  upload_settings.total_timeout = settings.upload_timeout;
  auto uploads = core::HttpClient::create(std::move(upload_settings));
  if (!uploads) return std::unexpected(std::move(uploads.error()));
  UploadWorker worker(settings, std::move(links), std::move(*service), std::move(*uploads));
  // Runs before the worker is handed out, so leftovers of an earlier run are gone before the first
  // command or queue pass looks at the folder.
  worker.tidy_queue();
  return worker;
}

// Finishes what an earlier run left behind: reports marked by a tombstone, and folders without a
// record, such as those of a submit cut short before its record was saved. A queue folder that
// cannot be listed is left alone.
void UploadWorker::tidy_queue() {
  auto listing = platform::read_dir(queue_folder_);
  if (!listing) return;
  for (const platform::DirEntry& e : *listing) {
    if (is_tombstone_name(e.name)) {
      // A marker outlives its report's record, never the other way round.
      const std::string name = e.name.substr(0, e.name.size() - tombstone_suffix.size());
      // An empty name must not get through: the queue folder joined with it is the queue folder
      // itself, and the deletion below would take every report.
      if (is_plain_name(name)) {
        const fs::path report = queue_folder_ / name;
        // The record goes first, because a folder without one no longer counts as a report even if
        // the deletion below is interrupted. If the record cannot be removed, the marker stays as
        // well and scan_report_queue keeps skipping the folder.
        if (holds_report_record(report)) (void)platform::remove_file(report / record_file_name);
        if (holds_report_record(report)) continue;
        (void)platform::remove_dir_all(report);
      }
      remove_entry(e.path);
    } else if (e.type == platform::FileType::Directory && !holds_report_record(e.path)) {
      (void)platform::remove_dir_all(e.path);
    }
  }
}

// settings.clock is dereferenced here, so it must not be null.
UploadWorker::UploadWorker(const UploaderSettings& settings, WorkerLinks links, core::HttpClient service,
                           core::HttpClient uploads)
    : queue_folder_(settings.queue_folder),
      service_base_(settings.service_base),
      tokens_(settings.tokens),
      clock_(*settings.clock),
      links_(std::move(links)),
      service_(std::move(service)),
      uploads_(std::move(uploads)) {}

std::uint64_t UploadWorker::now() const { return platform::unix_seconds(clock_.wall_now()); }

void UploadWorker::send(ReportOutcome::Variant outcome) const {
  if (links_.send_outcome) links_.send_outcome(ReportOutcome{std::move(outcome)});
}

void UploadWorker::handle(UploaderCommand command) {
  std::visit(platform::Overloaded{
                 [&](UploaderCommand::RefreshLimits&) { refresh_limits(); },
                 [&](UploaderCommand::Discard& d) { discard(d.name); },
                 [&](UploaderCommand::Submit& s) { submit(std::move(s.report)); },
             },
             command.value);
}

void UploadWorker::refresh_limits() {
  // The null subject means that a token of any account will do, as no report travels with this
  // request. Every failure on the way ends in silence: no outcome is sent and nothing is retried.
  auto response = send_report_request("GET", "/v1/limits", std::nullopt, nullptr);
  if (!response) return;
  // Reading one byte beyond the limit tells an answer of exactly answer_max_bytes, which is
  // accepted, from a longer one, which is not.
  auto body = core::read_at_most(response->stream, answer_max_bytes + 1);
  if (!body || body->size() > answer_max_bytes) return;
  auto limits = core::json::from_json<LimitsAnswer>(*body);
  if (!limits) return;
  send(ReportOutcome::Limits{limits->remaining_today, limits->retry_after_s});
}

void UploadWorker::discard(const std::string& name) {
  // The flag has done its work once the command arrives. It is cleared before the name check,
  // since a flag left set by a bad name would stop every later queue pass and upload.
  links_.cancel.store(false);
  if (!is_plain_name(name)) return;
  // Also a report the service has accepted: the player withdrew it before
  // hearing so, and the flag kept it from being finalized meanwhile.
  const fs::path folder = queue_folder_ / name;
  if (holds_report_record(folder)) remove_queued_report(folder);
}

// Sends one outcome to the player, unless the thread is stopping. Up to the saved record a failure
// deletes the folder and reports Failed; after it, the report is either accepted, refused and
// removed, or kept for run_queue_pass.
void UploadWorker::submit(NewReport report) {
  const std::string name = report.name;
  const auto failed_to_save = [&](const OsError& error) {
    send(ReportOutcome::Failed{name, std::string(cannot_save_prefix) + error.text()});
  };
  if (!is_plain_name(name)) {
    failed_to_save(OsError(ErrorKind::InvalidInput, "the report name is not a plain file name"));
    return;
  }
  // Asked before the folder is made, because afterwards there is no telling whether its parent
  // needs the extra sync below.
  const bool queue_existed = platform::symlink_metadata(queue_folder_).has_value();
  if (auto made = platform::create_dir_all(queue_folder_); !made) {
    failed_to_save(made.error());
    return;
  }
  // Only the body is moved out of `report`; the screenshots and the log are still read from it
  // below.
  Entry entry{queue_folder_ / name,
              Record{std::move(report.body), std::nullopt, now(), 0, 0, report.subject, false}};
  // The folder must be new: a failure below deletes it, and it must never be
  // another report's.
  if (auto made_folder = platform::create_dir(entry.folder); !made_folder) {
    failed_to_save(made_folder.error());
    return;
  }
  // A stale tombstone of the name would mark the new report finished.
  remove_entry(tombstone_path(entry.folder));
  const auto save_file = [&](std::string_view file_name,
                             std::string_view bytes) -> std::expected<void, OsError> {
    auto file =
        platform::File::open(entry.folder / file_name, {.write = true, .truncate = true, .create = true});
    if (!file) return std::unexpected(std::move(file.error()));
    if (auto written = file->write_all(bytes); !written) return written;
    // Syncing and closing count as part of saving: an error from either fails the submit instead
    // of leaving a report that may not be on disk.
    if (auto synced = file->sync_all(); !synced) return synced;
    return file->close();
  };
  std::expected<void, OsError> saved;
  for (std::size_t i = 0; saved && i < report.screenshots.size(); ++i) {
    // upload_file maps an upload's slot to a file through the same attachment_file_name, which is
    // how it finds this file again.
    saved = save_file(*attachment_file_name(screenshot_slot(i)), report.screenshots[i]);
  }
  if (saved && report.log) saved = save_file("log.txt", *report.log);
  if (saved) {
    platform::checkpoint("report.files_written");
    // Written last, since the record is what makes the folder a report. A crash before this point
    // leaves a folder that tidy_queue deletes, not a report with files lacking.
    saved = save_report_record(entry.folder, entry.record);
  }
  // The report folder's own entry too (and the queue folder's when it is
  // new): without it a power cut can lose the whole report.
  if (saved) saved = platform::sync_folder(queue_folder_);
  if (saved && !queue_existed && queue_folder_.has_parent_path()) {
    saved = platform::sync_folder(queue_folder_.parent_path());
  }
  if (!saved) {
    (void)platform::remove_dir_all(entry.folder);
    failed_to_save(saved.error());
    return;
  }

  // Creating the report right away lets the player hear of a refusal or the number of reports left
  // today. The files are not uploaded here but in a later queue pass.
  auto created = create_report(entry);
  if (created) {
    send(ReportOutcome::Accepted{name, entry.record.created->display_id, *created});
    return;
  }
  // No outcome is sent and the saved report stays, so the next start takes it up from the queue.
  if (stopping()) return;
  const SendFailure& failure = created.error();
  // A switched-off feature or an unusable sign-in ends a fresh report, as the player is there to
  // be told. For a report already in the queue, schedule_report_retry only postpones on the same
  // failures.
  if (holds<SendFailure::FeatureDisabled>(failure)) {
    remove_queued_report(entry.folder);
    send(ReportOutcome::Failed{name, describe_report_error("feature_disabled")});
  } else if (holds<SendFailure::Unauthorized>(failure)) {
    remove_queued_report(entry.folder);
    send(ReportOutcome::Failed{name, describe_report_error("unauthorized")});
  } else if (const auto* refused = std::get_if<SendFailure::Refused>(&failure.value)) {
    remove_queued_report(entry.folder);
    send(ReportOutcome::Failed{name, refused->message});
  } else {
    schedule_report_retry(entry, failure);
    send(ReportOutcome::Queued{name});
  }
}

std::vector<fs::path> UploadWorker::scan_report_queue() const {
  std::vector<fs::path> entries;
  auto listing = platform::read_dir(queue_folder_);
  if (!listing) return entries;
  for (const platform::DirEntry& e : *listing) {
    // finished_ covers folders whose record could not be removed, so they stay out of the queue
    // even if no tombstone could be written for them.
    if (e.type != platform::FileType::Directory || is_tombstone_name(e.name) || finished_.contains(e.name))
      continue;
    if (!holds_report_record(e.path)) continue;
    // Marked finished when it could not be moved to its tombstone.
    if (platform::symlink_metadata(tombstone_path(e.path))) continue;
    entries.push_back(e.path);
  }
  return entries;
}

void UploadWorker::run_queue_pass() {
  // One time serves the whole pass, so a slow upload early on does not change which later reports
  // are too old or due.
  const std::uint64_t pass_time = now();
  const std::vector<fs::path> entries = scan_report_queue();
  queued_reports_ = entries.size();
  for (const fs::path& folder : entries) {
    // Checked before each report, so a Discard, a switch-off or a stop is noticed between reports;
    // those not reached wait for another pass.
    if (!links_.enabled.load() || links_.cancel.load() || stopping()) break;
    const std::string name = folder.filename().string();
    Entry entry{folder, {}};
    // A record that could not be written is newer than the one on disk. Reading the file instead
    // would lose progress, such as a finished upload or a counted attempt.
    if (const auto kept = unsaved_.find(name); kept != unsaved_.end()) {
      entry.record = kept->second;
    } else {
      auto record = read_report_record(folder);
      if (!record) {
        // Only a record read whole that is not a Record is a reason to
        // delete; a read that failed is tried again next pass.
        if (std::holds_alternative<RecordMalformed>(record.error())) {
          remove_queued_report(folder);
          --queued_reports_;
        }
        continue;
      }
      entry.record = std::move(*record);
    }
    // The first comparison guards the unsigned subtraction. If the clock was set back, with
    // saved_at 1000 and pass_time 900, the difference would wrap to a huge age and the report
    // would be dropped.
    if (pass_time > entry.record.saved_at && pass_time - entry.record.saved_at > report_max_age_s) {
      give_up(entry, too_old_reason);
      --queued_reports_;
      continue;
    }
    if (entry.record.next_attempt > pass_time) continue;
    attempt(entry);
    // attempt returns nothing, so whether the report left the queue is read from its folder and
    // from finished_.
    if (!holds_report_record(folder) || finished_.contains(name)) --queued_reports_;
  }
}

// Takes one report as far as it will go, starting from what its record says is done. Each failure
// goes through fail_attempt or give_up and ends the attempt; a set cancel flag ends it before the
// finalize without counting it.
void UploadWorker::attempt(Entry& entry) {
  if (!entry.record.created) {
    if (auto created = create_report(entry); !created) {
      fail_attempt(entry, created.error());
      return;
    }
  }
  Created& created = *entry.record.created;
  // The age of the addresses matters only while a file is still to be sent. With all uploads done
  // the report can be finalized however old they are.
  const bool uploads_open = std::ranges::any_of(created.uploads, [](const Upload& u) { return !u.done; });
  const std::uint64_t at = now();
  if (uploads_open && at > created.received_at && at - created.received_at > upload_address_max_age_s) {
    fail_attempt(entry, {SendFailure::Recreate{}});
    return;
  }
  // Done uploads are skipped: when the second of three fails, the next attempt starts at the
  // second, unless the report had to be created anew.
  for (Upload& upload : created.uploads) {
    if (upload.done) continue;
    if (auto uploaded = upload_file(entry, upload); !uploaded) {
      fail_attempt(entry, uploaded.error());
      return;
    }
  }

  const std::optional<std::string> id = path_segment(created.report_id);
  // create_report accepts no such id, but the record may have been read back from disk, so it is
  // checked again before it goes into a path.
  if (!id) {
    fail_attempt(entry, {SendFailure::Recreate{}});
    return;
  }
  // A Discard is on its way: a withdrawn report is never finalized.
  if (links_.cancel.load()) return;
  // Recorded before the request: should its answer be lost (a crash, a cut
  // connection), the service may hold the report delivered already.
  const bool finalized_before = entry.record.finalizing;
  // The save is skipped when the flag is already set, as the record then carries it from an
  // earlier attempt.
  if (!finalized_before) {
    entry.record.finalizing = true;
    save(entry);
  }
  auto finalized =
      send_report_request("POST", "/v1/reports/" + *id + "/finalize", std::string(), &entry.record.subject);
  if (finalized) {
    platform::checkpoint("report.finalized");
    // Removed before the outcome is sent, so a report the player hears is delivered is already out
    // of the queue.
    remove_queued_report(entry.folder);
    send(ReportOutcome::Delivered{created.display_id});
    return;
  }
  const SendFailure& failure = finalized.error();
  // The service says it did not finalize, so the flag is withdrawn. The answer does not name the
  // absent file, so all uploads are opened again, and the attempt is counted so that this cannot
  // go on forever.
  if (holds<SendFailure::UploadMissing>(failure)) {
    entry.record.finalizing = false;
    for (Upload& upload : created.uploads) upload.done = false;
    fail_attempt(entry, retry());
    return;
  }
  if (finalized_before && (holds<SendFailure::Refused>(failure) || holds<SendFailure::Recreate>(failure))) {
    // Most likely refused because the lost finalize went through.
    give_up(entry, "the service refused to finalize it again");
    return;
  }
  // An answer, or no request at all: this finalize did not go through.
  if (!holds<SendFailure::Retry>(failure)) entry.record.finalizing = finalized_before;
  // After a Retry the flag stays set, because the finalize may have gone through. A refusal in a
  // later attempt then ends in give_up, which only logs it.
  fail_attempt(entry, failure);
}

void UploadWorker::fail_attempt(Entry& entry, const SendFailure& failure) {
  // The thread is ending: the record stays as last saved, and the step that
  // was cut short is repeated at the next start without being counted.
  if (stopping()) return;
  // A refusal is final: the report leaves the queue at once, however many attempts remain.
  if (const auto* refused = std::get_if<SendFailure::Refused>(&failure.value)) {
    give_up(entry, refused->message);
    return;
  }
  // Drops the service's id and the upload addresses but keeps the body and files, so the next
  // attempt creates the report again from the start. It still counts as an attempt.
  if (holds<SendFailure::Recreate>(failure)) entry.record.created.reset();
  schedule_report_retry(entry, failure);
}

void UploadWorker::schedule_report_retry(Entry& entry, const SendFailure& failure) {
  Record& record = entry.record;
  // These wait for a setting or a sign-in, not for the service, so they use up no attempts. The
  // age limit in run_queue_pass still ends such a report.
  if (holds<SendFailure::FeatureDisabled>(failure) || holds<SendFailure::Unauthorized>(failure)) {
    record.next_attempt = now() + uncounted_retry_s;
  } else {
    // Stops at the maximum instead of wrapping to 0, which would start the back-off over.
    if (record.attempts < UINT32_MAX) ++record.attempts;
    if (record.attempts >= report_max_attempts) {
      give_up(entry, given_up_reason);
      return;
    }
    // The wait doubles: 10 s after the first counted failure, 20 s after the second, 640 s after
    // the seventh, each capped at longest_back_off_s. From the eighth on the cap is used directly,
    // which also keeps the shift within the 64 bits for any count.
    const std::uint64_t back_off = record.attempts >= 8
                                       ? longest_back_off_s
                                       : std::min<std::uint64_t>(5ull << record.attempts, longest_back_off_s);
    record.next_attempt = now() + back_off;
  }
  save(entry);
}

void UploadWorker::give_up(Entry& entry, std::string_view reason) {
  remove_queued_report(entry.folder);
  // The service may hold this report already, so telling the player it was not sent could be
  // untrue. It is only logged.
  if (entry.record.finalizing) {
    core::log_event(core::Level::Warn, log_target,
                    "Bug report {} left the queue after a finalize whose answer was lost: {}",
                    report_display_id(entry.record), reason);
    return;
  }
  send(ReportOutcome::NotSent{report_display_id(entry.record), std::string(reason)});
}

// Returns whether the record reached the disk. Callers may ignore a failure, because unsaved_ then
// holds the record for the next pass; it is lost only if the process ends before a later save
// succeeds.
bool UploadWorker::save(const Entry& entry) {
  const std::string name = entry.folder.filename().string();
  if (save_report_record(entry.folder, entry.record)) {
    // An older copy must go once the disk is up to date, or the next pass would prefer it to the
    // file.
    unsaved_.erase(name);
    return true;
  }
  unsaved_.insert_or_assign(name, entry.record);
  return false;
}

void UploadWorker::remove_queued_report(const fs::path& folder) {
  const std::string name = folder.filename().string();
  // A copy left here would be taken for the record of a later report with the same name.
  unsaved_.erase(name);
  // Renamed first: under its tombstone name the report is never read again,
  // whatever the deletion leaves; the next start deletes the rest.
  const fs::path tombstone = tombstone_path(folder);
  // Nothing is replaced, so a move onto an existing tombstone may fail as well and then takes the
  // marker path below. A folder that no longer exists counts as moved.
  auto moved = platform::move_file_no_replace(folder, tombstone);
  if (moved || !platform::symlink_metadata(folder)) {
    platform::checkpoint("report.tombstoned");
    (void)platform::remove_dir_all(tombstone);
    return;
  }
  // The folder cannot be moved (a file in it held open): an empty file of the
  // tombstone name marks it finished, and without record.json it is no
  // report at all. Whatever stays is never read again in this run.
  if (auto marker = platform::File::open(tombstone, {.write = true, .create = true})) {
    (void)marker->sync_all();
    (void)marker->close();
    (void)platform::sync_folder(queue_folder_);
  }
  (void)platform::remove_file(folder / record_file_name);
  (void)platform::remove_dir_all(folder);
  // With the record still there, finished_ hides the folder for this run and the marker does so
  // after a restart. With the folder gone the marker has no more use. If only other files remain,
  // the marker stays and tidy_queue clears both.
  if (holds_report_record(folder)) {
    finished_.insert(name);
  } else if (!platform::symlink_metadata(folder)) {
    (void)platform::remove_file(tombstone);
  }
}

// Sends one request and sorts every result into a success, whose body is still unread, or the
// SendFailure that tells the caller what to do. Nothing goes out while the feature is off or
// without a fitting token.
std::expected<UploadWorker::Response, SendFailure> UploadWorker::send_report_request(
    std::string method, std::string path, std::optional<std::string> body, const std::string* subject) {
  if (!links_.enabled.load()) return std::unexpected(SendFailure{SendFailure::FeatureDisabled{}});
  // Asked anew for each request, so a token renewed or withdrawn while reports wait takes effect
  // with the next one.
  const std::optional<ReportToken> token = tokens_ ? tokens_() : std::nullopt;
  // A report travels only with a token of the account that wrote it.
  if (!token || (subject != nullptr && token->subject != *subject)) {
    return std::unexpected(SendFailure{SendFailure::Unauthorized{}});
  }
  // A view into `token`, which stays alive to the end of the function.
  const std::string_view access_token = trim_white_space(token->access_token);
  if (access_token.empty()) return std::unexpected(SendFailure{SendFailure::Unauthorized{}});

  auto url = core::parse_url(service_base_ + path);
  if (!url) {
    core::log_event(core::Level::Warn, log_target, "Bug report request failed: {}", url.error().text());
    return std::unexpected(retry());
  }
  core::HttpRequest request{.method = std::move(method), .url = std::move(*url)};
  request.headers.emplace_back("Authorization", fmt::format("Bearer {}", access_token));
  // No body and an empty body differ: finalize passes an empty string, which is set as the body
  // but gets no Content-Type.
  if (body) {
    if (!body->empty()) request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
  }
  // Only the stop flag cuts a service request short. A Discard does not; attempt looks at the
  // cancel flag before it finalizes.
  request.cancel = links_.stop;
  auto response = service_.send(request);
  if (!response) {
    core::log_event(core::Level::Warn, log_target, "Bug report request failed: {}", response.error().text());
    return std::unexpected(retry());
  }
  const std::uint16_t status = response->status();
  if (is_success(status)) return Response{std::move(*response)};

  auto error_body = core::read_at_most(*response, answer_max_bytes + 1);
  if (!error_body || error_body->size() > answer_max_bytes) {
    // An answer that cannot be read whole says nothing certain: try again.
    core::log_event(core::Level::Warn, log_target, "Bug report request answered {} {}", status_text(status),
                    "");
    return std::unexpected(retry());
  }
  const ErrorAnswer answer = read_error_answer(*error_body);
  core::log_event(core::Level::Warn, log_target, "Bug report request answered {} {}", status_text(status),
                  answer.code);
  // Judged before the error code and counted, unlike a token absent on this side. A token the
  // service keeps rejecting therefore uses up the attempts in the end.
  if (status == 401) return std::unexpected(retry());
  if (answer.code == "upload_missing") return std::unexpected(SendFailure{SendFailure::UploadMissing{}});
  if (answer.code == "report_not_found") return std::unexpected(SendFailure{SendFailure::Recreate{}});
  // The codes come before the 5xx check, so a 503 that says "feature_disabled" waits without being
  // counted, while a plain 503 is a counted retry.
  if (answer.code == "feature_disabled") return std::unexpected(SendFailure{SendFailure::FeatureDisabled{}});
  if (status >= 500 && status <= 599) return std::unexpected(retry());
  // What remains, such as a 422 with another code, would be answered the same way again, so the
  // report is refused with a text for the player.
  return std::unexpected(
      SendFailure{SendFailure::Refused{describe_report_error(answer.code, answer.retry_after_s)}});
}

std::expected<std::uint32_t, SendFailure> UploadWorker::create_report(Entry& entry) {
  auto response = send_report_request("POST", "/v1/reports", core::json::to_json(entry.record.body),
                                      &entry.record.subject);
  if (!response) return std::unexpected(response.error());
  auto body = core::read_at_most(response->stream, answer_max_bytes + 1);
  // The service may have created the report even though its answer is unusable. Without the id
  // there is nothing to continue with, so the next attempt creates it again.
  if (!body || body->size() > answer_max_bytes) return std::unexpected(retry());
  auto answer = core::json::from_json<CreateAnswer>(*body);
  if (!answer || !path_segment(answer->report_id)) return std::unexpected(retry());

  // The time noted here is received_at, from which attempt measures the age of the upload
  // addresses.
  Created created{std::move(answer->report_id), std::move(answer->display_id), now(), {}};
  for (UploadAnswer& u : answer->uploads) {
    created.uploads.push_back(Upload{std::move(u.slot), std::move(u.url), std::move(u.headers), false});
  }
  entry.record.created = std::move(created);
  // No finalize has been sent for this new id, so a flag left from an earlier one must not carry
  // over.
  entry.record.finalizing = false;
  // Counts as a failure, but the created data is not lost: save() kept the record in unsaved_, so
  // the next pass goes on with this report instead of creating a second one.
  if (!save(entry)) return std::unexpected(retry());
  return answer->remaining_today;
}

std::expected<void, SendFailure> UploadWorker::upload_file(Entry& entry, Upload& upload) {
  // Asked before each file, so switching the feature off takes effect between two uploads of the
  // same report.
  if (!links_.enabled.load()) return std::unexpected(SendFailure{SendFailure::FeatureDisabled{}});
  const std::optional<std::string> file_name = attachment_file_name(upload.slot);
  if (!file_name)
    return std::unexpected(SendFailure{SendFailure::Refused{std::string(missing_file_message)}});
  const fs::path path = entry.folder / *file_name;
  // Looks at the entry itself without following links, so a link in the file's place is refused
  // like an absent file.
  auto metadata = platform::symlink_metadata(path);
  if (!metadata || !metadata->is_file()) {
    return std::unexpected(SendFailure{SendFailure::Refused{std::string(missing_file_message)}});
  }
  // When the address was issued for 1000 bytes and the file now has 990, no later attempt can
  // succeed, so the report is refused. A length that cannot be parsed skips this check.
  if (const auto stated = upload.headers.find("content-length"); stated != upload.headers.end()) {
    if (const auto size = parse_content_length(stated->second); size && *size != metadata->size) {
      return std::unexpected(SendFailure{SendFailure::Refused{std::string(changed_file_message)}});
    }
  }
  auto file = platform::File::open(path, {.read = true});
  // The file was there a moment ago, so a failed open is taken as passing and tried again, not as
  // a reason to drop the report.
  if (!file) return std::unexpected(retry());

  const auto log_failure = [&](const std::string& error, std::string_view query) {
    core::log_event(core::Level::Warn, log_target, "Bug report upload of {} failed: {}", upload.slot,
                    without_address(error, upload.url, query));
  };
  auto url = core::parse_url(upload.url);
  if (!url) {
    log_failure(url.error().text(), {});
    return std::unexpected(retry());
  }
  core::HttpRequest request{.method = "PUT", .url = *url};
  for (const auto& [name, value] : upload.headers) {
    // A header that may not be sent is left out without failing the upload.
    if (is_sendable_header(name, value)) request.headers.emplace_back(name, value);
  }
  // The callback shares ownership of the reader, so the open file lives as long as the body source
  // that reads it.
  auto reader = std::make_shared<UploadBodyReader>(std::move(*file), metadata->size, links_.cancel);
  request.body_source = core::HttpRequest::BodySource{
      metadata->size, [reader](std::span<char> out) { return reader->read(out); }};
  // The two flags take different ways: stop cuts the request itself, while cancel works through
  // the reader at its next read.
  request.cancel = links_.stop;
  auto response = uploads_.send(request);
  if (!response) {
    log_failure(response.error().text(), url->query().value_or(""));
    return std::unexpected(retry());
  }
  const std::uint16_t status = response->status();
  if (is_success(status)) {
    // Saved file by file, so a stop or crash after this does not send the same file again.
    upload.done = true;
    save(entry);
    return {};
  }
  // Taken to mean that the address no longer works, so trying it again would not help; creating
  // the report anew brings new addresses. Other failing statuses are logged and retried with the
  // same address.
  if (status == 400 || status == 403) return std::unexpected(SendFailure{SendFailure::Recreate{}});
  core::log_event(core::Level::Warn, log_target, "Bug report upload of {} answered {}", upload.slot,
                  status_text(status));
  return std::unexpected(retry());
}

}  // namespace tavrin::bugreport
