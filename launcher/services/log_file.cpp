/*
 * Turns structured events into single log lines and sets up the sink that writes them.
 * set_up_log_file starts the writer and ties it to a FileLayer and a guard; install_log_subscriber
 * then makes that layer receive events, and only after this can the set-up warnings and opening
 * events reach the file. From there each event goes through format_line on the logging thread and
 * into the writer's queue.
 */
#include "launcher/services/log_file.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <iterator>

#include "crash/build_id.h"
#include "launcher/services/build_info.h"
#include "launcher/services/log.h"
#include "platform/system_info.h"
#include "platform/utf8.h"

namespace tavrin::launcher::services {
namespace {

// A binary megabyte: 8 GiB of memory is reported as 8192, and a remainder is cut off.
constexpr std::uint64_t bytes_per_mb = 1024 * 1024;

// Rounds down at both steps, so the time of day is never negative, even before 1970, and the
// fraction always fits six digits: .1234567 s becomes .123456.
void append_time(std::string& out, platform::WallTime time) {
  using namespace std::chrono;
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<microseconds>(time - day)};
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z",
                 static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                 static_cast<unsigned>(date.day()), clock.hours().count(), clock.minutes().count(),
                 clock.seconds().count(), clock.subseconds().count());
}

// Quoted values escape quotes, backslashes and tabs as well; a message keeps
// them and escapes only what could break the line or drive a terminal.
void append_escaped(std::string& out, std::string_view text, bool quoted) {
  while (!text.empty()) {
    const auto decoded = platform::decode_utf8(text);
    if (!decoded) {
      out += platform::replacement_character_utf8;
      // Skips a single byte, so the loop always advances and valid text after a bad byte is kept.
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = decoded->code_point;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\0') {
      out += "\\0";
    } else if (quoted && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (quoted && c == '\t') {
      out += "\\t";
    } else if ((c < 0x20 && c != '\t') || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 ||
               c == 0x2029) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      out += text.substr(0, decoded->length);
    }
    text.remove_prefix(decoded->length);
  }
}

// The generic case takes the integers; strings, booleans and doubles match their own case exactly
// and are preferred. The ".0" is added only to text made of digits and a minus sign, so 1e+20, inf
// and nan stay as they are.
void append_value(std::string& out, const core::FieldValue& value) {
  std::visit(platform::Overloaded{
                 [&](const std::string& text) {
                   out += '"';
                   append_escaped(out, text, true);
                   out += '"';
                 },
                 [&](bool flag) { out += flag ? "true" : "false"; },
                 [&](double number) {
                   const std::string text = fmt::format("{}", number);
                   out += text;
                   // Keep floating values recognisable: 2.0, not 2.
                   if (text.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
                 },
                 [&](auto integer) { fmt::format_to(std::back_inserter(out), "{}", integer); },
             },
             value);
}

void append_field(std::string& out, const core::Field& field) {
  out += field.name.view();
  out += '=';
  append_value(out, field.value);
}

// Builds the whole line in one string, so it enters the queue as a unit. Names and targets are
// written as they are; only the message and text values are escaped.
std::string format_line(const core::Event& event, const LogFilter& filter) {
  std::string out;
  out.reserve(128 + event.message.size());
  append_time(out, event.time);
  fmt::format_to(std::back_inserter(out), " {:>5} ", core::level_name(event.level));

  bool any_span = false;
  for (const core::SpanData* span : core::span_scope(event.span)) {
    // A rejected span vanishes from the line with its fields, but the event itself and the other
    // spans stay.
    if (!filter.passes(span->level(), span->target())) continue;
    any_span = true;
    out += span->name();
    const auto fields = span->fields();
    if (!fields->empty()) {
      out += '{';
      for (std::size_t i = 0; i < fields->size(); ++i) {
        if (i > 0) out += ' ';
        append_field(out, (*fields)[i]);
      }
      out += '}';
    }
    out += ':';
  }
  if (any_span) out += ' ';

  out += event.target;
  out += ": ";
  append_escaped(out, event.message, false);
  // The target already ends in ": ", so an empty message needs no further space: "target: n=3"
  // rather than "target:  n=3".
  bool first = event.message.empty();
  for (const core::Field& field : event.fields) {
    if (!first) out += ' ';
    first = false;
    append_field(out, field);
  }
  out += '\n';
  return out;
}

}  // namespace

FileLayer::FileLayer(LogFilter filter, std::shared_ptr<LogWriter> writer)
    : filter_(std::move(filter)), writer_(std::move(writer)) {}

// Does not test the event against the filter; that is what enabled() answers. The filter is used
// here only for the enclosing spans.
void FileLayer::on_event(const core::Event& event) {
  // A full queue loses the line: logging must never wait for the disk.
  (void)writer_->try_push(format_line(event, filter_));
}

std::expected<LogFile, LogError> set_up_log_file(const std::filesystem::path& logs_folder, LogFilter filter,
                                                 std::shared_ptr<const platform::WallClock> clock,
                                                 KeepToOwner keep) {
  auto writer = LogWriter::start(logs_folder, std::move(clock), keep);
  if (!writer) return std::unexpected(std::move(writer.error()));
  // The layer copies the pointer before the guard takes it by move; the other way round the layer
  // would hold null. Both share one writer, so dropping the guard stops it even while the layer is
  // still installed.
  auto layer = std::make_shared<FileLayer>(std::move(filter), *writer);
  return LogFile{std::move(layer), LogGuard(std::move(*writer))};
}

void write_set_up_warnings(const LogFile& log) {
  for (const std::string& warning : log.guard.writer()->start_warnings()) {
    core::log_event(core::Level::Warn, log_target, "{}", warning);
  }
}

bool install_log_subscriber(std::shared_ptr<core::Sink> file_layer,
                            std::vector<std::shared_ptr<core::Sink>> telemetry_layers) {
  static std::atomic<bool> installed{false};
  // Claims the installation in one atomic step, so of two simultaneous callers only one goes on.
  // The flag is set before the sinks are in place, so false does not mean that the other call has
  // finished.
  if (installed.exchange(true)) return false;
  core::install_sink(std::move(file_layer));
  for (auto& layer : telemetry_layers) core::install_sink(std::move(layer));
  return true;
}

SessionFacts collect_session_facts(std::string locale) {
  const platform::SystemInfo system = platform::read_system_info();
  return SessionFacts{
      .launcher_version = std::string(launcher_version_text()),
      .build_guid = crash::executable_build_id(),
      .build_commit = std::string(build_commit()),
      .os_name = system.os_name,
      .os_version = system.os_version,
      .os_kernel = system.os_kernel,
      .os_arch = system.os_arch,
      .cpu_name = system.cpu_name,
      .cpu_threads = system.cpu_threads,
      .memory_total_mb = system.memory_total_bytes / bytes_per_mb,
      .locale = std::move(locale),
  };
}

// The fields appear in the line in the order given here. Thread count and memory are numbers and
// stay bare, while the other values are quoted text.
void write_opening_events(const SessionFacts& facts) {
  log_info("Log dates and timestamps use UTC; daily files rotate at 00:00 UTC (seven retained)");
  core::log_event(core::Level::Info, log_target, "launcher session started")
      .field("event.name", "tavrin.launcher.session")
      .field("launcher.version", facts.launcher_version)
      .field("build.guid", facts.build_guid)
      .field("build.commit", facts.build_commit)
      .field("os.name", facts.os_name)
      .field("os.version", facts.os_version)
      .field("os.kernel", facts.os_kernel)
      .field("os.arch", facts.os_arch)
      .field("cpu.name", facts.cpu_name)
      .field("cpu.threads", facts.cpu_threads)
      .field("memory.total_mb", facts.memory_total_mb)
      .field("locale", facts.locale);
}

}  // namespace tavrin::launcher::services
