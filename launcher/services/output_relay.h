// Relays of the games' output lines into the log and into a bounded
// in-memory list of the current games' lines.
//
// Every relayed line is cleaned first (redact_foreign_text): credentials are
// hidden, e-mail addresses masked and the user's home folder becomes "~".
// Each stream of a source is one text: a key at the end of one line hides
// the first value of the stream's next line. The cleaned line is logged whole, as
// "[label] line", under output_relay_target; the list keeps at most 4,000
// entries of at most 2,000 characters each (cut between characters, never
// inside one), dropping the oldest entry first. So a chatty child costs
// bounded memory. Relays may run on several reader threads at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/events/events.h"

namespace tavrin::launcher::services {

inline constexpr std::size_t output_log_max_entries = 4000;
inline constexpr std::size_t output_line_max_chars = 2000;
// Relayed lines get a target of their own beneath the log module's, so the
// log filter still covers them and an exporter can keep them on the machine.
inline constexpr core::StaticText output_relay_target = "tavrin_start::services::log::output";

// The stream tag given by the output readers.
inline constexpr std::uint8_t stdout_stream = 1;
inline constexpr std::uint8_t stderr_stream = 2;

struct OutputLine {
  std::string source;  // the relay's label
  std::string line;
  std::uint8_t stream = 0;

  friend bool operator==(const OutputLine&, const OutputLine&) = default;
};

// The shared list of one family of output sources.
class OutputLog {
 public:
  // Oldest first.
  std::vector<OutputLine> lines() const;
  // Raised by one after every stored line and every clear.
  std::uint64_t changes() const { return changes_.load(); }
  // Drops every line.
  void clear();
  // Stores one line as given (relays clean and cut it first).
  void store(OutputLine line);

 private:
  mutable std::mutex mutex_;
  std::deque<OutputLine> lines_;
  std::atomic<std::uint64_t> changes_{0};
};

// One source feeding an OutputLog, named "game N" for the N-th game started
// in this run; cheap to copy, safe to call from any thread. It is the relay a
// game's output sink passes every line on to.
class OutputRelay {
 public:
  OutputRelay(std::string label, std::shared_ptr<OutputLog> log);

  const std::string& label() const { return *label_; }
  // Cleans, logs and stores one line.
  void operator()(std::uint8_t stream, std::string_view line) const;

 private:
  struct Carries;

  std::shared_ptr<const std::string> label_;
  std::shared_ptr<OutputLog> log_;
  // What each stream's last line left for its next one, shared by the copies.
  std::shared_ptr<Carries> carries_;
};

}  // namespace tavrin::launcher::services
