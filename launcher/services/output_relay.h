// Relays of child-process output lines (the game's, the developer build
// step's) into the log and into a bounded in-memory list for the views.
//
// Every relayed line is cleaned first: e-mail addresses are masked and the
// user's home folder becomes "~". The cleaned line is logged whole, as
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
  // Told after every stored line and every clear, on the thread that made
  // the change (a game's output reader), with no lock held; it should only
  // schedule a look (the view's queued call), never read the log itself in
  // place. It may be called after its view is gone: what it captures it
  // must own, or hold weakly.
  using ChangeListener = std::function<void()>;

  // Oldest first.
  std::vector<OutputLine> lines() const;
  // Raised by one after every stored line and every clear.
  std::uint64_t changes() const { return changes_.load(); }
  // Adds a listener; the id removes it again.
  std::uint64_t on_change(ChangeListener listener);
  void remove_listener(std::uint64_t id);
  // Drops every line.
  void clear();
  // Stores one line as given (relays clean and cut it first).
  void store(OutputLine line);

 private:
  mutable std::mutex mutex_;
  std::deque<OutputLine> lines_;
  std::atomic<std::uint64_t> changes_{0};
  mutable std::mutex listeners_mutex_;
  std::uint64_t next_listener_ = 1;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const ChangeListener>>> listeners_;
  void notify();
};

// One source feeding an OutputLog; cheap to copy, safe to call from any thread.
class OutputRelay {
 public:
  OutputRelay(std::string label, std::shared_ptr<OutputLog> log);

  const std::string& label() const { return *label_; }
  // Cleans, logs and stores one line.
  void operator()(std::uint8_t stream, std::string_view line) const;

 private:
  std::shared_ptr<const std::string> label_;
  std::shared_ptr<OutputLog> log_;
};

// The label of the developer build step's relay.
std::string_view build_source_label();

// The sink handed to a game start: thread-safe, called once per line.
using OutputSink = std::function<void(std::uint8_t stream, std::string_view line)>;
// The game launch's own look at each line (its report lines) before the line
// goes on to the relay it is given.
using GameLineHandler =
    std::function<void(std::uint8_t stream, std::string_view line, const OutputSink& relay)>;

// A game's output sink: every line goes through `handle_game_line`, which
// passes it on to the relay.
OutputSink output_line_sink(OutputRelay relay, GameLineHandler handle_game_line);

}  // namespace tavrin::launcher::services
