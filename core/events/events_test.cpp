/*
 * Exercises event emission and spans through the public interface. Tests that expect delivery
 * register a capture sink, emit events or open spans, then read back what the sink recorded and
 * compare targets, typed fields, span chains and times. The registered sinks, the maximum level
 * derived from them and the event clock are process-wide, so each test sets them up with scoped
 * guards that undo the change when it ends; a registration left behind would alter the results of
 * later tests. The current span is kept per thread, which the tests with worker threads rely on.
 * Where times matter, a fake clock is advanced by hand, so they can be compared exactly.
 */
#include "core/events/events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

#include "testing/capture_sink.h"
#include "testing/fake_clock.h"

// Formatting it counts, so a test can see whether a message was formatted.
struct CountedArgument {
  // A pointer, so the copy or const reference that reaches the formatter still counts into the
  // test's own atomic.
  std::atomic<int>* formatted;
};

// Inherits parse() from the int formatter, so "{}" is accepted as it is for an int; only format()
// is replaced.
template <>
struct fmt::formatter<CountedArgument> : fmt::formatter<int> {
  template <typename FormatContext>
  auto format(const CountedArgument& argument, FormatContext& context) const {
    // Counts once per formatting. The 7 printed next is arbitrary, since the test using this type
    // checks the count and not the text.
    ++*argument.formatted;
    return fmt::formatter<int>::format(7, context);
  }
};

namespace tavrin::core {
namespace {

using testing::CapturedField;
using ::testing::ElementsAre;
using testing::ScopedCapture;

// Must be constexpr, because a StaticText can only be built from text known at compile time. It
// also converts to string_view, which is how enabled() takes it.
constexpr StaticText network_target = "tavrin_launcher_core::patch::network";

TEST(Events, FieldsKeepTheirOrderAndTypes) {
  ScopedCapture capture;
  testing::FakeClock clock;
  // Declared after the clock it points to, so it is destroyed first and the previous clock is back
  // before the fake one goes away.
  ScopedEventClock use_clock(clock);
  const std::string object = "3f2a";
  const std::string_view view = "view";

  // Covers the conversions in to_field_value: -3 becomes int64, uint16 7 widens to uint64, and
  // literals and views become strings. 18446744073709551615 is 2^64 - 1, which no int64 can hold,
  // so it would show a wrong signed conversion. "object" is given twice because an event appends
  // every field and does not merge equal names, unlike Span::record.
  log_event(Level::Info, network_target, "retrying object {} after {} ms", object, 250)
      .field("object", object)
      .field("received_bytes", std::uint64_t{18446744073709551615u})
      .field("delta", -3)
      .field("ratio", 0.5)
      .field("succeeded", true)
      .field("event.name", "tavrin.launcher.install_step")
      .field("view", view)
      .field("small", std::uint16_t{7})
      .field("object", std::string("again"));

  auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, Level::Info);
  EXPECT_EQ(events[0].target, "tavrin_launcher_core::patch::network");
  EXPECT_EQ(events[0].message, "retrying object 3f2a after 250 ms");
  EXPECT_EQ(events[0].time, clock.wall_now());
  EXPECT_THAT(
      events[0].fields,
      ElementsAre(CapturedField{"object", std::string("3f2a")},
                  CapturedField{"received_bytes", std::uint64_t{18446744073709551615u}},
                  CapturedField{"delta", std::int64_t{-3}}, CapturedField{"ratio", 0.5},
                  CapturedField{"succeeded", true},
                  CapturedField{"event.name", std::string("tavrin.launcher.install_step")},
                  CapturedField{"view", std::string("view")}, CapturedField{"small", std::uint64_t{7}},
                  CapturedField{"object", std::string("again")}));
  // No span is open on this thread, so the event carries no scope.
  EXPECT_TRUE(events[0].span_names.empty());
}

// Whatever the compiler, an event goes out when its statement ends, not
// with the scope that holds it.
TEST(Events, AnEventGoesOutAtTheEndOfItsStatement) {
  ScopedCapture capture;
  log_event(Level::Info, network_target, "first").field("step", 1);
  // Checked between the two statements, while the scope is still open: a builder that lived until
  // the closing brace would leave the count at 0 here.
  EXPECT_EQ(capture.events().size(), 1u);
  log_event(Level::Info, network_target, "second {}", 2).field("event.name", "tavrin.launcher.step");
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "first");
  EXPECT_EQ(events[1].message, "second 2");
}

TEST(Events, MessageIsFormattedOnlyWhenASinkWantsTheEvent) {
  struct Row {
    const char* name;
    std::optional<LevelFilter> sink_level;  // no sink at all when empty
    std::string sink_prefix;
    Level level;
    int formatted;
  };
  // The rows stop at different stages. Without a sink the maximum is Off (5), which Error (4) does
  // not reach; Info (2) likewise fails against Warn (3). The "other target" row passes the level
  // check, since Trace lets everything through, and is refused only by the sink's own look at the
  // target.
  const Row rows[] = {
      {"no sink", std::nullopt, "", Level::Error, 0},
      {"above the maximum level", LevelFilter::Warn, "", Level::Info, 0},
      {"sink off", LevelFilter::Off, "", Level::Error, 0},
      {"other target", LevelFilter::Trace, "tavrin_start", Level::Error, 0},
      {"wanted", LevelFilter::Info, "tavrin_launcher_core::patch", Level::Info, 1},
  };
  for (const auto& row : rows) {
    // Lives for one iteration, so its sink is removed before the next row and each row starts
    // without sinks.
    std::optional<ScopedCapture> capture;
    if (row.sink_level) capture.emplace(*row.sink_level, row.sink_prefix);
    std::atomic<int> formatted = 0;

    // In the rows where nothing wants the event, field() must also be harmless on the builder that
    // found no sinks.
    log_event(row.level, network_target, "value {}", CountedArgument{&formatted}).field("n", 1);

    EXPECT_EQ(formatted, row.formatted) << row.name;
    // The query that call sites use to skip work must agree with what the builder decided for the
    // same level and target.
    EXPECT_EQ(enabled(row.level, network_target), row.formatted == 1) << row.name;
    if (capture) {
      EXPECT_EQ(capture->events().size(), std::size_t(row.formatted)) << row.name;
    }
  }
}

TEST(Events, EachSinkGetsWhatItsOwnFilterPasses) {
  ScopedCapture file(LevelFilter::Info);
  ScopedCapture traces(LevelFilter::Trace, "tavrin");
  // The process-wide maximum is the most verbose of the two filters, Trace, so the Debug event
  // below gets past the first check and each sink's own filter has to decide.
  EXPECT_EQ(max_level(), LevelFilter::Trace);

  // The Debug event is below the first sink's Info level and reaches only the second. The "hyper"
  // target lacks the "tavrin" prefix and reaches only the first. The Error event satisfies both
  // filters.
  log_event(Level::Debug, "tavrin_start::services::log", "debug detail");
  log_event(Level::Warn, "hyper::proto", "library warning");
  log_event(Level::Error, "tavrin.launcher.game_exit", "failure");

  auto messages = [](const std::vector<testing::CapturedEvent>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(event.message);
    return out;
  };
  EXPECT_THAT(messages(file.events()), ElementsAre("library warning", "failure"));
  EXPECT_THAT(messages(traces.events()), ElementsAre("debug detail", "failure"));
}

TEST(Events, MaximumLevelFollowsRegisteredSinks) {
  // Holds only if no earlier test left a sink registered.
  EXPECT_EQ(max_level(), LevelFilter::Off);
  EXPECT_FALSE(enabled(Level::Error, network_target));
  // Kept in a shared_ptr of the test's own, so the captured events can still be read after the
  // sink is removed.
  auto warn = std::make_shared<testing::CaptureSink>(LevelFilter::Warn);
  {
    SinkRegistration warn_registration = register_sink(warn);
    EXPECT_EQ(max_level(), LevelFilter::Warn);
    {
      ScopedCapture debug(LevelFilter::Debug);
      EXPECT_EQ(max_level(), LevelFilter::Debug);
    }
    // Removing the verbose sink must lower the maximum again to what the remaining sink needs, not
    // leave it at Debug.
    EXPECT_EQ(max_level(), LevelFilter::Warn);

    // The registration changes hands while the sink stays registered, which the next event proves.
    // At the closing brace both guards are destroyed, and the emptied one must not disturb the
    // removal.
    SinkRegistration moved = std::move(warn_registration);
    log_event(Level::Warn, network_target, "while registered");
  }
  EXPECT_EQ(max_level(), LevelFilter::Off);
  log_event(Level::Error, network_target, "after removal");
  // One event, not two: the Error event passes the Warn filter but was emitted after the removal.
  ASSERT_EQ(warn->events().size(), 1u);
  EXPECT_EQ(warn->events()[0].message, "while registered");
}

TEST(Events, ASinkThatThrowsLosesOnlyItsOwnCall) {
  class Throwing final : public Sink {
   public:
    LevelFilter max_level() const override { return LevelFilter::Trace; }
    bool enabled(Level, std::string_view) const override { return true; }
    void on_event(const Event&) override { throw std::runtime_error("sink failed"); }
  };
  // Registered before the capture, and sinks run in registration order, so the exception is thrown
  // before the capture has had its turn.
  SinkRegistration throwing = register_sink(std::make_shared<Throwing>());
  ScopedCapture capture;

  log_event(Level::Info, network_target, "still delivered");

  ASSERT_EQ(capture.events().size(), 1u);
}

TEST(Events, ASinkMayEmitEventsWhileHandlingOne) {
  class Relaying final : public Sink {
   public:
    LevelFilter max_level() const override { return LevelFilter::Info; }
    // Accepts only the game target, while on_event emits to the log target. The relayed event
    // therefore never comes back to this sink, which would otherwise recurse without end.
    bool enabled(Level, std::string_view target) const override {
      return target == "tavrin_start::services::game";
    }
    void on_event(const Event& event) override {
      // Runs inside the dispatch of the outer event. The message is formatted into the new event's
      // own string before this call returns, so the view in `event` is not needed afterwards.
      log_event(Level::Info, "tavrin_start::services::log", "relayed: {}", event.message);
    }
  };
  SinkRegistration relaying = register_sink(std::make_shared<Relaying>());
  // Filters on the relayed target, so the original event is not captured and the count of one
  // below is the relayed event alone.
  ScopedCapture capture(LevelFilter::Info, "tavrin_start::services::log");

  log_event(Level::Info, "tavrin_start::services::game", "game output");

  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].message, "relayed: game output");
}

TEST(Spans, NestOnTheirThreadAndReportOpenRecordAndClose) {
  ScopedCapture capture;
  testing::FakeClock clock;
  ScopedEventClock use_clock(clock);
  const auto opened = clock.wall_now();
  std::uint64_t outer_id = 0;
  std::uint64_t inner_id = 0;
  {
    Span outer(Level::Info, "tavrin.telemetry", "tavrin.launcher.launch_game",
               {{"tavrin.session_id", "0b1c"}, {"attempt", 1}});
    // Saved because the guards are gone by the time the sink's records are looked up by id.
    outer_id = outer.data()->id();
    EXPECT_EQ(current_span(), outer.data());
    clock.advance(std::chrono::seconds(2));
    {
      Span inner(Level::Debug, "tavrin_start::services::game", "spawn");
      inner_id = inner.data()->id();
      EXPECT_EQ(current_span(), inner.data());
      log_event(Level::Info, "tavrin_start::services::telemetry", "launching game");
      // Recorded after the event and while the span is open; the unsigned literal is kept as
      // uint64.
      inner.record("pid", 4242u);
    }
    EXPECT_EQ(current_span(), outer.data());
    // Replaces the value in place, so "attempt" stays second with 2, while "outcome" is new and
    // goes to the end. The fields captured at opening must still show 1.
    outer.record("attempt", 2);
    outer.record("outcome", "started");
    clock.advance(std::chrono::seconds(3));
  }
  EXPECT_EQ(current_span(), nullptr);

  auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_THAT(events[0].span_names, ElementsAre("tavrin.launcher.launch_game", "spawn"));
  EXPECT_THAT(events[0].span_ids, ElementsAre(outer_id, inner_id));

  auto outer = capture.sink().span(outer_id);
  ASSERT_TRUE(outer);
  // Span ids are never 0, so 0 can stand for "no parent".
  EXPECT_EQ(outer->parent_id, 0u);
  EXPECT_EQ(outer->target, "tavrin.telemetry");
  EXPECT_EQ(outer->level, Level::Info);
  EXPECT_THAT(outer->fields_at_open, ElementsAre(CapturedField{"tavrin.session_id", std::string("0b1c")},
                                                 CapturedField{"attempt", std::int64_t{1}}));
  EXPECT_THAT(outer->fields, ElementsAre(CapturedField{"tavrin.session_id", std::string("0b1c")},
                                         CapturedField{"attempt", std::int64_t{2}},
                                         CapturedField{"outcome", std::string("started")}));
  EXPECT_TRUE(outer->closed);
  EXPECT_EQ(outer->opened_at, opened);
  // The clock moved 2 s before the inner span and 3 s after it, 5 s in all. It did not move while
  // the inner span was open, hence the elapsed time of 0 below.
  EXPECT_EQ(outer->closed_at, opened + std::chrono::seconds(5));
  EXPECT_EQ(outer->elapsed, std::chrono::seconds(5));

  auto inner = capture.sink().span(inner_id);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->parent_id, outer_id);
  EXPECT_THAT(inner->fields, ElementsAre(CapturedField{"pid", std::uint64_t{4242}}));
  EXPECT_EQ(inner->elapsed, std::chrono::seconds(0));
}

TEST(Spans, AreCurrentOnlyOnTheCreatingThreadAndTakeExplicitParentsElsewhere) {
  ScopedCapture capture;
  Span launch(Level::Info, "tavrin.telemetry", "tavrin.launcher.launch_game");
  SpanRef parent = current_span();
  std::uint64_t child_id = 0;
  std::uint64_t root_id = 0;

  std::thread worker([&] {
    EXPECT_EQ(current_span(), nullptr);
    log_event(Level::Info, "tavrin_start::services::game", "outside any span");
    {
      // Names its parent explicitly, since nothing is current on this thread. The child then
      // becomes current here, and the event inside it sees the launch span of the other thread as
      // its outer scope.
      Span child(parent, Level::Info, "tavrin_start::services::game", "game-wait");
      child_id = child.data()->id();
      log_event(Level::Info, "tavrin_start::services::game", "inside the child");
    }
    // Uses the constructor that takes the current span as parent. The child has closed, so there
    // is none and this becomes a root, although the launch span is still open on the main thread.
    Span root(Level::Info, "tavrin_start::services::game", "unrelated");
    root_id = root.data()->id();
  });
  // The ids written by the worker may be read only after this join.
  worker.join();
  EXPECT_EQ(current_span(), launch.data());

  auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].span_names.empty());
  EXPECT_THAT(events[1].span_names, ElementsAre("tavrin.launcher.launch_game", "game-wait"));
  EXPECT_EQ(capture.sink().span(child_id)->parent_id, launch.data()->id());
  EXPECT_EQ(capture.sink().span(root_id)->parent_id, 0u);
}

TEST(Spans, DataOutlivesTheGuardWhileAChildReferencesIt) {
  ScopedCapture capture;
  SpanRef parent;
  {
    Span launch(Level::Info, "tavrin.telemetry", "tavrin.launcher.launch_game",
                {{"tavrin.session_id", "0b1c"}});
    // A second reference to the span's data; the guard closes the span at the brace below, but the
    // data remains.
    parent = launch.data();
  }
  // The reference is moved into the lambda, which must be mutable so that it can be moved on into
  // the child span.
  std::thread worker([parent = std::move(parent)]() mutable {
    Span child(std::move(parent), Level::Info, "tavrin_start::services::game", "game-wait");
    // Leaves the lambda without a reference of its own, so the child's parent link has to keep the
    // launch data alive.
    parent.reset();
    log_event(Level::Info, "tavrin_start::services::game", "after the parent closed");
    // A failed ASSERT returns only from this lambda, which is enough to skip the dereferences
    // below.
    ASSERT_NE(child.data()->parent(), nullptr);
    EXPECT_EQ(child.data()->parent()->name(), "tavrin.launcher.launch_game");
    EXPECT_EQ(child.data()->parent()->fields()->at(0).name, "tavrin.session_id");
  });
  worker.join();

  auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_THAT(events[0].span_names, ElementsAre("tavrin.launcher.launch_game", "game-wait"));
}

TEST(Spans, ASpanNoSinkWantsIsInertAndNeverCurrent) {
  ScopedCapture capture(LevelFilter::Info);
  Span outer(Level::Info, "tavrin.telemetry", "outer");
  {
    // Debug (1) is below the only sink's Info (2), so the span gets no data. Recording on it does
    // nothing, and the event below sees "outer" directly as its innermost span.
    Span detail(Level::Debug, "tavrin.telemetry", "detail", {{"n", 1}});
    EXPECT_FALSE(detail.enabled());
    detail.record("m", 2);
    EXPECT_EQ(current_span(), outer.data());
    log_event(Level::Info, "tavrin.telemetry", "inside");
  }
  auto spans = capture.spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].name, "outer");
  EXPECT_THAT(capture.events().at(0).span_names, ElementsAre("outer"));
}

TEST(Spans, KeepSinkAttachmentsForTheirLifetime) {
  ScopedCapture capture;
  Span span(Level::Info, "tavrin.telemetry", "tavrin.launcher.launch_game");
  // The two integers serve only as distinct addresses; attachments are looked up by owner address.
  int exporter = 0;
  int other = 0;
  span.data()->attach(&exporter, std::make_shared<std::string>("00f067aa0ba902b7"));
  // Attaching again under the same owner replaces the earlier data, so the second string is the
  // one read back.
  span.data()->attach(&exporter, std::make_shared<std::string>("b7ad6b7169203331"));

  // Attachments are stored as void, so the reader must cast to exactly the type that was attached.
  auto kept = std::static_pointer_cast<std::string>(span.data()->attachment(&exporter));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "b7ad6b7169203331");
  EXPECT_EQ(span.data()->attachment(&other), nullptr);
}

TEST(Events, ManyThreadsLogInsideTheirOwnSpansWhileSinksComeAndGo) {
  constexpr int thread_count = 4;
  constexpr int events_per_thread = 300;
  ScopedCapture capture(LevelFilter::Info);
  std::atomic<bool> done = false;
  // Registers and removes a Trace sink over and over, so the maximum level swings between Trace
  // and Info while the workers emit.
  std::thread churn([&] {
    while (!done) ScopedCapture passing(LevelFilter::Trace);
  });

  // Thread ids work as keys because no worker is joined before all have been started, so no id is
  // reused. The mutex covers the concurrent inserts; the reads come after the joins and need no
  // lock.
  std::map<std::thread::id, std::uint64_t> span_of_thread;
  std::mutex map_mutex;
  std::vector<std::thread> workers;
  for (int t = 0; t < thread_count; ++t) {
    workers.emplace_back([&, t] {
      Span span(Level::Info, "tavrin_launcher_core::patch::network", "download-worker", {{"worker", t}});
      {
        std::lock_guard lock(map_mutex);
        span_of_thread[std::this_thread::get_id()] = span.data()->id();
      }
      for (int i = 0; i < events_per_thread; ++i) {
        log_event(Level::Info, network_target, "download admitted").field("active", i);
        // Wanted only while the churning sink is registered. The Info capture must refuse it even
        // then, or the total would exceed 4 * 300 = 1200.
        log_event(Level::Debug, network_target, "dropped by the filter");
      }
    });
  }
  for (auto& worker : workers) worker.join();
  // Set after the workers have finished, so sinks come and go during all of their work. Joining
  // the churn thread then ensures its last sink is removed before the final level check.
  done = true;
  churn.join();

  auto events = capture.events();
  ASSERT_EQ(events.size(), std::size_t(thread_count * events_per_thread));
  // Counters start at 0 on first use and are int64, the alternative in which the int loop index
  // was stored; another type would compare unequal even for the same number.
  std::map<std::thread::id, std::int64_t> next_index;
  for (const auto& event : events) {
    ASSERT_EQ(event.span_ids.size(), 1u);
    EXPECT_EQ(event.span_ids[0], span_of_thread.at(event.thread));
    // Each thread's events arrive in the order it emitted them.
    EXPECT_EQ(event.field("active"), FieldValue(next_index[event.thread]++));
  }
  // The maximum must settle at the remaining sink's level and not stay at the Trace of a removed
  // one.
  EXPECT_EQ(max_level(), LevelFilter::Info);
}

}  // namespace
}  // namespace tavrin::core
