#include "launcher/services/bug_report.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <map>
#include <random>

#include "bugreport/log_tail.h"
#include "bugreport/redact.h"
#include "bugreport/text.h"
#include "core/auth/email_mask.h"
#include "core/game/game_report.h"
#include "core/json/writer.h"
#include "launcher/services/build_info.h"
#include "launcher/services/log.h"
#include "platform/ascii.h"
#include "platform/hex.h"
#include "platform/random.h"
#include "platform/utf8.h"

namespace tavrin::launcher::services {

namespace fs = std::filesystem;
using core::json::Elements;
using core::json::Members;
using core::json::Value;

namespace {

constexpr std::string_view os_name = "windows";
constexpr std::string_view cpu_name = "x86_64";
// What the output relay writes before a game's line: "[game N] ".
constexpr std::string_view game_line_marker = "[game ";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool ends_with_log_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return platform::iequals_ascii(name.substr(dot + 1), "log");
}

// The text with every ill-formed piece replaced by one U+FFFD per maximal
// subpart; runs of ASCII are copied whole, since a log tail is tens of MiB.
std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = at;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
    out.append(bytes, at, end - at);
    at = end;
    if (at == bytes.size()) break;
    const auto c = platform::decode_utf8(bytes, at);
    if (c) {
      out.append(bytes, at, c->length);
      at += c->length;
    } else {
      out += platform::replacement_character_utf8;
      at += c.error().length;
    }
  }
  return out;
}

// At most `limit` bytes from the current position to the end; none when
// reading fails.
std::optional<std::string> read_rest(std::ifstream& file, std::uint64_t limit, std::uint64_t expected) {
  std::string out;
  out.reserve(std::min(limit, expected));
  std::array<char, 65'536> buffer{};
  while (out.size() < limit) {
    const auto want =
        static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), limit - out.size()));
    file.read(buffer.data(), want);
    out.append(buffer.data(), static_cast<std::size_t>(file.gcount()));
    if (file.eof()) return out;
    if (!file) return std::nullopt;
  }
  return out;
}

// Appends one log file's part of the raw log, without its final line feed;
// nothing when it cannot be opened, positioned or read. Tails are tens of MiB:
// the kept lines go straight into `raw`.
void append_log_tail(const fs::path& path, std::string& raw) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  const std::uint64_t start = (!error && size >= log_tail_read_bytes) ? size - log_tail_read_bytes : 0;
  file.seekg(static_cast<std::streamoff>(start));
  if (!file) return;
  // Without metadata the file is read whole; otherwise a file still growing
  // is read no further than the budget.
  const std::uint64_t limit = error ? std::numeric_limits<std::uint64_t>::max() : log_tail_read_bytes;
  auto bytes = read_rest(file, limit, error ? 0 : size - start);
  if (!bytes) return;
  std::string text = decode_lossy(*bytes);
  bytes.reset();
  std::string_view rest = text;
  if (start > 0) {
    // The first line was cut by the start offset.
    const std::size_t feed = rest.find('\n');
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
  }
  raw.reserve(raw.size() + rest.size() + 1);
  bool first = true;
  for (const std::string_view line : bugreport::split_lines(rest)) {
    if (contains(line, " TRACE ") || contains(line, " DEBUG ")) continue;
    if (!first) raw += '\n';
    raw += line;
    first = false;
  }
}

// The log's lines cleaned as texts the launcher did not write itself (a log
// written before secrets were hidden, Qt's messages, paths with the home
// folder). A line is one event, a text of its own; only the relayed output of
// a game ("... [game N] text") continues from one line to the next of the same
// game, so a key that ended one of its lines hides the first value of the next.
std::string clean_log_lines(const std::vector<std::string_view>& lines) {
  std::map<std::string, bugreport::RedactCarry, std::less<>> games;
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    const std::string_view line = lines[i];
    const std::size_t marker = line.find(game_line_marker);
    const std::size_t label_end = marker == std::string_view::npos ? marker : line.find("] ", marker);
    if (label_end == std::string_view::npos) {
      out += redact_foreign_text(line);
      continue;
    }
    const std::size_t text = label_end + 2;
    out += redact_foreign_text(line.substr(0, text));
    const auto game = games.try_emplace(std::string(line.substr(marker, label_end - marker))).first;
    out += redact_foreign_text(line.substr(text), &game->second);
  }
  return out;
}

std::string header_text(const ReportContext& context, std::string_view game_shown) {
  std::string header = "launcher " + context.launcher_version + ", game " + std::string(game_shown) + ", " +
                       std::string(os_name) + " " + std::string(cpu_name) + "\n";
  if (context.last_game_session) header += "last game session: " + *context.last_game_session + "\n";
  if (context.last_game_graphics) header += "last game graphics: " + *context.last_game_graphics + "\n";
  if (context.last_game_ended) header += "last game ended: " + *context.last_game_ended + "\n";
  return header;
}

// The last warning and error lines of the launcher text, each redacted and
// then cut, so a cut never leaves half a secret behind.
Elements client_errors(std::string_view launcher_text, std::span<const std::string> secrets) {
  std::vector<std::string_view> matching;
  for (const std::string_view line : bugreport::split_lines(launcher_text)) {
    if (contains(line, " WARN ") || contains(line, " ERROR ")) matching.push_back(line);
  }
  const std::size_t first = matching.size() > client_errors_max ? matching.size() - client_errors_max : 0;
  Elements entries;
  for (std::size_t i = first; i < matching.size(); ++i) {
    const std::string redacted = bugreport::redact_known_secrets(matching[i], secrets);
    entries.emplace_back(std::string(platform::truncate_utf8_chars(redacted, client_error_chars)));
  }
  return entries;
}

std::string compact(const Value& value) {
  core::json::Writer writer;
  writer.value(value);
  return std::move(writer).finish_text();
}

Value snapshot_value(std::string_view game_shown, Elements errors) {
  const auto make = [&](Elements list) {
    return Value(Members{
        {"version", Value::unsigned_integer(1)},
        {"game_version", Value(std::string(game_shown))},
        {"session_id", Value(random_uuid_hex())},
        {"client_errors", Value(std::move(list))},
        {"performance", Value(Members{{"os", Value(std::string(os_name))}})},
    });
  };
  Value snapshot = make(std::move(errors));
  if (compact(snapshot).size() > snapshot_max_bytes) {
    Members members = *snapshot.object();
    for (core::json::Member& member : members) {
      if (member.key == "client_errors") member.value = Value(Elements{});
    }
    snapshot = Value(std::move(members));
  }
  return snapshot;
}

std::string game_label(const std::optional<std::string>& game_version, std::string_view launcher_version) {
  std::string label;
  if (game_version) {
    for (const char c : *game_version) {
      if (label.size() == game_label_chars) break;
      const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (alphanumeric || c == '.' || c == '+' || c == '-') label.push_back(c);
    }
  }
  if (label.empty()) label = "launcher-" + std::string(launcher_version);
  return label;
}

}  // namespace

ReportContext current_report_context() {
  const core::game::GameDiagnostics diagnostics = core::game::game_diagnostics();
  return ReportContext{.launcher_version = std::string(launcher_version_text()),
                       .last_game_session = core::game::last_game_session(),
                       .last_game_graphics = diagnostics.graphics,
                       .last_game_ended = diagnostics.ended};
}

std::vector<fs::path> launcher_log_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return files;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *it;
    std::error_code kind_error;
    if (entry.is_directory(kind_error)) continue;
    const std::string name = entry.path().filename().string();
    if (name.size() < 9 || !name.starts_with("launcher.") || !platform::is_valid_utf8(name)) continue;
    if (!ends_with_log_extension(name)) continue;
    files.push_back(entry.path());
  }
  return files;
}

std::string read_launcher_log(const fs::path& logs_folder) {
  std::vector<fs::path> files = launcher_log_files(logs_folder);
  std::sort(files.begin(), files.end());
  const std::size_t first = files.size() > log_files_read ? files.size() - log_files_read : 0;
  std::string raw;
  for (std::size_t i = first; i < files.size(); ++i) {
    append_log_tail(files[i], raw);
    raw += '\n';
  }
  return raw;
}

std::string last_lines(std::string_view text) {
  std::vector<std::string_view> lines = bugreport::split_lines(text);
  if (lines.size() > summary_lines) lines.erase(lines.begin(), lines.end() - summary_lines);
  return bugreport::join_lines(lines);
}

std::string random_uuid_hex() {
  std::array<std::byte, 16> bytes{};
  if (!platform::fill_random(bytes)) {
    // The system generator failed; the device's own source still gives
    // unpredictable bytes, and a report must get a name.
    std::random_device device;
    for (std::byte& b : bytes) b = static_cast<std::byte>(device() & 0xFF);
  }
  bytes[6] = (bytes[6] & std::byte{0x0F}) | std::byte{0x40};
  bytes[8] = (bytes[8] & std::byte{0x3F}) | std::byte{0x80};
  return platform::to_hex_lower(std::span<const std::byte>(bytes));
}

bugreport::NewReport assemble_bug_report(ReportInput input, const ReportContext& context) {
  // The account's own tokens go first, whole, before anything that looks
  // like a credential is cut from the lines.
  const std::string raw =
      bugreport::blank_known_secrets(read_launcher_log(input.logs_folder), input.known_secrets);

  std::vector<std::string_view> game_lines;
  std::vector<std::string_view> launcher_lines;
  for (const std::string_view line : bugreport::split_lines(raw)) {
    (contains(line, game_line_marker) ? game_lines : launcher_lines).push_back(line);
  }
  const std::string launcher_text = clean_log_lines(launcher_lines);
  const std::string game_text = clean_log_lines(game_lines);

  const std::string game_shown = input.game_version.value_or("not installed");
  const std::string header = redact_home_paths(header_text(context, game_shown));
  const std::span<const std::string> secrets = input.known_secrets;

  const std::string summary = bugreport::redact_known_secrets(
      core::auth::mask_emails_in_text(header + "=== launcher ===\n" + last_lines(launcher_text) +
                                      "\n=== game ===\n" + last_lines(game_text)),
      secrets);

  // The header carries the last game's texts, the game's own output: its
  // addresses and secrets leave it before the extract's budget is counted.
  std::string attachment_header =
      bugreport::redact_known_secrets(core::auth::mask_emails_in_text(header), secrets);
  attachment_header += '\n';
  const bugreport::LogSection sections[] = {{"launcher", launcher_text}, {"game", game_text}};
  std::optional<std::string> log = bugreport::collect_log_tail(attachment_header, sections, secrets);

  const Value snapshot = snapshot_value(game_shown, client_errors(launcher_text, secrets));

  bugreport::PayloadInput payload{.text = std::move(input.description),
                                  .game_version = game_label(input.game_version, context.launcher_version),
                                  .snapshot = snapshot,
                                  .log_tail = summary};
  for (const std::string& screenshot : input.screenshots)
    payload.screenshot_sizes.push_back(screenshot.size());
  if (log) payload.log_size = log->size();

  return bugreport::NewReport{.name = random_uuid_hex(),
                              .screenshots = std::move(input.screenshots),
                              .log = std::move(log),
                              .body = bugreport::build_report_payload(payload),
                              .subject = std::move(input.subject)};
}

std::string_view attachment_refusal_message_id(AttachmentRefusalKind kind) {
  switch (kind) {
    case AttachmentRefusalKind::Unreadable:
      return "report-file-unreadable";
    case AttachmentRefusalKind::TooLarge:
      return "report-file-too-large";
    case AttachmentRefusalKind::NotPicture:
      return "report-file-not-picture";
  }
  return "report-file-unreadable";
}

std::string display_file_name(const fs::path& path) {
  return platform::replace_invalid_utf8(path.filename().string());
}

std::expected<std::string, AttachmentRefusal> check_attachment(const fs::path& path,
                                                               const bugreport::ScreenshotCodec& codec) {
  const std::string name = display_file_name(path);
  const auto refuse = [&](AttachmentRefusalKind kind) {
    return std::unexpected(AttachmentRefusal{kind, name});
  };
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return refuse(AttachmentRefusalKind::Unreadable);
  if (size > attachment_max_bytes) return refuse(AttachmentRefusalKind::TooLarge);
  std::ifstream file(path, std::ios::binary);
  if (!file) return refuse(AttachmentRefusalKind::Unreadable);
  // One byte past the limit tells a file that grew since its metadata.
  auto bytes = read_rest(file, attachment_max_bytes + 1, size);
  if (!bytes) return refuse(AttachmentRefusalKind::Unreadable);
  if (bytes->size() > attachment_max_bytes) return refuse(AttachmentRefusalKind::TooLarge);
  auto jpeg = bugreport::fit_screenshot_jpeg(*bytes, codec);
  if (!jpeg) return refuse(AttachmentRefusalKind::NotPicture);
  return std::move(*jpeg);
}

}  // namespace tavrin::launcher::services
