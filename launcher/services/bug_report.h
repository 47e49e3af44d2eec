// Report assembly: what the player gave the "Report a bug" window becomes a
// finished report for the uploader.
//
// assemble_bug_report() reads the tail of the two newest launcher log files
// (at most 32 MiB of each, whatever their size), separates the game's relayed
// lines ("[game ") from the launcher's own, and builds the three products of
// a report: the summary text, the log attachment and the JSON body. Every line
// taken from a log passes redact_foreign_text() (one event a text, one
// game's relayed lines one text), and the header with the last game's texts
// is e-mail-masked and has the user's home folder written as "~"; all of it
// passes the secret redaction before it is stored or sent, and the known
// secrets (the account's tokens) are blanked out wherever they appear. It
// never fails:
// an unreadable folder or file only makes the texts shorter, and bytes that
// are not UTF-8 become U+FFFD.
//
// check_attachment() turns one picked file into a report screenshot (a JPEG
// of at most 2 MiB), refusing files it cannot read, files over 32 MiB (from
// their metadata, before any byte is read) and files that are no picture.
// The file is never modified.
//
// Both read files and decode pictures: call them off the GUI thread. They
// share nothing and may run concurrently.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bugreport/payload.h"
#include "bugreport/uploader.h"

namespace tavrin::launcher::services {

inline constexpr std::size_t log_files_read = 2;
inline constexpr std::uint64_t log_tail_read_bytes = 33'554'432;
inline constexpr std::size_t summary_lines = 10;
inline constexpr std::size_t client_errors_max = 20;
inline constexpr std::size_t client_error_chars = 300;
inline constexpr std::size_t snapshot_max_bytes = 22'528;
inline constexpr std::size_t game_label_chars = 32;
inline constexpr std::uint64_t attachment_max_bytes = 33'554'432;

// What the report window gathers when the player presses Send.
struct ReportInput {
  std::string description;               // as typed; trimmed by the payload
  std::vector<std::string> screenshots;  // JPEG bytes, in the window's order
  std::filesystem::path logs_folder;
  // The account's refresh token when there is one, then the access token
  // obtained for this report; blanked out of every text.
  std::vector<std::string> known_secrets;
  std::optional<std::string> game_version;  // none when no game is installed
  std::string subject;                      // the account that writes the report
};

// What the report says about the program and the latest game, besides the
// logs. current_report_context() takes the running launcher's values.
struct ReportContext {
  std::string launcher_version;  // with its build suffix, e.g. "2026.11.11-1+cbd5ab69"
  std::optional<std::string> last_game_session;
  std::optional<std::string> last_game_graphics;
  std::optional<std::string> last_game_ended;
};
ReportContext current_report_context();

bugreport::NewReport assemble_bug_report(ReportInput input, const ReportContext& context);
inline bugreport::NewReport assemble_bug_report(ReportInput input) {
  return assemble_bug_report(std::move(input), current_report_context());
}

// The launcher's log files in a folder, in listing order: entries whose
// extension is "log" in any letter case and whose name is valid UTF-8, at
// least 9 bytes long and starts with "launcher." (exact case). Folders and
// entries that cannot be read are skipped; an unlistable folder gives none.
std::vector<std::filesystem::path> launcher_log_files(const std::filesystem::path& folder);

// The raw log: the newest two launcher log files' tails, older first, each
// without TRACE and DEBUG lines and ended by a line feed (a file that cannot
// be read contributes one empty line).
std::string read_launcher_log(const std::filesystem::path& logs_folder);

// The last 10 lines of the text, joined with "\n"; empty without lines.
std::string last_lines(std::string_view text);

// A fresh random version-4 UUID as 32 lower-case hexadecimal digits.
std::string random_uuid_hex();

enum class AttachmentRefusalKind { Unreadable, TooLarge, NotPicture };

struct AttachmentRefusal {
  AttachmentRefusalKind kind;
  std::string name;  // the file's name, for the message
  bool operator==(const AttachmentRefusal&) const = default;
};

// The catalogue message of a refusal; it takes the one argument "name".
std::string_view attachment_refusal_message_id(AttachmentRefusalKind kind);

// The file's final component as text (invalid characters replaced), empty
// when the path has none.
std::string display_file_name(const std::filesystem::path& path);

// The picked file as the JPEG bytes of a report screenshot, or why not.
std::expected<std::string, AttachmentRefusal> check_attachment(const std::filesystem::path& path,
                                                               const bugreport::ScreenshotCodec& codec);

}  // namespace tavrin::launcher::services
