/*
 * Delivers log events and span notices to the registered sinks. Registration swaps in a new
 * immutable sink list under a mutex and updates a global level filter; a dispatch takes a snapshot
 * of the list, asks the sinks whether they want the level and target, and calls them without the
 * lock. Spans go on a per-thread stack, which supplies the parent of new spans and the current
 * span of events. A span that no sink wants at opening stays empty and never enters the stack.
 */
#include "core/events/events.h"

#include <algorithm>
#include <atomic>

namespace tavrin::core {

namespace detail {

// max_level is read from the sink once, at registration; a sink that changes its level later is
// still filtered by the old value.
struct SinkEntry {
  std::shared_ptr<Sink> sink;
  LevelFilter max_level;
};

// Replaced whole on every registration change, so a dispatch works on a
// snapshot without holding the dispatcher's lock while sinks run.
struct SinkList {
  std::vector<SinkEntry> entries;
};

}  // namespace detail

namespace {

using SinkListRef = std::shared_ptr<const detail::SinkList>;

// The mutex guards sinks and orders the updates of the global level filter; the clock and the span
// counter are atomic and need no lock.
struct Dispatcher {
  std::mutex mutex;
  SinkListRef sinks = std::make_shared<const detail::SinkList>();
  std::atomic<const platform::Clock*> clock{&platform::real_clock()};
  std::atomic<std::uint64_t> next_span_id{1};
};

// Never destroyed: threads that outlive main's statics may still log.
Dispatcher& dispatcher() {
  static Dispatcher* instance = new Dispatcher;
  return *instance;
}

// The spans entered on this thread, innermost last.
thread_local std::vector<SpanRef> span_stack;

// Holds the lock just long enough to copy the pointer. The copy keeps its sinks alive, so a sink
// removed meanwhile can still be called by a dispatch already under way.
SinkListRef snapshot() {
  Dispatcher& d = dispatcher();
  std::lock_guard lock(d.mutex);
  return d.sinks;
}

// The stored level is compared first to spare the virtual call. A sink that throws while being
// asked counts as not interested.
bool sink_wants(const detail::SinkEntry& entry, Level level, std::string_view target) {
  if (!level_passes(entry.max_level, level)) return false;
  try {
    return entry.sink->enabled(level, target);
  } catch (...) {
    return false;
  }
}

// The current sinks when at least one wants this level and target, else null.
SinkListRef interested_sinks(Level level, std::string_view target) {
  // Tested before the snapshot, so a level nobody listens to costs no lock.
  if (!level_passes(max_level(), level)) return nullptr;
  SinkListRef list = snapshot();
  for (const auto& entry : list->entries) {
    if (sink_wants(entry, level, target)) return list;
  }
  return nullptr;
}

// Asks each sink again, because interested_sinks only proves that at least one entry wants the
// event.
template <typename Call>
void for_each_wanting(const detail::SinkList& list, Level level, std::string_view target, Call&& call) {
  for (const auto& entry : list.entries) {
    if (!sink_wants(entry, level, target)) continue;
    try {
      call(*entry.sink);
    } catch (...) {
      // A failing sink must not take the caller or the other sinks down.
    }
  }
}

// Edits a copy and publishes it at the end, so running dispatches keep their old list, and an
// exception on the way leaves the registration unchanged.
void change_sinks(const std::shared_ptr<Sink>& sink, bool add) {
  Dispatcher& d = dispatcher();
  std::lock_guard lock(d.mutex);
  auto next = std::make_shared<detail::SinkList>(*d.sinks);
  auto& entries = next->entries;
  if (add) {
    // sink->max_level() runs with the mutex held, so it must not log or register sinks: both may
    // take the same mutex.
    entries.push_back({sink, sink->max_level()});
  } else {
    // Searches from the back and removes one entry: a sink registered twice stays registered once,
    // with its older entry.
    auto it =
        std::find_if(entries.rbegin(), entries.rend(), [&](const auto& entry) { return entry.sink == sink; });
    if (it == entries.rend()) return;
    // base() of a reverse iterator points one past its element, hence the step with next. For a
    // match at index 2, std::next(it).base() is index 2 again.
    entries.erase(std::next(it).base());
  }
  LevelFilter most_verbose = LevelFilter::Off;
  // Relies on more verbose filters comparing lower and Off highest. Without entries the result
  // stays Off.
  for (const auto& entry : entries) most_verbose = std::min(most_verbose, entry.max_level);
  d.sinks = std::move(next);
  // Stored under the same lock as the list, so two changes at once cannot leave the filter of one
  // beside the list of the other.
  detail::max_level_filter.store(most_verbose);
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "ERROR";
}

// ---- Spans ----

SpanData::SpanData(std::uint64_t id, StaticText name, StaticText target, Level level,
                   std::shared_ptr<const SpanData> parent, platform::WallTime opened_at,
                   platform::SteadyTime opened_steady, std::vector<Field> fields)
    : id_(id),
      name_(name),
      target_(target),
      level_(level),
      parent_(std::move(parent)),
      opened_at_(opened_at),
      opened_steady_(opened_steady),
      fields_(std::make_shared<const std::vector<Field>>(std::move(fields))) {}

// The returned vector is never modified afterwards, so the caller may read it without a lock while
// record() swaps in a new one.
std::shared_ptr<const std::vector<Field>> SpanData::fields() const {
  std::lock_guard lock(mutex_);
  return fields_;
}

// Copies the fields, changes the copy and swaps it in. A known name keeps its position and gets
// the new value: recording a=3 over a=1, b=2 gives a=3, b=2.
void SpanData::record(Field field) const {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<std::vector<Field>>(*fields_);
  auto same_name = std::find_if(next->begin(), next->end(),
                                [&](const Field& f) { return f.name.view() == field.name.view(); });
  if (same_name != next->end()) {
    same_name->value = std::move(field.value);
  } else {
    next->push_back(std::move(field));
  }
  fields_ = std::move(next);
}

// The owner's address is only a key and is never dereferenced. Replaced data may be destroyed here
// under mutex_, so its destructor must not call back into this span.
void SpanData::attach(const void* owner, std::shared_ptr<void> data) const {
  std::lock_guard lock(mutex_);
  for (auto& [key, value] : attachments_) {
    if (key == owner) {
      value = std::move(data);
      return;
    }
  }
  attachments_.emplace_back(owner, std::move(data));
}

std::shared_ptr<void> SpanData::attachment(const void* owner) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : attachments_) {
    if (key == owner) return value;
  }
  return nullptr;
}

// Collected from the inside out, then reversed, so the outermost span comes first; null gives an
// empty list. The raw pointers stay valid while the innermost span lives, as spans own their
// parents.
std::vector<const SpanData*> span_scope(const SpanData* innermost) {
  std::vector<const SpanData*> scope;
  for (const SpanData* span = innermost; span != nullptr; span = span->parent()) {
    scope.push_back(span);
  }
  std::reverse(scope.begin(), scope.end());
  return scope;
}

SpanRef current_span() { return span_stack.empty() ? nullptr : span_stack.back(); }

Span::Span(Level level, StaticText target, StaticText name, std::initializer_list<Field> fields) {
  if (!level_passes(max_level(), level)) return;  // spares the look-up of the parent
  open(current_span(), level, target, name, fields);
}

// The given parent need not be on this thread's stack, and null makes a root span; the new span
// still becomes this thread's current one.
Span::Span(SpanRef parent, Level level, StaticText target, StaticText name,
           std::initializer_list<Field> fields) {
  open(std::move(parent), level, target, name, fields);
}

void Span::open(SpanRef parent, Level level, StaticText target, StaticText name,
                std::initializer_list<Field> fields) {
  SinkListRef sinks = interested_sinks(level, target);
  // data_ stays null and the stack is untouched, so spans opened inside attach to the nearest span
  // that was really opened.
  if (!sinks) return;
  Dispatcher& d = dispatcher();
  const platform::Clock* clock = d.clock.load();
  data_ = SpanRef(new SpanData(d.next_span_id.fetch_add(1), name, target, level, std::move(parent),
                               clock->wall_now(), clock->steady_now(), std::vector<Field>(fields)));
  // Sinks are told before the push, so whatever they log from on_span_open does not count as
  // inside the new span.
  for_each_wanting(*sinks, level, target, [&](Sink& sink) { sink.on_span_open(*data_); });
  span_stack.push_back(data_);
}

Span::~Span() {
  if (!data_) return;
  // Normally the last entry; a guard destroyed out of order is still removed.
  auto it = std::find(span_stack.rbegin(), span_stack.rend(), data_);
  if (it != span_stack.rend()) span_stack.erase(std::next(it).base());

  const platform::Clock* clock = dispatcher().clock.load();
  // The duration comes from the steady clock, so a change of the wall clock cannot distort it.
  const SpanClose close{clock->wall_now(), clock->steady_now() - data_->opened_steady()};
  // A fresh snapshot: a sink registered while the span was open can get its close without ever
  // having seen it open.
  SinkListRef sinks = snapshot();
  for_each_wanting(*sinks, data_->level(), data_->target(),
                   [&](Sink& sink) { sink.on_span_close(*data_, close); });
}

// Needs an opened span, as data_ is used unchecked. The value is stored first, so sinks that read
// fields() already find it; record() gets a copy because the sinks need the field too.
void Span::record_field(Field field) {
  data_->record(field);
  SinkListRef sinks = snapshot();
  for_each_wanting(*sinks, data_->level(), data_->target(),
                   [&](Sink& sink) { sink.on_span_record(*data_, field); });
}

// ---- Events ----

void EventBuilder::find_sinks() { sinks_ = interested_sinks(level_, target_); }

// format_args only refers to the caller's arguments, so the text must be built now, while they
// still exist.
void EventBuilder::set_message(fmt::string_view format, fmt::format_args args) {
  try {
    message_ = fmt::vformat(format, args);
  } catch (...) {
    // Only a width or precision taken from an argument can fail at run time;
    // the template itself still says what happened.
    message_.assign(format.data(), format.size());
  }
}

// Uses the list that find_sinks stored, which must not be null. The span pointer is not owning;
// the thread's stack keeps the span alive during the calls.
void EventBuilder::dispatch() {
  const Event event{level_,
                    target_,
                    message_,
                    fields_,
                    dispatcher().clock.load()->wall_now(),
                    span_stack.empty() ? nullptr : span_stack.back().get()};
  for_each_wanting(*sinks_, level_, target_, [&](Sink& sink) { sink.on_event(event); });
}

// ---- Registration ----

SinkRegistration::SinkRegistration(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {
  if (sink_) change_sinks(sink_, true);
}

// Moving empties other.sink_, so the destructor of the source does not unregister the sink.
SinkRegistration::SinkRegistration(SinkRegistration&& other) noexcept : sink_(std::move(other.sink_)) {}

SinkRegistration& SinkRegistration::operator=(SinkRegistration&& other) noexcept {
  if (this != &other) {
    // The sink held so far is unregistered first; merely overwriting sink_ would leave it in the
    // list with nobody to remove it.
    if (sink_) change_sinks(sink_, false);
    sink_ = std::move(other.sink_);
  }
  return *this;
}

SinkRegistration::~SinkRegistration() {
  if (sink_) change_sinks(sink_, false);
}

// The sink stays registered only while the returned object lives; dropping the result removes it
// at once.
SinkRegistration register_sink(std::shared_ptr<Sink> sink) { return SinkRegistration(std::move(sink)); }

// Gives back no registration object, so unlike register_sink nothing removes the sink
// automatically.
void install_sink(std::shared_ptr<Sink> sink) {
  if (sink) change_sinks(sink, true);
}

bool detail::any_sink_wants(Level level, std::string_view target) {
  return interested_sinks(level, target) != nullptr;
}

// Replaces the clock for all threads and keeps only its address, so the clock must outlive this
// object. Nested scopes must end in reverse order for the right clock to return.
ScopedEventClock::ScopedEventClock(const platform::Clock& clock)
    : previous_(dispatcher().clock.exchange(&clock)) {}

ScopedEventClock::~ScopedEventClock() { dispatcher().clock.store(previous_); }

}  // namespace tavrin::core
