/*
 * Writes log lines to one file per UTC day from a single background thread, so callers pay for a
 * short lock and a queue insert, not for the disk. try_push() adds to a bounded queue in State;
 * run_writer() swaps the whole queue out under the mutex and writes it with the mutex released,
 * changing files when the day does. Two counters in State tell flush() when its lines have gone
 * through. The LogWriter and the thread own State jointly, because stop() may detach a writer that
 * is stuck. start() opens the first file before the thread exists; afterwards the file belongs to
 * that thread.
 */
#include "launcher/services/log_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <tuple>
#include <vector>

#include "crash/panic.h"
#include "launcher/services/log.h"
#include "platform/debug_format.h"
#include "platform/file_ops.h"
#include "platform/utf8.h"

namespace tavrin::launcher::services {

using platform::WallTime;
namespace fs = std::filesystem;

struct LogWriter::State {
  State(fs::path folder, std::shared_ptr<const platform::WallClock> clock, KeepToOwner keep,
        platform::File file, WallTime boundary)
      : folder(std::move(folder)),
        clock(std::move(clock)),
        keep(keep),
        file(std::move(file)),
        boundary(boundary) {}

  // These three never change after construction, so they are read without the mutex.
  const fs::path folder;
  const std::shared_ptr<const platform::WallClock> clock;
  const KeepToOwner keep;

  // Owned by the writer thread.
  platform::File file;
  WallTime boundary;  // the next 00:00 UTC after the current file was chosen
  // True while the latest write failed, so a full disk gives one report instead of one per batch.
  bool write_failed = false;

  // Shared; a timed mutex so stop() can give up on handing over.
  std::timed_mutex mutex;
  // The _any variant is needed because std::condition_variable works with std::mutex alone, not
  // with a timed one.
  std::condition_variable_any wake;      // lines queued, or stop
  std::condition_variable_any progress;  // lines written, or finished
  std::deque<std::string> queue;
  // Sum of the line sizes in queue, never above log_queue_max_bytes. A batch the writer has
  // already taken no longer counts.
  std::uint64_t queued_bytes = 0;
  // Both counters run from the start and only grow. Lines leave in the order they came, so written
  // >= n means the first n accepted lines have been handled.
  std::uint64_t accepted = 0;
  std::uint64_t written = 0;
  bool stopping = false;
  bool finished = false;
  // Until run_writer() sets it, the default id matches no running thread.
  std::thread::id writer_id;
};

namespace {

// The result is strictly later than the argument: 2026-12-15 00:00 gives 2026-12-16 00:00, so a
// new boundary is not already reached by the time it was computed from.
WallTime next_midnight(WallTime time) {
  return std::chrono::floor<std::chrono::days>(time) + std::chrono::days(1);
}

// Goes to standard error because a failure of the log file cannot count on being recorded in that
// same file.
void report(const std::string& line) { std::fputs(("log: " + line + "\n").c_str(), stderr); }

// The game's output and session ids go in there: the user's eyes only.
// Where the file system cannot keep them so, the log is still written, and
// says why.
std::optional<std::string> keep_to_owner(KeepToOwner keep, const fs::path& path) {
  auto kept = keep(path);
  if (kept) return std::nullopt;
  return fmt::format("{} stays open to other users, logging goes on: {}", redact_home_paths(path.string()),
                     kept.error().text());
}

// At or past the boundary: prune, then move to the file of the new day.
void rotate(LogWriter::State& state, WallTime now) {
  // Moved on before the open, which may fail; otherwise every further line would prune and try
  // again. It is computed from now, not from the old boundary, so after three silent days one call
  // is enough.
  state.boundary = next_midnight(now);
  const std::string name = daily_log_file_name(now);
  prune_log_files(state.folder, name);
  auto file = platform::File::open(state.folder / name, {.write = true, .append = true, .create = true});
  if (!file) {
    report(fmt::format("could not open {}: {}; still writing to the previous file",
                       (state.folder / name).string(), file.error().text()));
    return;
  }
  state.file = std::move(*file);
  // Queued behind the lines being written, so it lands in the new file.
  if (auto warning = keep_to_owner(state.keep, state.folder / name)) {
    core::log_event(core::Level::Warn, log_target, "{}", *warning);
  }
}

void write_out(LogWriter::State& state, const std::string& bytes) {
  // An empty write proves nothing about the file, so it must not clear write_failed.
  if (bytes.empty()) return;
  if (auto written = state.file.write_all(bytes); !written) {
    if (!state.write_failed) report("could not write log lines: " + written.error().text());
    state.write_failed = true;
  } else {
    state.write_failed = false;
  }
}

void write_batch(LogWriter::State& state, const std::deque<std::string>& batch) {
  std::string pending;
  for (const auto& line : batch) {
    // The clock is read when the line is written, not when it was queued: a line pushed at
    // 23:59:59 and reached after midnight goes into the new file.
    if (const WallTime now = state.clock->wall_now(); now >= state.boundary) {
      // Lines gathered so far belong to the old day and must go out before rotate() replaces the
      // file.
      write_out(state, pending);
      pending.clear();
      rotate(state, now);
    }
    pending += line;
  }
  write_out(state, pending);
}

void run_writer(LogWriter::State& state) {
  std::unique_lock lock(state.mutex);
  state.writer_id = std::this_thread::get_id();
  while (true) {
    // Testing the queue first also covers lines pushed before this thread began to wait, whose
    // notification nobody heard.
    state.wake.wait(lock, [&] { return !state.queue.empty() || state.stopping; });
    if (state.queue.empty()) break;  // stopping, and everything is written
    std::deque<std::string> batch;
    // Taking the whole queue keeps the lock short and frees the full line and byte allowance for
    // new lines while this batch is written.
    batch.swap(state.queue);
    state.queued_bytes = 0;
    lock.unlock();
    write_batch(state, batch);
    lock.lock();
    // Counted after the batch has been handled, and also when the disk refused it, so flush() does
    // not wait out its limit over a failed write.
    state.written += batch.size();
    state.progress.notify_all();
  }
  state.finished = true;
  state.progress.notify_all();
}

}  // namespace

// ---- LogError

std::string LogError::text() const {
  // The text leaves out path and cause; source() gives the cause and debug() gives both where
  // there is a path.
  return std::visit(platform::Overloaded{
                        [](const CreateFolder&) -> std::string { return "could not create the log folder"; },
                        [](const OpenFile&) -> std::string { return "could not open the log file"; },
                        [](const StartWriter&) -> std::string { return "could not start the log writer"; },
                    },
                    value_);
}

// Works for every alternative because each has an error member. The pointer leads into this object
// and is valid only as long as it lives.
const platform::Error* LogError::source() const {
  return std::visit([](const auto& v) -> const platform::Error* { return &v.error; }, value_);
}

std::string LogError::debug() const {
  using platform::DebugRecord;
  return std::visit(
      platform::Overloaded{
          [](const CreateFolder& v) {
            return DebugRecord("CreateFolder").field("path", v.path).field("error", v.error).finish();
          },
          [](const OpenFile& v) {
            return DebugRecord("OpenFile").field("path", v.path).field("error", v.error).finish();
          },
          [](const StartWriter& v) { return platform::debug_tuple("StartWriter", v.error); },
      },
      value_);
}

// ---- files

std::string daily_log_file_name(WallTime time) {
  // Zero padding makes names sort by date, which prune_log_files() uses to break ties.
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(time)};
  return fmt::format("launcher.{:04}-{:02}-{:02}.log", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

void prune_log_files(const fs::path& folder, std::string_view current_name) {
  auto entries = platform::read_dir(folder);
  if (!entries) {
    report(fmt::format("could not list {}: {}", folder.string(), entries.error().text()));
    return;
  }
  struct Candidate {
    WallTime created;
    std::string name;
    fs::path path;
  };
  std::vector<Candidate> candidates;
  for (auto& entry : *entries) {
    const std::string_view name = entry.name;
    // Matches on prefix and suffix without parsing the date, so a name such as "launcher-old.log"
    // counts as well.
    if (entry.type != platform::FileType::File || !platform::is_valid_utf8(name) ||
        !name.starts_with("launcher") || !name.ends_with("log") || name == current_name) {
      continue;
    }
    // A file whose time cannot be read sorts as the oldest and is deleted first.
    const auto created = detail::file_creation_time(entry.path).value_or(WallTime::min());
    candidates.push_back({created, std::move(entry.name), std::move(entry.path)});
  }
  // The current file is never a candidate, so it always counts among those kept.
  constexpr std::size_t others_kept = log_files_kept - 1;
  // Also keeps the unsigned subtraction below from wrapping. With 9 candidates and 6 kept, the
  // loop deletes indices 0 to 2, the oldest three.
  if (candidates.size() <= others_kept) return;
  std::ranges::sort(candidates, {}, [](const Candidate& c) { return std::tie(c.created, c.name); });
  for (std::size_t i = 0; i < candidates.size() - others_kept; ++i) {
    if (auto removed = platform::remove_file(candidates[i].path); !removed) {
      report(fmt::format("could not delete {}: {}", candidates[i].path.string(), removed.error().text()));
    }
  }
}

// ---- LogWriter

std::expected<std::shared_ptr<LogWriter>, LogError> LogWriter::start(
    fs::path folder, std::shared_ptr<const platform::WallClock> clock, KeepToOwner keep) {
  if (auto created = platform::create_dir_all(folder); !created) {
    return std::unexpected(LogError::CreateFolder{folder, created.error()});
  }
  std::vector<std::string> warnings;
  // Closed before any file is opened in it, files of earlier runs included.
  if (auto warning = keep_to_owner(keep, folder)) warnings.push_back(std::move(*warning));
  const WallTime now = clock->wall_now();
  const std::string name = daily_log_file_name(now);
  prune_log_files(folder, name);
  auto file = platform::File::open(folder / name, {.write = true, .append = true, .create = true});
  if (!file) return std::unexpected(LogError::OpenFile{folder / name, file.error()});
  if (auto warning = keep_to_owner(keep, folder / name)) warnings.push_back(std::move(*warning));

  // folder and clock are moved from here on; the paths and the time that need them were worked out
  // above.
  auto state = std::make_shared<State>(std::move(folder), std::move(clock), keep, std::move(*file),
                                       next_midnight(now));
  // The lambda holds its own reference to the state, which keeps it alive for a writer that stop()
  // has detached.
  auto thread = crash::spawn_thread("log-writer", [state] { run_writer(*state); });
  if (!thread) return std::unexpected(LogError::StartWriter{thread.error()});
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<LogWriter>(new LogWriter(std::move(state), std::move(*thread), std::move(warnings)));
}

LogWriter::LogWriter(std::shared_ptr<State> state, std::jthread thread,
                     std::vector<std::string> start_warnings)
    : state_(std::move(state)), thread_(std::move(thread)), start_warnings_(std::move(start_warnings)) {}

// Must stop before thread_ is destroyed: the jthread destructor joins a thread that is still
// joinable, with no time limit.
LogWriter::~LogWriter() { stop(); }

bool LogWriter::try_push(std::string line) {
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  // The subtraction cannot wrap because queued_bytes never exceeds the maximum. Written this way,
  // a huge line size cannot overflow a sum either.
  if (s.stopping || s.queue.size() >= log_queue_max_lines ||
      line.size() > log_queue_max_bytes - s.queued_bytes) {
    return false;
  }
  s.queued_bytes += line.size();
  s.queue.push_back(std::move(line));
  ++s.accepted;
  s.wake.notify_one();
  return true;
}

bool LogWriter::flush(platform::Duration limit) {
  std::unique_lock lock(state_->mutex);
  State& s = *state_;
  if (std::this_thread::get_id() == s.writer_id) return false;
  // Fixed at the call, so lines pushed by other threads meanwhile do not prolong the wait.
  const std::uint64_t target = s.accepted;
  s.progress.wait_for(lock, limit, [&] { return s.written >= target || s.finished; });
  return s.written >= target;
}

void LogWriter::stop() {
  // Both ways out below leave the thread joined or detached, so a second call ends here.
  if (!thread_.joinable()) return;
  std::unique_lock lock(state_->mutex, std::defer_lock);
  if (!lock.try_lock_for(log_stop_handover_limit)) {
    std::fputs("log: could not hand the stop to the log writer within 100 ms; giving up\n", stdout);
    thread_.detach();
    return;
  }
  state_->stopping = true;
  state_->wake.notify_all();
  const bool finished =
      state_->progress.wait_for(lock, log_stop_drain_limit, [&] { return state_->finished; });
  // A writer about to be detached still needs the mutex to go on draining the queue.
  lock.unlock();
  if (finished) {
    thread_.join();
  } else {
    std::fputs("log: the log writer did not finish within 1 s; its last lines may be lost\n", stdout);
    thread_.detach();
  }
}

}  // namespace tavrin::launcher::services
