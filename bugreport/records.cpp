/*
 * Maps the report structures to and from JSON, and keeps each report's record on disk. Saving
 * writes a temporary file in the report folder and then puts it in place of the record, so a
 * reader finds the old record or the new one, not a half-written one. Reading caps the size and
 * tells a file that could not be read from one whose content is wrong. The remaining functions
 * hold the naming rules for attachments and tombstones, which saving and reading do not consult.
 */
#include "bugreport/records.h"

#include <array>

#include "platform/checkpoint.h"
#include "platform/file_ops.h"

namespace tavrin::bugreport {

namespace json = core::json;

// The tag argument selects the overload for a type. The description is a local static, built once
// on the first call, so the returned reference stays valid for later callers; the other overloads
// work the same way.
const json::Record<Upload>& json_record(json::Tag<Upload>) {
  static const json::Record<Upload> record{
      .name = "Upload",
      .fields = {json::required<&Upload::slot>("slot"), json::required<&Upload::url>("url"),
                 json::required<&Upload::headers>("headers"), json::required<&Upload::done>("done")},
      .array_form = false,
  };
  return record;
}

const json::Record<Created>& json_record(json::Tag<Created>) {
  static const json::Record<Created> record{
      .name = "Created",
      .fields = {json::required<&Created::report_id>("report_id"),
                 json::required<&Created::display_id>("display_id"),
                 json::required<&Created::received_at>("received_at"),
                 json::required<&Created::uploads>("uploads")},
      .array_form = false,
  };
  return record;
}

// This is the form stored on disk, so renaming a key also affects records that are already saved.
// "created" and "finalizing" are optional because a record exists before either step has been
// reached.
const json::Record<Record>& json_record(json::Tag<Record>) {
  static const json::Record<Record> record{
      .name = "Record",
      .fields = {json::required<&Record::body>("body"), json::optional<&Record::created>("created"),
                 json::required<&Record::saved_at>("saved_at"), json::required<&Record::attempts>("attempts"),
                 json::required<&Record::next_attempt>("next_attempt"),
                 json::required<&Record::subject>("subject"),
                 json::optional<&Record::finalizing>("finalizing")},
      .array_form = false,
  };
  return record;
}

// The same slot, url and headers as Upload, without "done", which is part of the saved record and
// not of the answer.
const json::Record<UploadAnswer>& json_record(json::Tag<UploadAnswer>) {
  static const json::Record<UploadAnswer> record{
      .name = "UploadAnswer",
      .fields = {json::required<&UploadAnswer::slot>("slot"), json::required<&UploadAnswer::url>("url"),
                 json::required<&UploadAnswer::headers>("headers")},
      .array_form = false,
  };
  return record;
}

const json::Record<CreateAnswer>& json_record(json::Tag<CreateAnswer>) {
  static const json::Record<CreateAnswer> record{
      .name = "CreateAnswer",
      .fields = {json::required<&CreateAnswer::report_id>("report_id"),
                 json::required<&CreateAnswer::display_id>("display_id"),
                 json::required<&CreateAnswer::uploads>("uploads"),
                 json::required<&CreateAnswer::remaining_today>("remaining_today")},
      .array_form = false,
  };
  return record;
}

const json::Record<LimitsAnswer>& json_record(json::Tag<LimitsAnswer>) {
  static const json::Record<LimitsAnswer> record{
      .name = "LimitsAnswer",
      .fields = {json::required<&LimitsAnswer::remaining_today>("remaining_today"),
                 json::optional<&LimitsAnswer::retry_after_s>("retry_after_s")},
      .array_form = false,
  };
  return record;
}

// Both members are optional, so an error body that carries neither can still be read.
const json::Record<ErrorAnswer>& json_record(json::Tag<ErrorAnswer>) {
  static const json::Record<ErrorAnswer> record{
      .name = "ErrorAnswer",
      .fields = {json::optional<&ErrorAnswer::code>("code"),
                 json::optional<&ErrorAnswer::retry_after_s>("retry_after_s")},
      .array_form = false,
  };
  return record;
}

// A body that does not parse gives an empty ErrorAnswer, so callers need no separate failure path
// but cannot tell it from an answer without details.
ErrorAnswer read_error_answer(std::string_view body) {
  auto answer = json::from_json<ErrorAnswer>(body);
  return answer ? std::move(*answer) : ErrorAnswer{};
}

// On an error before the replacement, the previous record is untouched and the temporary file may
// stay behind; the next save overwrites it.
std::expected<void, platform::OsError> save_report_record(const std::filesystem::path& report_folder,
                                                          const Record& record) {
  const std::string text = json::to_json(record);
  const std::filesystem::path temp = report_folder / record_temp_file_name;
  {
    // Truncating matters when an interrupted save left a longer file, whose tail would otherwise
    // follow the new JSON.
    auto file = platform::File::open(temp, {.write = true, .truncate = true, .create = true});
    if (!file) return std::unexpected(std::move(file.error()));
    if (auto written = file->write_all(text); !written) return written;
    // Closed by hand so that an error on closing is returned, and so that the file is no longer
    // open when it is renamed.
    if (auto closed = file->close(); !closed) return closed;
  }
  // A process that dies here during the first save leaves only the temporary file, so the folder
  // does not yet hold a record.
  platform::checkpoint("report.record_written");
  // replace_file() flushes the new record before the rename and the folder after it.
  if (auto moved = platform::replace_file(temp, report_folder / record_file_name); !moved) return moved;
  platform::checkpoint("report.record_saved");
  return {};
}

// RecordUnreadable carries the system's error from opening or reading; RecordMalformed means that
// the bytes were read but are too many or do not parse as a Record.
std::expected<Record, RecordReadFailure> read_report_record(const std::filesystem::path& report_folder) {
  auto file = platform::File::open(report_folder / record_file_name, {.read = true});
  if (!file) return std::unexpected(RecordUnreadable{std::move(file.error())});
  std::string text;
  std::array<std::byte, 64 * 1024> buffer;
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return std::unexpected(RecordUnreadable{std::move(n.error())});
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
    // Checked after each block, so an oversized file is given up at most one 64 KiB buffer past
    // the limit instead of being loaded whole. Exactly record_max_bytes is accepted.
    if (text.size() > record_max_bytes) return std::unexpected(RecordMalformed{});
  }
  auto record = json::from_json<Record>(text);
  if (!record) return std::unexpected(RecordMalformed{});
  return std::move(*record);
}

// The slot becomes part of a file name, so only fixed forms pass: "screenshot-0" gives
// "screenshot-0.jpg", while "screenshot-" and "screenshot-1/x" give none.
std::optional<std::string> attachment_file_name(std::string_view slot) {
  if (slot == "log") return "log.txt";
  if (slot == "video") return "video.mp4";
  constexpr std::string_view prefix = "screenshot-";
  if (!slot.starts_with(prefix)) return std::nullopt;
  const std::string_view number = slot.substr(prefix.size());
  // At most nine digits, so 999,999,999 is the highest number. Leading zeros are kept:
  // "screenshot-07" and "screenshot-7" name different files.
  if (number.empty() || number.size() > 9) return std::nullopt;
  for (const char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::string(slot) + ".jpg";
}

bool is_tombstone_name(std::string_view name) {
  // Strictly longer, so the bare suffix with no report name before it does not count.
  return name.size() > tombstone_suffix.size() && name.ends_with(tombstone_suffix);
}

std::filesystem::path tombstone_path(const std::filesystem::path& report_folder) {
  std::filesystem::path tombstone = report_folder;
  // += extends the last component, which makes the tombstone a sibling of the folder; /= would put
  // it inside. The path must not end in a separator, or the suffix would become a child's name.
  tombstone += std::string(tombstone_suffix);
  return tombstone;
}

// Looks only at the file's metadata, so true does not mean that the record parses. A failed lookup
// counts as no record.
bool holds_report_record(const std::filesystem::path& report_folder) {
  auto record = platform::symlink_metadata(report_folder / record_file_name);
  return record && record->is_file();
}

// Counts from 0, and attachment_file_name() accepts the result for any index of up to nine digits.
std::string screenshot_slot(std::size_t index) { return "screenshot-" + std::to_string(index); }

}  // namespace tavrin::bugreport
