/*
 * Drives single-object downloads against a scripted release server and checks the outcome, the
 * bytes left in the partial file, the requests made and the pauses taken. A test scripts the
 * server's faults and, where needed, writes a partial file first, then runs either the whole retry
 * loop through a pool or one bare pass without it. Retry waits go to an injected clock that
 * records them, so long pauses cost no real time. Which retry counter a failure used is read from
 * captured "retrying object" log events. The last two tests check the free-space demand and the
 * Retry-After parser directly, with no server.
 */
#include "core/patch/object_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "core/patch/download_fixture_test.h"
#include "testing/capture_sink.h"
#include "testing/https_server.h"

namespace tavrin::core::patch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ObjectFault;
using testing::Reply;
using testing::Route;

// The start value fixes the sum's type as well as its zero: std::accumulate adds in the type of
// that argument. No sleeps gives a zero duration.
platform::Duration total(const std::vector<platform::Duration>& sleeps) {
  return std::accumulate(sleeps.begin(), sleeps.end(), platform::Duration{});
}

// Members are built in declaration order, and the constructor relies on it: `name` comes from
// adding `object` to `fixture`, so both must stand before it. The 300,000-byte object is more than
// four 64 KiB download buffers, so a body passes through the buffer several times.
class ObjectDownload : public ::testing::Test {
 protected:
  ObjectDownload() : object(testing::pattern_bytes(300'000)), name(fixture.add_object(object)) {}

  // The pool is built on the first call, after the test has set up its partial file and faults,
  // and is reused by later calls in the same test. The returned outcome covers the retries as
  // well.
  DownloadOutcome fetch() {
    if (!pool) pool = fixture.pool({{name, object.size()}});
    return fetch_object_with_retries(*pool, fixture.job(name));
  }
  std::string partial() const { return testing::read_file(fixture.partial(name)); }
  // Gives one entry per request in the order received; nullopt stands for a request without a
  // Range header, that is, one for the whole object. Comparing the full list also checks the
  // number of requests.
  std::vector<std::optional<std::string>> ranges_asked() const {
    std::vector<std::optional<std::string>> ranges;
    for (const auto& request : fixture.service.requests()) ranges.push_back(request.header("Range"));
    return ranges;
  }

  test::DownloadFixture fixture;
  std::string object;
  std::string name;
  std::unique_ptr<DownloadPool> pool;
};

// The first body stops at byte 100,000, so the second request must start at exactly that offset:
// one lower would repeat a byte, one higher would leave a gap.
TEST_F(ObjectDownload, ABodyCutMidwayResumesWithTheRangeItAskedFor) {
  fixture.service.script_object(name, {ObjectFault::cut_after(100'000)});
  ASSERT_EQ(fetch(), Completion::Complete);
  EXPECT_EQ(partial(), object);
  EXPECT_EQ(ranges_asked(), (std::vector<std::optional<std::string>>{std::nullopt, "bytes=100000-"}));
  // Exactly one 250 ms pause shows the break was taken as a resume; a back-off retry would add
  // jitter and use up one of the three transient retries.
  EXPECT_EQ(total(fixture.clock.sleeps()), resume_delay);
  // Every byte read counts, the resumed ones included.
  EXPECT_EQ(fixture.store().accounting().wire_bytes.load(), object.size());
}

// The object's bytes are hashed as they stream and handed over from memory;
// a resumed file's first part is hashed too, so bytes on disk that are not
// the object's are caught although the file is never read back whole.
TEST(ObjectDownloadKept, TheObjectIsHandedOverFromMemoryAndAResumedPrefixCounts) {
  const std::string object = testing::pattern_bytes(300'000);
  struct Case {
    const char* name;
    std::optional<std::string> on_disk;  // the partial file before the call
    std::optional<ObjectFault> fault;
    std::vector<std::optional<std::string>> ranges;
  };
  // In the last case 1,000 wrong bytes are followed by 299,000 right ones, so the length fits and
  // only the hash can tell. The file is then dropped and the second request carries no range.
  // Where the server ignores the range, the same answer is used from its first byte, so one
  // request is enough.
  const Case cases[] = {
      {"fresh, cut midway", std::nullopt, ObjectFault::cut_after(100'000), {std::nullopt, "bytes=100000-"}},
      {"resumed from a right prefix", object.substr(0, 1000), std::nullopt, {"bytes=1000-"}},
      {"resumed, the server ignores the range",
       object.substr(0, 1000),
       ObjectFault::ignore_ranges(),
       {"bytes=1000-"}},
      {"resumed from a wrong prefix: corrupt, fetched again",
       std::string(1000, 'x'),
       std::nullopt,
       {"bytes=1000-", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::DownloadFixture fixture;
    const std::string name = fixture.add_object(object);
    if (c.on_disk) testing::write_file(fixture.partial(name), *c.on_disk);
    if (c.fault) fixture.service.script_object(name, {*c.fault});
    auto pool = fixture.pool({{name, object.size()}});
    // Starts non-empty to show that old content is replaced, not appended to.
    std::string kept = "left over";
    ASSERT_EQ(fetch_object_with_retries(*pool, fixture.job(name), &kept), Completion::Complete);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two 300,000-byte strings.
    EXPECT_TRUE(kept == object);
    EXPECT_EQ(testing::read_file(fixture.partial(name)), object);
    std::vector<std::optional<std::string>> ranges;
    for (const auto& request : fixture.service.requests()) ranges.push_back(request.header("Range"));
    EXPECT_EQ(ranges, c.ranges);
  }
}

// The single entry in the list shows that the 200 answer itself is used to rewrite the file from
// the first byte; no second request without a range follows.
TEST_F(ObjectDownload, A200ThatIgnoresTheRangeRestartsTheFile) {
  testing::write_file(fixture.partial(name), object.substr(0, 1000));
  fixture.service.script_object(name, {ObjectFault::ignore_ranges()});
  ASSERT_EQ(fetch(), Completion::Complete);
  EXPECT_EQ(partial(), object);
  EXPECT_EQ(ranges_asked(), (std::vector<std::optional<std::string>>{"bytes=1000-"}));
}

TEST_F(ObjectDownload, ARangeAnswerOtherThanTheOneAskedForIsRefused) {
  const std::string head = object.substr(0, 1000);
  // The right answer would be "bytes 1000-299999/300000". The first value starts one byte early,
  // the second names a total one byte too large, and the empty one stands for sending no
  // Content-Range at all.
  const std::string others[] = {"bytes 999-299999/300000", "bytes 1000-299999/300001", ""};
  for (const std::string& content_range : others) {
    SCOPED_TRACE(content_range);
    test::DownloadFixture local;
    const std::string local_name = local.add_object(object);
    testing::write_file(local.partial(local_name), head);
    // The body holds exactly the bytes asked for, so the header alone decides the refusal.
    Reply reply = Reply::with_status(206, object.substr(1000));
    if (!content_range.empty()) reply.header("Content-Range", content_range);
    local.service.server().on(Route::get(local.service.object_path(local_name)), reply);
    auto pool = local.pool({{local_name, object.size()}});
    auto outcome = fetch_object_with_retries(*pool, local.job(local_name));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().is<PatchError::InvalidRange>()) << outcome.error().debug();
    // A wrong range is a final answer: neither a resume nor a back-off retry follows it.
    EXPECT_EQ(local.service.object_requests(local_name), 1u);
    // What was received stays for the next attempt.
    EXPECT_EQ(testing::read_file(local.partial(local_name)), head);
  }
}

TEST_F(ObjectDownload, RetryAfterIsWaitedOnTheInjectedClock) {
  testing::ScopedCapture capture;
  fixture.service.script_object(name, {ObjectFault::unavailable(120s)});
  // Real time is measured here, while the 120 s are recorded by the fixture's clock; the 30 s
  // limit leaves ample room for a slow machine.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(fetch(), Completion::Complete);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);  // nothing really waited 120 s
  EXPECT_GE(total(fixture.clock.sleeps()), 120s);
  EXPECT_EQ(fixture.clock.sleeps().size(), 1u);  // one pause, not a poll
  EXPECT_EQ(fixture.service.object_requests(name), 2u);

  // The checks inside the loop run only for a matching event, so without this flag the test would
  // pass if nothing had been logged.
  bool logged = false;
  for (const auto& event : capture.events()) {
    if (event.message != "retrying object") continue;
    logged = true;
    EXPECT_EQ(event.field("delay_ms"), FieldValue(std::uint64_t{120'000}));
    EXPECT_EQ(event.field("transient_retries"), FieldValue(std::uint64_t{1}));
  }
  EXPECT_TRUE(logged);
}

TEST_F(ObjectDownload, CorruptDataIsRefusedAndFetchedOnceMore) {
  fixture.service.script_object(name, {ObjectFault::corrupt()});
  ASSERT_EQ(fetch(), Completion::Complete);
  EXPECT_EQ(partial(), object);
  EXPECT_EQ(fixture.service.object_requests(name), 2u);

  // Both attempts are corrupt this time: the first is deleted and fetched again, the second ends
  // the download with an Integrity error and leaves no file behind.
  fixture.service.script_object(name, {ObjectFault::corrupt(), ObjectFault::corrupt()});
  // The first half left a complete object here; with it in place the next fetch would finish
  // without a request and never meet the scripted faults.
  fs::remove(fixture.partial(name));
  auto twice = fetch();
  ASSERT_FALSE(twice.has_value());
  EXPECT_TRUE(twice.error().is<PatchError::Integrity>());
  EXPECT_FALSE(fs::exists(fixture.partial(name)));
}

TEST_F(ObjectDownload, FinalAnswersAndFinishedPartialsNeedNoRetry) {
  // A partial file that already holds the object: no request at all.
  testing::write_file(fixture.partial(name), object);
  ASSERT_EQ(fetch(), Completion::Complete);
  EXPECT_EQ(fixture.service.object_requests(name), 0u);

  // A partial file longer than the object is dropped and fetched whole.
  testing::write_file(fixture.partial(name), object + "x");
  ASSERT_EQ(fetch(), Completion::Complete);
  EXPECT_EQ(partial(), object);
  // The list covers the test so far: the finished partial asked for nothing, and the overlong one
  // led to a single request without a range.
  EXPECT_EQ(ranges_asked(), (std::vector<std::optional<std::string>>{std::nullopt}));

  fs::remove(fixture.partial(name));
  fixture.service.script_object(name, {ObjectFault::not_found()});
  auto gone = fetch();
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().is<PatchError::Unavailable>());
  // The count runs on from the step before: one request for the overlong partial and one for the
  // missing object, so the latter was not retried.
  EXPECT_EQ(fixture.service.object_requests(name), 2u);
}

TEST_F(ObjectDownload, BreaksWithProgressUseTheResumesThenTheTransientRetries) {
  testing::ScopedCapture capture;
  // One fault more than max_resumes. Breaks 1 to 32 use the resumes, the 33rd takes the first of
  // the three transient retries, and the 34th request is served whole.
  fixture.service.script_object(name, std::vector<ObjectFault>(33, ObjectFault::cut_after(1000)));
  ASSERT_EQ(fetch(), Completion::Complete);
  EXPECT_EQ(partial(), object);
  EXPECT_EQ(fixture.service.object_requests(name), 34u);
  std::vector<FieldValue> resumes;
  for (const auto& event : capture.events()) {
    if (event.message == "retrying object") resumes.push_back(*event.field("resumes"));
  }
  ASSERT_EQ(resumes.size(), 33u);
  // Events count from zero, so index 31 is the 32nd break, which uses the last resume.
  EXPECT_EQ(resumes[31], FieldValue(std::uint64_t{32}));
  EXPECT_EQ(resumes[32], FieldValue(std::uint64_t{32}));  // the 33rd break: a transient retry
}

// What the first failed attempt leads to: a transfer that broke or fell
// silent after bringing bytes resumes where it stopped; one that brought
// nothing, a server error, and a transfer cut off below the minimum rate
// (however far it got) are failed attempts, retried after a back-off.
TEST(ObjectDownloadRetries, TransfersThatMadeProgressResumeAndFailedAttemptsBackOff) {
  const std::string object = testing::pattern_bytes(300'000);
  // A stall ends on the read limit long before the rate's window closes;
  // a trickle keeps every read short of the limit while the rate cuts it.
  const test::TransferLimits stall_limits{.object_timeout = 500ms, .min_rate_window = 10s};
  const test::TransferLimits trickle_limits{.object_timeout = 10s, .min_rate_window = 1s};
  struct Row {
    const char* name;
    ObjectFault fault;
    test::TransferLimits limits;
    bool resumed;
  };
  // The last column tells which counter the single retry must raise: `resumes` when true,
  // `transient_retries` when false. The fifth row is the special one: bytes did arrive, yet being
  // cut for its rate makes it a failed attempt.
  const Row rows[] = {
      {"cut after progress", ObjectFault::cut_after(100'000), {}, true},
      {"silent after progress", ObjectFault::stall_after(100'000), stall_limits, true},
      {"cut before any byte", ObjectFault::cut_after(0), {}, false},
      {"silent from the start", ObjectFault::stall_after(0), stall_limits, false},
      {"below the minimum rate after progress", ObjectFault::slow(10, 200ms), trickle_limits, false},
      {"server error", ObjectFault::unavailable(0s), {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::ScopedCapture capture;
    test::DownloadFixture fixture(nullptr, row.limits);
    const std::string name = fixture.add_object(object);
    fixture.service.script_object(name, {row.fault});
    auto pool = fixture.pool({{name, object.size()}});
    ASSERT_EQ(fetch_object_with_retries(*pool, fixture.job(name)), Completion::Complete);
    EXPECT_EQ(testing::read_file(fixture.partial(name)), object);

    std::vector<testing::CapturedEvent> retries;
    for (const auto& event : capture.events()) {
      if (event.message == "retrying object") retries.push_back(event);
    }
    // Must be an ASSERT, since the lines below index the first event. One event also means that
    // the second request succeeded.
    ASSERT_EQ(retries.size(), 1u);
    EXPECT_EQ(retries[0].field("resumes"), FieldValue(std::uint64_t{row.resumed ? 1u : 0u}));
    EXPECT_EQ(retries[0].field("transient_retries"), FieldValue(std::uint64_t{row.resumed ? 0u : 1u}));
    EXPECT_EQ(fixture.service.object_requests(name), 2u);
  }
}

// Calls the single pass directly, because the retry loop would delete the corrupt object and fetch
// again, hiding what the pass leaves on disk. An object's name doubles as its SHA-256 argument,
// and the empty progress function means that nobody listens.
TEST_F(ObjectDownload, ABodyLongerThanTheObjectIsRefusedWithoutKeepingTheExtra) {
  const std::stop_token stop;
  const fs::path path = fixture.partial(name);
  const Route route = Route::get(fixture.service.object_path(name));

  // A body longer than the signed size: nothing beyond it is kept.
  fixture.service.server().on(route, Reply::ok(object + "extra"));
  auto overlong =
      download_partial_object(fixture.store(), fixture.job(name).url, object.size(), name, path, stop, {});
  ASSERT_FALSE(overlong.has_value());
  EXPECT_TRUE(overlong.error().is<PatchError::Integrity>());
  // The file must exist, as fs::file_size throws for a missing path, and be empty: not even the
  // first 300,000 bytes of the overlong body are kept.
  EXPECT_EQ(fs::file_size(path), 0u);
}

// The restart after a 416 happens inside one pass, without the retry loop. The first half answers
// 416 and then the object; the second half answers 416 to both requests, and the one without a
// range makes it a final Network error.
TEST_F(ObjectDownload, A416ForAResumedRequestStartsOverOnce) {
  const std::stop_token stop;
  const fs::path path = fixture.partial(name);
  const Route route = Route::get(fixture.service.object_path(name));
  fixture.service.server().on(route, Reply::with_status(416));
  fixture.service.server().on(route, Reply::ok(object));
  testing::write_file(path, object.substr(0, 10));
  ASSERT_EQ(
      download_partial_object(fixture.store(), fixture.job(name).url, object.size(), name, path, stop, {}),
      Completion::Complete);
  EXPECT_EQ(partial(), object);
  EXPECT_EQ(ranges_asked(), (std::vector<std::optional<std::string>>{"bytes=10-", std::nullopt}));

  test::DownloadFixture always;
  const std::string other = always.add_object(object);
  always.service.server().on(Route::get(always.service.object_path(other)), Reply::with_status(416));
  testing::write_file(always.partial(other), object.substr(0, 10));
  auto refused = download_partial_object(always.store(), always.job(other).url, object.size(), other,
                                         always.partial(other), stop, {});
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(refused.error().is<PatchError::Network>());
  EXPECT_EQ(refused.error().get<PatchError::Network>()->error.message(), "release server returned HTTP 416");
  EXPECT_EQ(always.service.object_requests(other), 2u);
}

// A clock on which the run is paused while the first sleep is under way.
class PausingClock final : public platform::Clock {
 public:
  // Keeps a reference, so the stop source must outlive the clock.
  explicit PausingClock(std::stop_source& pause) : pause_(pause) {}
  platform::WallTime wall_now() const override { return inner_.wall_now(); }
  platform::SteadyTime steady_now() const override { return inner_.steady_now(); }
  const testing::FakeClock& inner() const { return inner_; }

 protected:
  // Stop is requested before the inner sleep starts, so the wait finds its token already stopped,
  // with no second thread or timing involved. Asking again on a later sleep changes nothing.
  bool sleep_or_stop(platform::Duration duration, const std::stop_token& stop) override {
    pause_.request_stop();
    return inner_.sleep_for(duration, stop);
  }

 private:
  testing::FakeClock inner_;
  std::stop_source& pause_;
};

TEST(ObjectDownloadPause, APauseDuringARetryWaitEndsTheWaitAndKeepsThePartial) {
  std::stop_source pause;
  PausingClock clock(pause);
  test::DownloadFixture fixture(&clock);
  const std::string object = testing::pattern_bytes(50'000);
  const std::string name = fixture.add_object(object);
  // The second fault is there to be left unused: a download that ignored the pause would send
  // another request and raise the count checked below.
  fixture.service.script_object(name, {ObjectFault::cut_after(20'000), ObjectFault::unavailable(120s)});
  // The pool is built from the stop token of `pause`, the same source the clock stops; this link
  // is what lets the clock's request reach the retry wait.
  auto pool =
      scan_download_cache(fixture.store(), fixture.partials(), pause.get_token(), {{name, object.size()}}, 0);
  ASSERT_TRUE(pool.has_value());
  EXPECT_EQ(fetch_object_with_retries(**pool, fixture.job(name)), Completion::NotComplete);
  // The pause came during the first wait (the resume's): nothing was slept
  // out, nothing more was asked for.
  EXPECT_TRUE(clock.inner().sleeps().empty());
  EXPECT_EQ(fixture.service.object_requests(name), 1u);
  EXPECT_EQ(testing::read_file(fixture.partial(name)), object.substr(0, 20'000));
}

TEST(FreeSpace, DemandsAHeadroomOfFivePercentAndAtLeast512MiB) {
  testing::TempDir dir;
  // 2^60 bytes is more than a disk offers, so the refusal is certain. Five percent of it is far
  // above the 512 MiB floor, which gives way once a request passes 10 GiB.
  const std::uint64_t huge = std::uint64_t{1} << 60;
  auto refused = check_free_space(dir.path(), huge);
  ASSERT_FALSE(refused.has_value());
  const auto* space = refused.error().get<PatchError::InsufficientSpace>();
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->required, huge + huge / 20);

  // Five percent of nothing is nothing, so the floor alone is demanded. Whether the machine has
  // that much free is unknown, so both outcomes are accepted and the figure is checked only on a
  // refusal.
  auto small = check_free_space(dir.path(), 0);
  if (!small) {
    // Only a nearly full disk refuses nothing at all; then the headroom shows.
    ASSERT_TRUE(small.error().is<PatchError::InsufficientSpace>());
    EXPECT_EQ(small.error().get<PatchError::InsufficientSpace>()->required, min_free_space_headroom_bytes);
  }
  auto missing = check_free_space(dir / "missing", 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().get<PatchError::Filesystem>()->operation, "check free disk space");
}

TEST(RetryAfter, ReadsSecondsAndDatesAndIgnoresTheRest) {
  // 2026-01-01T00:00:00Z, a Thursday.
  const platform::WallTime now{std::chrono::seconds(1767225600)};
  struct Row {
    const char* value;
    std::optional<std::chrono::seconds> wait;
  };
  // Zone offsets are applied before comparing: 01:02 at +0100 and 19:02 EST the evening before are
  // both 00:02 UTC, 120 s after `now`. Blanks around a number are ignored, and the seconds of a
  // date may be left out. "0" is a valid wait of zero, whereas a date equal to `now` gives
  // nothing.
  const Row rows[] = {
      {"120", 120s},
      {"+5", 5s},
      {" 7 ", 7s},
      {"0", 0s},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"soon", std::nullopt},
      {"Thu, 01 Jan 2026 00:02:00 GMT", 120s},
      {"1 Jan 2026 00:02:00 +0000", 120s},
      {"Thu, 01 Jan 2026 01:02:00 +0100", 120s},
      {"Wed, 31 Dec 2025 19:02 EST", 120s},
      {"Fri, 01 Jan 2026 00:02:00 GMT", std::nullopt},  // wrong day of the week
      {"Thu, 01 Jan 2026 00:00:00 GMT", std::nullopt},  // not in the future
      {"Wed, 31 Dec 2025 23:00:00 GMT", std::nullopt},
      {"Thu, 32 Jan 2026 00:02:00 GMT", std::nullopt},
      {"Thu, 01 Jan 2026 24:02:00 GMT", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(parse_retry_after(row.value, now), row.wait);
  }
}

}  // namespace
}  // namespace tavrin::core::patch
