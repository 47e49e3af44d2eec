// The on-disk queue of bug reports and the records exchanged with the report
// service.
//
// The queue is a folder (bug-reports in the launcher's data folder) of report
// folders. A report folder belongs to the queue while it holds a regular file
// record.json; the uploader's start deletes folders without one (a save or a
// deletion cut short) and leaves every other entry alone. record.json is the
// report's only state:
//
//   bug-reports/<name>/record.json       the Record, compact JSON
//   bug-reports/<name>/record.json.tmp   the next record.json while it is written
//   bug-reports/<name>/screenshot-N.jpg  the screenshots, N from 0
//   bug-reports/<name>/log.txt           the log, when the report has one
//   bug-reports/<name>.removed           a finished report on its way out
//
// A report leaves the queue by a rename to its tombstone name, which the
// queue never reads, before its files are deleted: a deletion that fails
// halfway (a scanner holding a file) never brings the report back, and the
// uploader's next start deletes what is left. Where the folder cannot be
// renamed, an empty file of the tombstone name marks it finished instead.
//
// save_report_record() writes record.json.tmp, flushes it to disk and renames
// it over record.json, so after a crash or a power cut a reader finds either
// the old record or the new one, whole.
//
// Readers take the keys in any order, ignore keys they do not know and refuse
// a key given twice; integers are range-checked (a u32 takes 0 to
// 4294967295). The service's answers are read through 1 MiB and record.json
// through 4 MiB: longer counts as a text that does not parse.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json_error.h"
#include "core/json/record.h"
#include "core/json/value.h"
#include "platform/os_error.h"

namespace tavrin::bugreport {

inline constexpr std::string_view record_file_name = "record.json";
inline constexpr std::string_view record_temp_file_name = "record.json.tmp";
inline constexpr std::string_view tombstone_suffix = ".removed";
inline constexpr std::uint64_t record_max_bytes = 4 * 1024 * 1024;
inline constexpr std::uint64_t answer_max_bytes = 1024 * 1024;

// One file the service wants uploaded.
struct Upload {
  std::string slot;
  std::string url;
  std::map<std::string, std::string> headers;  // written in ascending key order
  bool done = false;
};

// The report as the service created it.
struct Created {
  std::string report_id;
  std::string display_id;
  std::uint64_t received_at = 0;  // Unix seconds; the upload addresses age from here
  std::vector<Upload> uploads;
};

// record.json.
struct Record {
  core::json::Value body;  // the payload, sent as the create request's body
  std::optional<Created> created;
  std::uint64_t saved_at = 0;  // Unix seconds of Submit; never changed
  std::uint32_t attempts = 0;  // counted failed attempts
  std::uint64_t next_attempt = 0;
  // The account that wrote the report; only that account's token carries it.
  std::string subject;
  // A finalize was sent and its answer may have been lost, so the service
  // may hold the report as delivered already; false when absent.
  bool finalizing = false;
};

struct UploadAnswer {
  std::string slot;
  std::string url;
  std::map<std::string, std::string> headers;
};

// The body of a successful create.
struct CreateAnswer {
  std::string report_id;
  std::string display_id;
  std::vector<UploadAnswer> uploads;
  std::uint32_t remaining_today = 0;
};

// The body of a successful limits request.
struct LimitsAnswer {
  std::uint32_t remaining_today = 0;
  std::uint32_t retry_after_s = 0;
};

// The body of any answer outside 200 to 299.
struct ErrorAnswer {
  std::string code;
  std::uint32_t retry_after_s = 0;
};

const core::json::Record<Upload>& json_record(core::json::Tag<Upload>);
const core::json::Record<Created>& json_record(core::json::Tag<Created>);
const core::json::Record<Record>& json_record(core::json::Tag<Record>);
const core::json::Record<UploadAnswer>& json_record(core::json::Tag<UploadAnswer>);
const core::json::Record<CreateAnswer>& json_record(core::json::Tag<CreateAnswer>);
const core::json::Record<LimitsAnswer>& json_record(core::json::Tag<LimitsAnswer>);
const core::json::Record<ErrorAnswer>& json_record(core::json::Tag<ErrorAnswer>);

// An error answer's body; anything that does not parse is an empty code
// with retry_after_s 0.
ErrorAnswer read_error_answer(std::string_view body);

// Writes the record to report_folder/record.json.tmp, flushes it, and renames
// it over record.json. A record.json.tmp left by a failed attempt is
// overwritten by the next one.
std::expected<void, platform::OsError> save_report_record(const std::filesystem::path& report_folder,
                                                          const Record& record);

// Reading a queued report's record.json: an I/O failure is kept apart from a
// record that was read whole but is not a Record (or is over 4 MiB), since
// only the second one is a reason to delete the report.
struct RecordUnreadable {
  platform::OsError error;
};
struct RecordMalformed {};
using RecordReadFailure = std::variant<RecordUnreadable, RecordMalformed>;
std::expected<Record, RecordReadFailure> read_report_record(const std::filesystem::path& report_folder);

// The file of an upload slot inside the report folder: "log" is log.txt,
// "video" is video.mp4, "screenshot-N" (N decimal digits) is
// screenshot-N.jpg. Any other slot names no file: the slot comes from the
// service and is never used to build a path of its own.
std::optional<std::string> attachment_file_name(std::string_view slot);

// A queue entry named like a finished report on its way out.
bool is_tombstone_name(std::string_view name);
// bug-reports/<name>.removed for the report folder bug-reports/<name>.
std::filesystem::path tombstone_path(const std::filesystem::path& report_folder);
// True when the folder holds a regular file record.json (links not followed).
bool holds_report_record(const std::filesystem::path& report_folder);

// The slot of the screenshot at `index`: "screenshot-0", "screenshot-1", ...
std::string screenshot_slot(std::size_t index);

}  // namespace tavrin::bugreport
