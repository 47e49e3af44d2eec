// Structured events and spans, dispatched to registered sinks.
//
// Code emits events (level, literal target, message, ordered named fields) and
// opens spans (named scopes with fields) around work. Sinks (the log file, the
// telemetry layers, a capture sink in tests) register with the process-wide
// dispatcher, each with its own filter.
//
//   log_event(Level::Info, "tavrin_launcher_core::patch::network", "download admitted")
//       .field("object", job.name)
//       .field("active", active_count);
//   Span span(Level::Info, "tavrin.telemetry", "tavrin.launcher.launch_game",
//             {{"tavrin.session_id", session_id}});
//
// Guarantees:
//   - An event or span no sink wants costs one atomic load when its level is
//     above the process-wide maximum, else one look at each sink's filter; its
//     message is not formatted and its fields are not converted.
//   - Fields keep the order in which they were given, and their types.
//   - Targets and field names are string literals (checked at compile time),
//     never derived from C++ namespaces, so they can be kept without copying.
//   - Events and span changes are stamped once, by the dispatcher's clock,
//     so every sink sees the same time; tests swap the clock (ScopedEventClock).
//   - A span is current only on the thread that created it, from its creation
//     to its destruction. Its data lives on while children or sinks hold it.
//   - No lock is held while a sink runs, so sinks may be slow or emit events
//     themselves. A sink that throws loses that one call, nothing else.
// Not guaranteed: a sink registered while a span is open may see that span's
// events or close without having seen it open, and a dispatch that started
// before a sink's registration ended may still reach it.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/clock.h"
#include "platform/immediate.h"

namespace tavrin::core {

// Event and span levels, least severe first.
enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// The least severe level a filter passes; Off passes nothing.
enum class LevelFilter : std::uint8_t { Trace, Debug, Info, Warn, Error, Off };

// "TRACE", "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view level_name(Level level);

constexpr bool level_passes(LevelFilter filter, Level level) {
  return static_cast<std::uint8_t>(level) >= static_cast<std::uint8_t>(filter);
}

// A string literal (or a constexpr view of one): text that outlives every
// event and span, so it is kept as a view. Anything built at run time is
// refused at compile time.
class StaticText {
 public:
  TAVRIN_CONSTEVAL StaticText(const char* text) : text_(text) {}
  TAVRIN_CONSTEVAL StaticText(std::string_view text) : text_(text) {}

  constexpr std::string_view view() const { return text_; }
  constexpr operator std::string_view() const { return text_; }
  friend constexpr bool operator==(StaticText a, std::string_view b) { return a.text_ == b; }

 private:
  std::string_view text_;
};

// A field's value: text, signed, unsigned, floating or boolean.
using FieldValue = std::variant<std::string, std::int64_t, std::uint64_t, double, bool>;

// Types that map onto one FieldValue alternative without surprises: chars and
// pointers other than C strings are refused rather than shown as numbers.
template <typename T, typename U = std::remove_cvref_t<T>>
inline constexpr bool is_field_value_source =
    std::is_same_v<U, FieldValue> || std::is_same_v<U, bool> ||
    (std::is_integral_v<U> && !std::is_same_v<U, char> && !std::is_same_v<U, char8_t>) ||
    std::is_floating_point_v<U> || std::is_convertible_v<T, std::string_view>;

template <typename T>
concept FieldValueSource = is_field_value_source<T>;

template <FieldValueSource T>
FieldValue to_field_value(T&& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::same_as<U, FieldValue>) {
    return std::forward<T>(value);
  } else if constexpr (std::same_as<U, bool>) {
    return FieldValue(std::in_place_type<bool>, value);
  } else if constexpr (std::signed_integral<U>) {
    return FieldValue(std::in_place_type<std::int64_t>, value);
  } else if constexpr (std::unsigned_integral<U>) {
    return FieldValue(std::in_place_type<std::uint64_t>, value);
  } else if constexpr (std::floating_point<U>) {
    return FieldValue(std::in_place_type<double>, value);
  } else if constexpr (std::same_as<U, std::string>) {
    return FieldValue(std::in_place_type<std::string>, std::forward<T>(value));
  } else {
    return FieldValue(std::in_place_type<std::string>, std::string_view(value));
  }
}

struct Field {
  template <FieldValueSource T>
  Field(StaticText name, T&& value) : name(name), value(to_field_value(std::forward<T>(value))) {}

  StaticText name;
  FieldValue value;
};

// The shared data of one open (or closed but still referenced) span. Sinks
// receive it by reference; it may be read from any thread.
class SpanData {
 public:
  // Unique within the process, never 0.
  std::uint64_t id() const { return id_; }
  std::string_view name() const { return name_; }
  std::string_view target() const { return target_; }
  Level level() const { return level_; }
  // The enclosing span, or nullptr for a root span.
  const SpanData* parent() const { return parent_.get(); }
  platform::WallTime opened_at() const { return opened_at_; }
  platform::SteadyTime opened_steady() const { return opened_steady_; }

  // The fields as they are now, in order; values recorded later replace
  // the value in place or are appended.
  std::shared_ptr<const std::vector<Field>> fields() const;

  // Lets a sink keep its own data with the span for as long as the span
  // lives (a trace exporter keeps the exported span's identity there, so
  // children opened after their parent closed still find it). `owner` is
  // the sink's address.
  void attach(const void* owner, std::shared_ptr<void> data) const;
  std::shared_ptr<void> attachment(const void* owner) const;

  SpanData(const SpanData&) = delete;
  SpanData& operator=(const SpanData&) = delete;

 private:
  friend class Span;
  SpanData(std::uint64_t id, StaticText name, StaticText target, Level level,
           std::shared_ptr<const SpanData> parent, platform::WallTime opened_at,
           platform::SteadyTime opened_steady, std::vector<Field> fields);
  void record(Field field) const;

  const std::uint64_t id_;
  const std::string_view name_;
  const std::string_view target_;
  const Level level_;
  const std::shared_ptr<const SpanData> parent_;
  const platform::WallTime opened_at_;
  const platform::SteadyTime opened_steady_;

  mutable std::mutex mutex_;
  mutable std::shared_ptr<const std::vector<Field>> fields_;  // replaced whole, never changed
  mutable std::vector<std::pair<const void*, std::shared_ptr<void>>> attachments_;
};

using SpanRef = std::shared_ptr<const SpanData>;

// The spans enclosing `innermost` (itself included), outermost first,
// following parents (which may have been opened on other threads).
std::vector<const SpanData*> span_scope(const SpanData* innermost);

// The innermost span open on the calling thread, or nullptr. Hand it to
// another thread to open children there.
SpanRef current_span();

// Timing a sink receives when a span closes.
struct SpanClose {
  platform::WallTime closed_at;
  platform::Duration elapsed;  // monotonic, from open to close
};

// One event as sinks see it; valid only during the call.
struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
  platform::WallTime time;
  // The innermost span current on the emitting thread, or nullptr; walk
  // outwards with parent() or span_scope().
  const SpanData* span;
};

// A destination of events and spans (log file, telemetry layer, test
// capture). Called from any thread, possibly from several at once; sinks
// are called in the order they were registered.
class Sink {
 public:
  virtual ~Sink() = default;

  // The most verbose level this sink ever passes; read once at registration.
  virtual LevelFilter max_level() const = 0;
  // Whether events and spans at this level and target reach this sink.
  // Called on every emission: keep it cheap, and give the same answer for
  // the same arguments for the sink's whole life.
  virtual bool enabled(Level level, std::string_view target) const = 0;

  virtual void on_event(const Event& event) = 0;
  virtual void on_span_open(const SpanData&) {}
  virtual void on_span_record(const SpanData&, const Field&) {}
  virtual void on_span_close(const SpanData&, const SpanClose&) {}
};

// Keeps a sink registered; the destructor removes it again.
class [[nodiscard]] SinkRegistration {
 public:
  SinkRegistration() = default;
  explicit SinkRegistration(std::shared_ptr<Sink> sink);
  SinkRegistration(SinkRegistration&& other) noexcept;
  SinkRegistration& operator=(SinkRegistration&& other) noexcept;
  ~SinkRegistration();

 private:
  std::shared_ptr<Sink> sink_;
};

// Registers a sink for as long as the returned guard lives (tests).
SinkRegistration register_sink(std::shared_ptr<Sink> sink);
// Registers a sink for the rest of the process (production set-up).
void install_sink(std::shared_ptr<Sink> sink);

namespace detail {
// Kept here so the first check of every call site is an inline load.
inline std::atomic<LevelFilter> max_level_filter{LevelFilter::Off};
bool any_sink_wants(Level level, std::string_view target);
struct SinkList;
}  // namespace detail

// The most verbose level any registered sink passes; Off without sinks.
inline LevelFilter max_level() { return detail::max_level_filter.load(std::memory_order_relaxed); }

// Whether any sink wants this level and target. Lets a call site skip
// computing fields for an event nobody takes.
inline bool enabled(Level level, std::string_view target) {
  return level_passes(max_level(), level) && detail::any_sink_wants(level, target);
}

// Replaces the dispatcher's clock while alive (tests); restores the previous.
class ScopedEventClock {
 public:
  explicit ScopedEventClock(const platform::Clock& clock);
  ~ScopedEventClock();
  ScopedEventClock(const ScopedEventClock&) = delete;
  ScopedEventClock& operator=(const ScopedEventClock&) = delete;

 private:
  const platform::Clock* previous_;
};

// An event being put together; it is emitted when the builder is destroyed,
// normally at the end of the statement that made it. When no sink wants the
// event, field() does nothing.
class EventBuilder {
 public:
  template <typename... Args>
  EventBuilder(Level level, StaticText target, fmt::format_string<Args...> format, Args&&... args)
      : EventBuilder(level, target) {
    if (sinks_) set_message(format, fmt::make_format_args(args...));
  }
  ~EventBuilder() {
    if (sinks_) dispatch();
  }
  EventBuilder(const EventBuilder&) = delete;
  EventBuilder& operator=(const EventBuilder&) = delete;

  bool enabled() const { return sinks_ != nullptr; }

  template <FieldValueSource T>
  EventBuilder& field(StaticText name, T&& value) {
    if (sinks_) fields_.emplace_back(name, std::forward<T>(value));
    return *this;
  }

 private:
  EventBuilder(Level level, StaticText target) : level_(level), target_(target) {
    if (level_passes(max_level(), level)) find_sinks();
  }
  void find_sinks();
  void dispatch();
  void set_message(fmt::string_view format, fmt::format_args args);

  Level level_;
  std::string_view target_;
  std::shared_ptr<const detail::SinkList> sinks_;  // null when no sink wants it
  std::string message_;
  std::vector<Field> fields_;
};

// Emits one event; the message is formatted only when a sink wants it.
template <typename... Args>
EventBuilder log_event(Level level, StaticText target, fmt::format_string<Args...> format, Args&&... args) {
  return EventBuilder(level, target, format, std::forward<Args>(args)...);
}

// A span, open and current on the creating thread for this guard's life.
// Destroy it on the thread that created it, in reverse order of creation
// (as scopes do). A span no sink wants is inert and never current.
class Span {
 public:
  // Parent: the span current on this thread.
  Span(Level level, StaticText target, StaticText name, std::initializer_list<Field> fields = {});
  // Parent: `parent`, or none when it is null (a root span).
  Span(SpanRef parent, Level level, StaticText target, StaticText name,
       std::initializer_list<Field> fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

  bool enabled() const { return data_ != nullptr; }
  // Null when no sink wants the span.
  const SpanRef& data() const { return data_; }

  // Sets a field's value after creation (replacing the value of a field of
  // that name, else appending it) and tells the sinks.
  template <FieldValueSource T>
  void record(StaticText name, T&& value) {
    if (data_) record_field(Field(name, std::forward<T>(value)));
  }

 private:
  void open(SpanRef parent, Level level, StaticText target, StaticText name,
            std::initializer_list<Field> fields);
  void record_field(Field field);

  SpanRef data_;
};

}  // namespace tavrin::core
