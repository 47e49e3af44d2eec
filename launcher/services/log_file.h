// The launcher's log file as a sink of structured events, its set-up at the
// start of a run, and the two events that open every run.
//
// One event is one line, ended by a line feed, UTF-8, without colour codes:
//   2026-12-15T09:41:07.123456Z  INFO span{a=1}:inner: target: message key="text" n=3
// the UTC time with microseconds; the level right-aligned in five; the
// enclosing spans that the file's filter passes, outermost first, each with
// its fields in braces when it has any; the target; the message; then the
// event's fields. Text values are quoted with escapes, numbers and booleans
// bare. Control characters in the message are escaped too (a line feed is
// written as \n), so game output or a failure text can never forge a line of
// its own; invalid UTF-8 becomes U+FFFD. Bug reports read these lines back.
//
// Formatting happens on the logging thread; the line then goes to the
// writer's bounded queue (log_writer.h), so logging never waits for the disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/events/events.h"
#include "launcher/services/log_filter.h"
#include "launcher/services/log_writer.h"
#include "platform/clock.h"

namespace tavrin::launcher::services {

// Writes the events its filter passes to the log writer.
class FileLayer final : public core::Sink {
 public:
  FileLayer(LogFilter filter, std::shared_ptr<LogWriter> writer);

  core::LevelFilter max_level() const override { return filter_.max_level(); }
  bool enabled(core::Level level, std::string_view target) const override {
    return filter_.passes(level, target);
  }
  void on_event(const core::Event& event) override;

 private:
  const LogFilter filter_;
  const std::shared_ptr<LogWriter> writer_;
};

// Stops the writer when dropped: it writes out what it holds (at most about
// one second), then ends.
class LogGuard {
 public:
  explicit LogGuard(std::shared_ptr<LogWriter> writer) : writer_(std::move(writer)) {}
  ~LogGuard() {
    if (writer_) writer_->stop();
  }
  LogGuard(LogGuard&&) noexcept = default;
  LogGuard& operator=(LogGuard&&) noexcept = default;

  const std::shared_ptr<LogWriter>& writer() const { return writer_; }

 private:
  std::shared_ptr<LogWriter> writer_;
};

struct LogFile {
  std::shared_ptr<FileLayer> layer;
  LogGuard guard;
};

// The logs folder is created when missing, old files are pruned and today's
// file is opened; on failure nothing is written anywhere and the run goes on
// without a log. A folder or file that `keep` cannot close to other users
// is no failure: write_set_up_warnings() says so in the log.
std::expected<LogFile, LogError> set_up_log_file(
    const std::filesystem::path& logs_folder, LogFilter filter,
    std::shared_ptr<const platform::WallClock> clock = platform::shared_real_clock(),
    KeepToOwner keep = platform::restrict_to_owner);

// The set-up's warnings as WARN lines under log_target; once the subscriber
// is installed, before the opening events.
void write_set_up_warnings(const LogFile& log);

// Makes the process-wide subscriber: the file layer, then the telemetry
// layers in their order, each with its own filter. Once per process; a second
// call changes nothing and returns false.
bool install_log_subscriber(std::shared_ptr<core::Sink> file_layer,
                            std::vector<std::shared_ptr<core::Sink>> telemetry_layers = {});

// The machine and build facts of the "launcher session started" event.
struct SessionFacts {
  std::string launcher_version;  // with build suffix
  std::string build_guid;
  std::string build_commit;
  std::string os_name;
  std::string os_version;
  std::string os_kernel;
  std::string os_arch;
  std::string cpu_name;
  std::uint64_t cpu_threads = 0;
  std::uint64_t memory_total_mb = 0;
  std::string locale;  // the system's language, not the user's choice
};

// Reads the system information once (and drops it) and the build facts.
SessionFacts collect_session_facts(std::string locale);

// The first line of a run and the session event, both INFO under log_target.
void write_opening_events(const SessionFacts& facts);

}  // namespace tavrin::launcher::services
