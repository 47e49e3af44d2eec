// The launcher's daily log files and the one thread that writes them.
//
// Files are named "launcher.<UTC date>.log" (launcher.2026-12-15.log) inside
// the logs folder, opened for appending, so every run of one UTC day writes to
// the end of the same file. Before each line the writer checks the day: at or
// after the next 00:00 UTC it prunes and moves to the new day's file (when
// that cannot be opened it keeps the old one and tries again at the next
// boundary). Pruning keeps at most seven launcher files, the current one
// included; other programs' files in the folder are never touched.
//
// Guarantees:
//   - The logs folder and the launcher's files in it are the user's alone
//     (0700 and 0600 on POSIX): the game's output and session ids never lie
//     open to other users. Where the file system refuses that (FAT, exFAT, a
//     network share, a folder another user owns) the log is written all the
//     same and says why in a WARN line: a refused permission never switches
//     logging off.
//   - try_push() never waits for the disk: the queue holds at most 128,000
//     lines and 16 MiB, and a line that does not fit is dropped.
//   - Lines are written whole and in the order they were accepted.
//   - stop() hands the writer the request within 100 ms and waits at most
//     1 s for it to write out what it holds; a writer stuck longer is left
//     behind (its lines are lost when the process ends), never waited for.
// Lifetime: a writer left behind by stop() outlives the LogWriter and its
// caller, so the writer thread shares ownership of everything it touches
// (its state and the clock); nothing it uses is borrowed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/owner_only.h"

namespace tavrin::launcher::services {

inline constexpr std::uint64_t log_queue_max_lines = 128'000;
inline constexpr std::uint64_t log_queue_max_bytes = 16 * 1024 * 1024;
inline constexpr std::size_t log_files_kept = 7;
inline constexpr std::chrono::milliseconds log_stop_handover_limit{100};
inline constexpr std::chrono::milliseconds log_stop_drain_limit{1000};

class LogError final : public platform::VariantError<LogError> {
 public:
  struct CreateFolder {
    std::filesystem::path path;
    platform::OsError error;
  };
  struct OpenFile {
    std::filesystem::path path;
    platform::OsError error;
  };
  struct StartWriter {
    platform::OsError error;
  };
  using Variant = std::variant<CreateFolder, OpenFile, StartWriter>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> LogError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  const Error* source() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// "launcher.2026-12-15.log" for any time of that UTC day.
std::string daily_log_file_name(platform::WallTime time);

// Deletes the oldest launcher files (by creation time, then name) of the
// folder until at most log_files_kept - 1 remain besides `current_name`.
// Failures are reported on standard error and otherwise ignored.
void prune_log_files(const std::filesystem::path& folder, std::string_view current_name);

namespace detail {
// When the file was created (its last change where the file system keeps no
// creation time); none when it cannot be read. Platform twin.
std::optional<platform::WallTime> file_creation_time(const std::filesystem::path& path);
}  // namespace detail

// Closes a folder or file to other users: platform::restrict_to_owner, or a
// stand-in where a test needs it to fail.
using KeepToOwner = std::expected<void, platform::OsError> (*)(const std::filesystem::path&);

class LogWriter {
 public:
  // Creates the folder, prunes, opens today's file and starts the thread.
  // On failure nothing has been written anywhere. What `keep` refuses at
  // start is in start_warnings(), for the log once its subscriber exists;
  // what it refuses for a later day's file is logged as a WARN event.
  static std::expected<std::shared_ptr<LogWriter>, LogError> start(
      std::filesystem::path folder, std::shared_ptr<const platform::WallClock> clock,
      KeepToOwner keep = platform::restrict_to_owner);
  ~LogWriter();  // stops
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Queues one line (with its line feed); false when it was dropped because
  // the queue is full or the writer stopped.
  bool try_push(std::string line);
  // Waits at most `limit` until every line accepted before the call is
  // written; false on time-out, after stop, or when called on the writer's
  // own thread (which would wait for itself).
  bool flush(platform::Duration limit);
  // Idempotent; see the guarantees above.
  void stop();

  // Why the folder or today's file stays open to other users.
  const std::vector<std::string>& start_warnings() const { return start_warnings_; }

  struct State;  // shared with the writer thread; internal

 private:
  LogWriter(std::shared_ptr<State> state, std::jthread thread, std::vector<std::string> start_warnings);

  std::shared_ptr<State> state_;
  std::jthread thread_;
  std::vector<std::string> start_warnings_;
};

}  // namespace tavrin::launcher::services
