// The uploader's rules on a virtual clock: the worker is driven directly, one
// command or pass at a time, against the fake report service.
#include "bugreport/upload_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bugreport/report_fixture_test.h"
#include "core/json/record.h"
#include "testing/capture_sink.h"

namespace tavrin::bugreport {

// How a failed expectation shows an outcome (found by argument-dependent lookup).
void PrintTo(const ReportOutcome& outcome, std::ostream* out) {
  // std::visit compiles only if each alternative of ReportOutcome has a handler here, so a new
  // outcome must get its own printer before the tests build again.
  std::visit(
      platform::Overloaded{
          [&](const ReportOutcome::Accepted& o) {
            *out << "Accepted{" << o.name << ", " << o.display_id << ", " << o.remaining_today << "}";
          },
          [&](const ReportOutcome::Queued& o) { *out << "Queued{" << o.name << "}"; },
          [&](const ReportOutcome::Failed& o) { *out << "Failed{" << o.name << ", " << o.message << "}"; },
          [&](const ReportOutcome::Limits& o) {
            *out << "Limits{" << o.remaining_today << ", " << o.retry_after_s << "}";
          },
          [&](const ReportOutcome::Delivered& o) { *out << "Delivered{" << o.display_id << "}"; },
          [&](const ReportOutcome::NotSent& o) {
            *out << "NotSent{" << o.display_id << ", " << o.reason << "}";
          },
      },
      outcome.value);
}

}  // namespace tavrin::bugreport

namespace tavrin::bugreport::test {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace std::chrono_literals;
using testing::FakeReportService;
using testing::Reply;
using testing::ReportRequest;
using Outcomes = std::vector<ReportOutcome>;

// Outcomes are compared with these sentences character by character, so a change to the worker's
// wording has to be made here too. The first two are expected in Failed answers to a Submit, the
// last two in NotSent announcements.
constexpr std::string_view switched_off = "Bug reports are switched off right now.";
constexpr std::string_view sign_in_again = "Sign in again to send reports.";
constexpr std::string_view given_up = "It could not be delivered. Please report it again later.";
constexpr std::string_view too_old = "It stayed in the queue too long. Please report it again.";

ReportOutcome accepted(std::string name, std::string id, std::uint32_t left) {
  return {ReportOutcome::Accepted{std::move(name), std::move(id), left}};
}
ReportOutcome queued(std::string name) { return {ReportOutcome::Queued{std::move(name)}}; }
ReportOutcome failed(std::string name, std::string_view message) {
  return {ReportOutcome::Failed{std::move(name), std::string(message)}};
}
ReportOutcome delivered(std::string id) { return {ReportOutcome::Delivered{std::move(id)}}; }
ReportOutcome not_sent(std::string id, std::string_view reason) {
  return {ReportOutcome::NotSent{std::move(id), std::string(reason)}};
}

// The members are public because the tables of cases hold lambdas that change the fixture through
// an UploadWorkerTest reference. A test class made by TEST_F derives from this one, and C++ would
// not let it reach protected members through a reference to the base.
class UploadWorkerTest : public ::testing::Test, public ReportFixture {
 public:
  // ASSERT macros return from the function they stand in, which a constructor does not allow, so
  // the checked set-up lives in restart(). If it fails there, worker stays empty.
  UploadWorkerTest() { restart(); }

  // A new worker over the same queue, as after a launcher restart.
  void restart(UploaderSettings with = {}) {
    // An empty service_base means that no settings were passed. A test that needs its own must
    // start from settings() and change a field, or the whole argument is replaced here.
    if (with.service_base.empty()) with = settings();
    // The old worker goes before the new one is built, so two never work on the same queue. What
    // it kept only in memory goes with it: the new worker knows just what the folders say.
    worker.reset();
    // The worker gets references to the fixture's two flags, so a test can flip them between or
    // during calls. The empty last member is a stop token without a source, which never asks for a
    // stop.
    auto made = UploadWorker::create(
        with,
        {enabled, cancel, [this](ReportOutcome outcome) { outcomes.push_back(std::move(outcome)); }, {}});
    ASSERT_TRUE(made.has_value());
    worker.emplace(std::move(*made));
  }

  // handle() does the whole command before it returns, so the first answer is already in outcomes
  // and take() needs no waiting.
  void submit(NewReport report) { worker->handle({UploaderCommand::Submit{std::move(report)}}); }
  void pass() { worker->run_queue_pass(); }
  // Empties the list as it reads it, so each comparison covers just the outcomes since the last
  // take(). An outcome that nobody expected shows up in the next comparison.
  Outcomes take() { return std::exchange(outcomes, {}); }

  // Moves the clock to the report's next attempt and runs a pass.
  void pass_when_due(std::string_view name) {
    // The due time is read from record.json, so this helper is right only while saving works. With
    // a record kept in memory alone the file would give an old time.
    const auto r = record(name);
    ASSERT_TRUE(r.has_value()) << name;
    // The times are unsigned: without the test, a report already due would give a huge difference
    // instead of a negative one.
    if (r->next_attempt > now()) clock.advance(std::chrono::seconds(r->next_attempt - now()));
    pass();
  }

  // Submitted and created, with its first upload answered `status`.
  void queue_created_report(std::string name, int upload_status = 503) {
    // The reply waits in the fake until the first request of its kind. Submit only creates the
    // report, so the refusal meets the upload of the pass below.
    service.queue_reply(ReportRequest::Upload, Reply::with_status(upload_status));
    submit(sample_report(name));
    const Outcomes answer = take();
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ReportOutcome::Accepted>(answer[0].value));
    pass();
    // A failed upload is not announced. With the default 503 the report is left created, with one
    // counted attempt and the next one due in 10 s.
    ASSERT_TRUE(take().empty());
  }

  // The flags and the outcome list stand before worker, so they are destroyed after it: the worker
  // refers to them for as long as it lives.
  std::atomic<bool> enabled{true};
  std::atomic<bool> cancel{false};
  Outcomes outcomes;
  std::optional<UploadWorker> worker;
};

TEST_F(UploadWorkerTest, SubmitSavesCreatesAndTheNextPassUploadsAndFinalizes) {
  // Two screenshots and a log make three uploads, and with record.json four files in the folder.
  const NewReport report = sample_report("r1", 2, true);
  submit(report);

  EXPECT_EQ(take(), Outcomes{accepted("r1", "BR-0001", 49)});
  EXPECT_THAT(testing::names_in(folder("r1")),
              ::testing::ElementsAre("log.txt", "record.json", "screenshot-0.jpg", "screenshot-1.jpg"));
  EXPECT_EQ(testing::read_file(folder("r1") / "screenshot-1.jpg"), report.screenshots[1]);
  const auto saved = record("r1");
  ASSERT_TRUE(saved.has_value());
  // saved_at is what the three-day limit is measured from, and subject ties the report to the
  // account it was written under, so that later attempts use no other account's token.
  EXPECT_EQ(saved->saved_at, now());
  EXPECT_EQ(saved->subject, account);
  ASSERT_TRUE(saved->created.has_value());
  EXPECT_EQ(saved->created->report_id, "r-1");
  EXPECT_EQ(saved->created->uploads.size(), 3u);

  const auto creates = service.requests(ReportRequest::Create);
  ASSERT_EQ(creates.size(), 1u);
  // The create request carries the report's body alone. The screenshots and the log travel only
  // through the uploads of the next pass.
  EXPECT_EQ(creates[0].body, json::to_json(report.body));
  EXPECT_EQ(creates[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(creates[0].header("Content-Type"), "application/json");

  pass();
  EXPECT_EQ(take(), Outcomes{delivered("BR-0001")});
  EXPECT_FALSE(fs::exists(folder("r1")));
  // Looks at what the service holds, since an empty queue alone would not prove that the files
  // arrived whole and under the right slots.
  const auto held = service.report("r-1");
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(held->finalized);
  EXPECT_EQ(held->files.at("screenshot-0"), report.screenshots[0]);
  EXPECT_EQ(held->files.at("screenshot-1"), report.screenshots[1]);
  EXPECT_EQ(held->files.at("log"), *report.log);
  // The access token is meant for the report service only, so no upload may carry it, while create
  // and finalize both must.
  for (const auto& upload : service.requests(ReportRequest::Upload)) {
    EXPECT_EQ(upload.header("Authorization"), std::nullopt);
    EXPECT_EQ(upload.header("x-upload-slot").has_value(), true);
    EXPECT_EQ(upload.header("Content-Length"), std::to_string(upload.body.size()));
  }
  const auto finals = service.requests(ReportRequest::Finalize);
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].path, "/v1/reports/r-1/finalize");
  EXPECT_EQ(finals[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(finals[0].body, "");

  // Nothing is left to do.
  pass();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(count(ReportRequest::Create), 1u);
}

TEST_F(UploadWorkerTest, TheFirstAnswerToSubmitFollowsTheCreateAnswer) {
  // The cases form three groups. Without a token of the account or with reports switched off,
  // nothing is sent and the folder goes. An answer that refuses the report for good also fails it
  // and removes the folder. A transient or unusable answer keeps it queued. The status 401 counts
  // before the code beside it, so feature_disabled under 401 still queues, while under 403 it
  // fails. A wait of 75 s is worded as 1 min 15 s.
  const struct {
    const char* why;
    std::optional<Reply> create_reply;
    std::function<void(UploadWorkerTest&)> arrange;
    ReportOutcome expected;
    bool request_sent;
    bool kept;  // the report stays queued
  } rows[] = {
      {"switched off", std::nullopt, [](UploadWorkerTest& t) { t.enabled = false; },
       failed("r", switched_off), false, false},
      {"no token", std::nullopt, [](UploadWorkerTest& t) { *t.token = std::nullopt; },
       failed("r", sign_in_again), false, false},
      {"blank token", std::nullopt,
       [](UploadWorkerTest& t) {
         *t.token = ReportToken{"acct-1", " \n"};
       },
       failed("r", sign_in_again), false, false},
      {"another account's token", std::nullopt,
       [](UploadWorkerTest& t) {
         *t.token = ReportToken{"acct-2", std::string(account_token)};
       },
       failed("r", sign_in_again), false, false},
      {"text_empty",
       FakeReportService::refusal(400, "text_empty"),
       {},
       failed("r", "Describe what went wrong first."),
       true,
       false},
      {"rate_limited_minute",
       FakeReportService::refusal(429, "rate_limited_minute", 75),
       {},
       failed("r", "Please wait 1 min 15 s before sending another report."),
       true,
       false},
      {"refused without a code",
       Reply::with_status(422, "<html>no</html>"),
       {},
       failed("r", "The server did not accept the report."),
       true,
       false},
      {"feature_disabled code",
       FakeReportService::refusal(403, "feature_disabled"),
       {},
       failed("r", switched_off),
       true,
       false},
      {"503", FakeReportService::refusal(503, "busy"), {}, queued("r"), true, true},
      {"401 before its code",
       FakeReportService::refusal(401, "feature_disabled"),
       {},
       queued("r"),
       true,
       true},
      {"report_not_found", FakeReportService::refusal(404, "report_not_found"), {}, queued("r"), true, true},
      {"answer that does not parse", Reply::ok(R"({"report_id":"x"})"), {}, queued("r"), true, true},
      {"answer cut short",
       Reply::ok(R"({"report_id":"x","display_id":"y","uploads":[],"remaining_today":1})").cut_after(10),
       {},
       queued("r"),
       true,
       true},
      {"report id that is no path segment",
       Reply::ok(R"({"report_id":"..","display_id":"y","uploads":[],"remaining_today":1})"),
       {},
       queued("r"),
       true,
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    // The cases share one fixture and the name "r", and an earlier case may have switched reports
    // off or changed the token. Flag, token and queue are therefore reset each time, as a Submit
    // into an existing folder would fail for that reason alone.
    enabled = true;
    *token = ReportToken{std::string(account), std::string(account_token)};
    fs::remove_all(queue());
    // The fake counts requests over the whole test, so each case compares with the count from
    // before its own Submit.
    const std::size_t creates_before = count(ReportRequest::Create);
    if (row.create_reply) service.queue_reply(ReportRequest::Create, *row.create_reply);
    if (row.arrange) row.arrange(*this);

    submit(sample_report("r"));
    EXPECT_EQ(take(), Outcomes{row.expected});
    EXPECT_EQ(count(ReportRequest::Create) - creates_before, row.request_sent ? 1u : 0u);
    EXPECT_EQ(fs::exists(folder("r")), row.kept);
    // The create tried at Submit is already the first counted attempt, hence the 10 s wait.
    // Answers that held a report id but were cut short, incomplete or unusable must leave created
    // empty, or later passes would work with a broken report.
    if (row.kept) {
      const auto r = record("r");
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->attempts, 1u);
      EXPECT_EQ(r->next_attempt, now() + 10);
      EXPECT_FALSE(r->created.has_value());
    }
  }
}

TEST_F(UploadWorkerTest, SubmitWhileTheServiceIsUnreachableQueuesAndLogsTheFailure) {
  std::string closed_base;
  {
    // The server ends with this block, which leaves an address of the right form where it no
    // longer answers.
    testing::HttpsServer gone;
    closed_base = gone.base_url();
  }
  UploaderSettings unreachable = settings();
  unreachable.service_base = closed_base;
  restart(unreachable);
  // Capturing starts after the restart, so the single event expected below can come only from the
  // Submit.
  testing::ScopedCapture capture(core::LevelFilter::Warn, "tavrin_bug_report");

  submit(sample_report("r"));
  EXPECT_EQ(take(), Outcomes{queued("r")});
  const auto r = record("r");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->attempts, 1u);
  EXPECT_EQ(r->next_attempt, now() + 10);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "tavrin_bug_report::uploader");
  EXPECT_EQ(events[0].level, core::Level::Warn);
  // Only the start is compared, because the rest is the transport's own text for the failed
  // connection.
  EXPECT_THAT(events[0].message, ::testing::StartsWith("Bug report request failed: "));
}

TEST_F(UploadWorkerTest, CountedFailuresBackOffAndTheTwelfthGivesTheReportUp) {
  testing::ScopedCapture capture(core::LevelFilter::Warn, "tavrin_bug_report");
  // One refusal for each counted attempt: Submit uses up the first, and the eleven passes that are
  // due use up the others.
  for (int i = 0; i < 12; ++i)
    service.queue_reply(ReportRequest::Create, FakeReportService::refusal(503, "busy"));
  submit(sample_report("r"));
  ASSERT_EQ(take(), Outcomes{queued("r")});

  std::vector<std::uint64_t> waits;
  std::uint64_t last = now();
  // The folder disappears when the report is given up, which ends the loop. Each round proves both
  // edges of the wait: one second before next_attempt a pass sends nothing, and at next_attempt it
  // sends exactly one create.
  while (fs::exists(folder("r"))) {
    // Read again in each round, because the last failure has moved next_attempt.
    const auto r = record("r");
    ASSERT_TRUE(r.has_value());
    // One second early nothing happens.
    clock.advance(std::chrono::seconds(r->next_attempt - now() - 1));
    const std::size_t creates = count(ReportRequest::Create);
    pass();
    ASSERT_EQ(count(ReportRequest::Create), creates);
    clock.advance(1s);
    pass();
    ASSERT_EQ(count(ReportRequest::Create), creates + 1);
    waits.push_back(now() - last);
    last = now();
  }
  // Twelve attempts have eleven waits between them. They double from 10 s to 640 s, and the next
  // step, 1280 s, is cut to 900 s. Together they make 4870 s, far below the three-day limit, so it
  // is the count that ends the report here and not its age.
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{10, 20, 40, 80, 160, 320, 640, 900, 900, 900, 900}));
  // No create ever succeeded, so there is no display id to show and "pending" stands in its place.
  EXPECT_EQ(take(), Outcomes{not_sent("pending", given_up)});
  EXPECT_EQ(capture.events().back().message, "Bug report request answered 503 Service Unavailable busy");
}

TEST_F(UploadWorkerTest, NoTokenOrAnotherAccountWaitsFiveSecondsUncounted) {
  // This refusal is the one counted attempt. The passes below must leave the count at 1 however
  // often they find no usable token.
  service.queue_reply(ReportRequest::Create, FakeReportService::refusal(500, ""));
  submit(sample_report("r"));
  ASSERT_EQ(take(), Outcomes{queued("r")});
  clock.advance(10s);

  for (const std::optional<ReportToken>& who :
       {std::optional<ReportToken>(), std::optional<ReportToken>(ReportToken{"acct-2", "tok-2"})}) {
    *token = who;
    // Each pass sets the next attempt 5 s ahead and the clock then moves by just those 5 s, so
    // each round is a due attempt. Six of them go by over the two cases without adding to the
    // count.
    for (int i = 0; i < 3; ++i) {
      pass();
      const auto r = record("r");
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->attempts, 1u);
      EXPECT_EQ(r->next_attempt, now() + 5);
      clock.advance(5s);
    }
  }
  EXPECT_EQ(count(ReportRequest::Create), 1u);  // the other account's token never carried it

  *token = ReportToken{std::string(account), std::string(account_token)};
  // One due pass with the right token does all the steps: create, uploads and finalize.
  pass();
  EXPECT_EQ(take(), Outcomes{delivered("BR-0001")});
}

TEST_F(UploadWorkerTest, ReportsOlderThanThreeDaysAreGivenUpButNothingHappensWhileSwitchedOff) {
  queue_created_report("old");
  // The refused create leaves "young" queued with nothing created, so it still needs all its steps
  // when its turn comes.
  service.queue_reply(ReportRequest::Create, FakeReportService::refusal(503, ""));
  submit(sample_report("young"));
  ASSERT_EQ(take(), Outcomes{queued("young")});
  const std::uint64_t saved = record("old")->saved_at;

  // Puts the clock at exactly 259,200 s after the save, the last second at which the report is not
  // too old.
  clock.advance(std::chrono::seconds(saved + 259'200 - now()));
  enabled = false;
  clock.advance(1s);  // 259,201 s after "old" was saved
  pass();
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(fs::exists(folder("old")));  // nothing is expired or deleted while switched off

  enabled = true;
  clock.advance(-1s);  // exactly three days is not too old yet
  // "young" is due and goes; "old" uploads with addresses past their age and
  // must be created again.
  pass();
  EXPECT_TRUE(fs::exists(folder("old")));
  // The failed attempt one second earlier set the next one 20 s ahead, yet the report goes now:
  // the age is checked at the start of a pass, before the question of what is due.
  clock.advance(1s);
  pass();
  Outcomes after = take();
  // The id is "pending" although the report had been created, because the expired addresses made
  // the worker drop what it knew of it. Contains is used since the list also holds the delivery of
  // "young" from the pass before.
  EXPECT_THAT(after, ::testing::Contains(not_sent("pending", too_old)));
  EXPECT_FALSE(fs::exists(folder("old")));
}

TEST_F(UploadWorkerTest, UploadAddressesOlderThan3300SecondsMakeTheReportBeCreatedAgain) {
  // The two sides of the limit: at an age of 3300 s the addresses are still used, at 3301 s they
  // are not.
  for (const std::uint64_t age : {3300u, 3301u}) {
    SCOPED_TRACE(age);
    const std::string name = "r" + std::to_string(age);
    fs::remove_all(queue());
    service.queue_reply(ReportRequest::Upload, Reply::with_status(503));
    submit(sample_report(name));
    const std::string display = std::get<ReportOutcome::Accepted>(take().at(0).value).display_id;
    pass();  // the first upload fails: attempts 1
    const auto r = record(name);
    ASSERT_TRUE(r.has_value() && r->created.has_value());
    // Sets the age of the addresses to exactly the case's value. That is also far past the 10 s
    // back-off, so the report is due and the age alone decides.
    clock.advance(std::chrono::seconds(r->created->received_at + age - now()));
    const std::size_t creates = count(ReportRequest::Create);
    pass();
    if (age == 3300) {
      EXPECT_EQ(take(), Outcomes{delivered(display)});
      continue;
    }
    // Dropping the addresses ends the attempt and counts as a failure. It is the second after the
    // refused upload, hence the 20 s, and the new create comes only when those are over.
    const auto dropped = record(name);
    ASSERT_TRUE(dropped.has_value());
    EXPECT_FALSE(dropped->created.has_value());
    EXPECT_EQ(dropped->attempts, 2u);
    EXPECT_EQ(dropped->next_attempt, now() + 20);
    pass_when_due(name);
    EXPECT_EQ(count(ReportRequest::Create), creates + 1);
    ASSERT_EQ(take().size(), 1u);
    EXPECT_FALSE(fs::exists(folder(name)));
  }
}

TEST_F(UploadWorkerTest, FailedStepsAreRepeatedAsTheirAnswersSay) {
  // The last three columns say what the next attempt costs: whether a new create is needed, how
  // many files go again, and how long to wait before it. The wait of 3600 s is longer than
  // addresses live, and still only finalize is repeated, because the age matters only while an
  // upload is open.
  const struct {
    const char* why;
    ReportRequest kind;
    Reply reply;
    std::vector<std::string> logged;
    bool created_again;
    std::size_t uploads_again;  // on the next attempt
    std::chrono::seconds wait{10};
  } rows[] = {
      // All uploads done, finalize failed: only finalize, whatever the age of the addresses.
      {"finalize 503",
       ReportRequest::Finalize,
       FakeReportService::refusal(503, ""),
       {"Bug report request answered 503 Service Unavailable "},
       false,
       0,
       3600s},
      {"finalize upload_missing",
       ReportRequest::Finalize,
       FakeReportService::refusal(409, "upload_missing"),
       {"Bug report request answered 409 Conflict upload_missing"},
       false,
       2},
      {"finalize report_not_found",
       ReportRequest::Finalize,
       FakeReportService::refusal(404, "report_not_found"),
       {"Bug report request answered 404 Not Found report_not_found"},
       true,
       2},
      {"upload 403", ReportRequest::Upload, Reply::with_status(403), {}, true, 2},
      {"upload 400", ReportRequest::Upload, Reply::with_status(400), {}, true, 2},
      {"upload 500",
       ReportRequest::Upload,
       Reply::with_status(500),
       {"Bug report upload of screenshot-0 answered 500 Internal Server Error"},
       false,
       2},
      {"upload 404",
       ReportRequest::Upload,
       Reply::with_status(404),
       {"Bug report upload of screenshot-0 answered 404 Not Found"},
       false,
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    fs::remove_all(queue());
    // Replies are queued by kind, so the create of the Submit below succeeds and the reply meets
    // the first upload or the finalize.
    service.queue_reply(row.kind, row.reply);
    submit(sample_report("r", 1, true));  // two uploads: screenshot-0 and log
    ASSERT_EQ(take().size(), 1u);
    std::vector<std::string> logged;
    {
      testing::ScopedCapture capture(core::LevelFilter::Warn, "tavrin_bug_report");
      pass();
      for (const auto& event : capture.events()) logged.push_back(event.message);
    }
    // The whole list is compared, so a missing or extra warning fails too. Uploads answered 400 or
    // 403 are expected to log nothing.
    EXPECT_EQ(logged, row.logged);
    EXPECT_TRUE(take().empty());
    const auto r = record("r");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->attempts, 1u);
    EXPECT_EQ(r->next_attempt, now() + 10);
    // Only the answers that make the created report unusable clear created. For the others the id
    // is kept and the same report goes on.
    EXPECT_EQ(r->created.has_value(), !row.created_again);

    clock.advance(row.wait);
    const std::size_t creates = count(ReportRequest::Create);
    const std::size_t uploads = count(ReportRequest::Upload);
    pass();
    const Outcomes after = take();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ReportOutcome::Delivered>(after[0].value));
    EXPECT_EQ(count(ReportRequest::Create) - creates, row.created_again ? 1u : 0u);
    // No file goes again when every upload was recorded as done. Both go after upload_missing,
    // which clears those marks, after a new create, which brings new addresses, and after a
    // failure of the first upload, which ended the attempt before the second.
    EXPECT_EQ(count(ReportRequest::Upload) - uploads, row.uploads_again);
  }
}

TEST_F(UploadWorkerTest, UploadsSendTheirHeadersSafelyAndCheckTheStatedSize) {
  // One screenshot of 1,000 bytes; the answer's headers for it are replaced.
  const struct {
    // The expected refusals are final: the report is removed and announced with the id it got from
    // the service. A stated size of 0001000 or +1000 reads as 1000 and matches the file, 1001 does
    // not, and "1000 " with its space is no number and is passed over. A slot has to name one of
    // the report's own attachments, so record.json is refused although it lies in the folder.
    const char* why;
    json::Members headers;
    std::string slot = "screenshot-0";
    std::optional<std::string_view> refused;  // else delivered
  } rows[] = {
      {"zeros before the size", {{"content-length", json::Value("0001000")}}},
      {"a plus before the size", {{"content-length", json::Value("+1000")}}},
      {"not a number is not checked", {{"content-length", json::Value("1000 ")}}},
      {"size differs",
       {{"content-length", json::Value("1001")}},
       "screenshot-0",
       "A file of the report changed"},
      {"slot out of the folder", {}, "../screenshot-0", "A file of the report went missing"},
      {"slot of no file", {}, "screenshot-7", "A file of the report went missing"},
      {"unknown slot", {}, "record.json", "A file of the report went missing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    fs::remove_all(queue());
    // The lambda refers to the current case, so it is set anew in each round before the Submit
    // whose answer it edits.
    service.set_create_answer([&](json::Members& answer) {
      for (auto& member : answer) {
        if (member.key != "uploads") continue;
        // The members are reached by position: 0 is the slot, 1 the address and 2 the headers. A
        // new order in the fake's answer would make these edits hit the wrong member.
        json::Members upload = *(*member.value.array())[0].object();
        upload[0].value = json::Value(row.slot);
        upload[2].value = json::Value(row.headers);
        member.value = json::Value(json::Elements{json::Value(upload)});
      }
    });
    submit(sample_report("r", 1, false));
    const std::string display = std::get<ReportOutcome::Accepted>(take().at(0).value).display_id;
    pass();
    EXPECT_EQ(take(), Outcomes{row.refused ? not_sent(display, *row.refused) : delivered(display)});
    EXPECT_FALSE(fs::exists(folder("r")));
  }

  // Headers the service may not set are dropped; the size is the file's own.
  fs::remove_all(queue());
  service.set_create_answer([](json::Members& answer) {
    for (auto& member : answer) {
      if (member.key != "uploads") continue;
      json::Members upload = *(*member.value.array())[0].object();
      // The stated sizes 5 and 6 do not stop this upload, unlike the lower-case 1001 above, and
      // neither is sent. Spellings differ in case because header names are compared without it.
      // The x-split value would add a header line of its own if it went out as it is, so that
      // header is dropped whole. Only x-amz-meta-kind may pass.
      upload[2].value = json::Value(json::Members{{"Content-Length", json::Value("5")},
                                                  {"CONTENT-length", json::Value("6")},
                                                  {"Host", json::Value("evil.example")},
                                                  {"Authorization", json::Value("Bearer stolen")},
                                                  {"Transfer-Encoding", json::Value("chunked")},
                                                  {"Connection", json::Value("keep-alive")},
                                                  {"Expect", json::Value("100-continue")},
                                                  {"x-split", json::Value("a\r\nInjected: 1")},
                                                  {"bad name", json::Value("1")},
                                                  {"x-amz-meta-kind", json::Value("screenshot")}});
      member.value = json::Value(json::Elements{json::Value(upload)});
    }
  });
  submit(sample_report("r", 1, false));
  ASSERT_EQ(take().size(), 1u);
  pass();
  ASSERT_EQ(take().size(), 1u);
  // The fake still lists the uploads of the cases above, so the one to look at is the last.
  const auto upload = service.requests(ReportRequest::Upload).back();
  EXPECT_EQ(upload.header("Content-Length"), "1000");
  EXPECT_EQ(upload.header_count("Content-Length"), 1u);
  // The expected host is the server's own, with its port, taken from the base address without its
  // scheme.
  EXPECT_EQ(upload.header("Host"), service.server().base_url().substr(std::string_view("https://").size()));
  EXPECT_EQ(upload.header("Authorization"), std::nullopt);
  EXPECT_EQ(upload.header("Transfer-Encoding"), std::nullopt);
  EXPECT_EQ(upload.header("Expect"), std::nullopt);
  EXPECT_EQ(upload.header("x-split"), std::nullopt);
  EXPECT_EQ(upload.header("Injected"), std::nullopt);
  EXPECT_EQ(upload.header("x-amz-meta-kind"), "screenshot");
  EXPECT_EQ(upload.body.size(), 1000u);
}

TEST_F(UploadWorkerTest, UploadsGoOnlyToHttpsAndTheirFailuresNeverLogTheAddress) {
  // This server would answer a plain http request, so its empty list at the end proves that the
  // worker never made one, and not merely that one failed.
  testing::HttpServer plain;
  const std::string plain_url = plain.url("/up?sig=PLAIN-SECRET");
  std::string closed_url;
  {
    testing::HttpsServer gone;
    closed_url = gone.url("/up?sig=GONE-SECRET");
  }
  // Three ways to fail: an address that is not https, one where the server is gone, and one that
  // cannot be parsed. Each carries a marked query, so a leak from any of these error paths into
  // the log is noticed.
  for (const std::string& url : {plain_url, closed_url, std::string("https://[bad/?sig=BAD-SECRET")}) {
    SCOPED_TRACE(url);
    fs::remove_all(queue());
    testing::ScopedCapture capture(core::LevelFilter::Warn, "tavrin_bug_report");
    service.set_create_answer([&](json::Members& answer) {
      for (auto& member : answer) {
        if (member.key != "uploads") continue;
        json::Members upload = *(*member.value.array())[0].object();
        upload[1].value = json::Value(url);
        member.value = json::Value(json::Elements{json::Value(upload)});
      }
    });
    submit(sample_report("r", 1, false));
    ASSERT_EQ(take().size(), 1u);
    pass();
    EXPECT_TRUE(take().empty());
    // A bad address counts as an ordinary failed attempt: the report stays queued and nothing is
    // announced.
    EXPECT_EQ(record("r")->attempts, 1u);
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(events[0].message, ::testing::StartsWith("Bug report upload of screenshot-0 failed: "));
    // Whoever has such an address with its query may be able to use it, and logs get passed
    // around. The warning therefore names the slot, and neither the query nor the path.
    EXPECT_THAT(events[0].message, ::testing::Not(::testing::HasSubstr("SECRET")));
    EXPECT_THAT(events[0].message, ::testing::Not(::testing::HasSubstr("/up")));
  }
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(UploadWorkerTest, AnEmptyUploadListGoesStraightToFinalizeAndTheIdIsOnePathSegment) {
  // The id holds a space, a slash and a question mark. Put into the path as it is, the slash would
  // start a new segment and the question mark a query.
  service.set_create_answer([](json::Members& answer) {
    for (auto& member : answer) {
      if (member.key == "uploads") member.value = json::Value(json::Elements{});
      if (member.key == "report_id") member.value = json::Value("a b/c?d");
    }
  });
  submit(sample_report("r", 0, false));
  ASSERT_EQ(take(), Outcomes{accepted("r", "BR-0001", 49)});
  pass();
  EXPECT_EQ(take(), Outcomes{delivered("BR-0001")});
  EXPECT_EQ(count(ReportRequest::Upload), 0u);
  // The space becomes %20, the slash %2F and the question mark %3F, so the service sees one
  // segment. An id of ".." cannot be saved this way, which is why a create answer with it is
  // treated as unusable.
  EXPECT_EQ(service.requests(ReportRequest::Finalize).at(0).path, "/v1/reports/a%20b%2Fc%3Fd/finalize");
}

TEST_F(UploadWorkerTest, RecordsThatCannotBeParsedAreDeletedSilentlyAndTheNextStartClearsWhatIsNoReport) {
  fs::create_directories(folder("broken"));
  // A body that is no object and a negative attempt count: the file can be read, but it yields no
  // record.
  testing::write_file(folder("broken") / "record.json", R"({"body":1,"attempts":-1})");
  fs::create_directories(folder("no-record"));
  testing::write_file(folder("no-record") / "log.txt", "x");
  fs::create_directories(folder("unreadable") / "record.json");  // not a regular file: not a report
  testing::write_file(queue() / "stray.txt", "x");

  pass();
  EXPECT_TRUE(take().empty());
  // A pass deletes only the folder whose record was read and found broken. The two folders without
  // a record file stay until the next start.
  EXPECT_THAT(testing::names_in(queue()), ::testing::ElementsAre("no-record", "stray.txt", "unreadable"));
  EXPECT_EQ(count(ReportRequest::Create), 0u);

  // Folders without a record are what a save or a deletion cut short left:
  // the next start deletes them, and nothing else.
  restart();
  EXPECT_THAT(testing::names_in(queue()), ::testing::ElementsAre("stray.txt"));

  // An empty or missing queue folder is no error, and the first Submit makes it.
  fs::remove_all(queue());
  pass();
  submit(sample_report("r"));
  EXPECT_EQ(take().size(), 1u);
}

TEST_F(UploadWorkerTest, SubmitThatCannotSaveFailsAndLeavesNoFolder) {
  // A regular file in the middle of the path makes creating the folder fail on any system and for
  // any user, which permissions would not do.
  testing::write_file(dir / "blocker", "a file where the queue folder should be");
  UploaderSettings blocked = settings();
  blocked.queue_folder = dir / "blocker" / "bug-reports";
  restart(blocked);
  submit(sample_report("r"));
  const Outcomes first = take();
  ASSERT_EQ(first.size(), 1u);
  const auto* failure = std::get_if<ReportOutcome::Failed>(&first[0].value);
  ASSERT_NE(failure, nullptr);
  EXPECT_THAT(failure->message, ::testing::StartsWith("Cannot save the report on this computer: "));

  // A name that is not one plain folder name, or the name of a folder that
  // exists, never touches another folder.
  restart();
  fs::create_directories(folder("taken"));
  testing::write_file(folder("taken") / "keep.txt", "other");
  // An existing folder, the parent, a nested path and the empty name: each must be refused before
  // anything is written, or a report could overwrite or remove files that are not its own.
  for (const char* name : {"taken", "..", "a/b", ""}) {
    submit(sample_report(name));
    const Outcomes answer = take();
    ASSERT_EQ(answer.size(), 1u) << name;
    EXPECT_TRUE(std::holds_alternative<ReportOutcome::Failed>(answer[0].value)) << name;
  }
  EXPECT_EQ(testing::read_file(folder("taken") / "keep.txt"), "other");
  // Saving comes before the create request, so a report that could not be saved is never known to
  // the service.
  EXPECT_EQ(count(ReportRequest::Create), 0u);
}

TEST_F(UploadWorkerTest, DiscardWithdrawsEveryQueuedReportAlsoOneTheServiceAccepted) {
  service.queue_reply(ReportRequest::Create, FakeReportService::refusal(503, ""));
  submit(sample_report("waiting"));
  ASSERT_EQ(take(), Outcomes{queued("waiting")});
  queue_created_report("accepted");
  queue_created_report("other");
  fs::create_directories(folder("bare"));
  testing::write_file(folder("bare") / "log.txt", "x");
  testing::write_file(queue() / "x.removed", "a tombstone is no report");

  for (const char* name : {"waiting", "accepted", "bare", "missing", "..", "x.removed"}) {
    // Set by hand, as the window does it to interrupt the work under way. Handling the command
    // must clear the flag even when the name matches no report, or all later passes would end
    // before their first report.
    cancel = true;
    worker->handle({UploaderCommand::Discard{name}});
    EXPECT_FALSE(cancel.load());
  }
  EXPECT_FALSE(fs::exists(folder("waiting")));
  EXPECT_FALSE(fs::exists(folder("accepted")));
  EXPECT_TRUE(fs::exists(folder("bare") / "log.txt"));
  EXPECT_TRUE(fs::exists(queue() / "x.removed"));
  EXPECT_TRUE(take().empty());

  // A set cancel flag ends the pass before the next report.
  cancel = true;
  // Long enough to end the 10 s back-off and short of the 3300 s after which the addresses expire,
  // so only the flag can keep "other" from being sent.
  clock.advance(3000s);
  pass();
  EXPECT_EQ(record("other")->attempts, 1u);
  cancel = false;
  pass();
  // "other" was the second report the service created, as "waiting" was refused. The single
  // finalize shows that the discarded "accepted" was never completed.
  EXPECT_EQ(take(), Outcomes{delivered("BR-0002")});
  EXPECT_EQ(count(ReportRequest::Finalize), 1u);
}

TEST_F(UploadWorkerTest, RefreshLimitsAnswersOnlyWhenTheServiceDoes) {
  // The command has no failure outcome: a request that fails or is not made leaves the list empty,
  // and the caller learns nothing.
  const auto limits = [&] {
    worker->handle({UploaderCommand::RefreshLimits{}});
    return take();
  };
  service.set_remaining_today(12);
  EXPECT_EQ(limits(), (Outcomes{{ReportOutcome::Limits{12, 0}}}));
  service.set_limits_retry_after(90);
  EXPECT_EQ(limits(), (Outcomes{{ReportOutcome::Limits{12, 90}}}));
  const auto limits_requests = service.requests(ReportRequest::Limits);
  EXPECT_EQ(limits_requests.back().header("Authorization"), "Bearer tok-1");

  // Any account's token will do for the quota; without one nothing is asked.
  *token = ReportToken{"acct-2", "  tok-1\n"};
  EXPECT_EQ(limits().size(), 1u);
  *token = std::nullopt;
  EXPECT_TRUE(limits().empty());
  // Two answers with the own account and one with the other; the call without a token sent
  // nothing.
  EXPECT_EQ(count(ReportRequest::Limits), 3u);

  *token = ReportToken{std::string(account), std::string(account_token)};
  // An answer without remaining_today, a refusal, and one that is too long: its leading spaces are
  // valid JSON, so only the size limit can reject it.
  for (Reply reply : {Reply::ok(R"({"retry_after_s":1})"), FakeReportService::refusal(503, ""),
                      Reply::ok(std::string(answer_max_bytes + 1, ' ') + R"({"remaining_today":1})")}) {
    service.queue_reply(ReportRequest::Limits, reply);
    EXPECT_TRUE(limits().empty());
  }
  enabled = false;
  EXPECT_TRUE(limits().empty());
  // The three bad answers were asked for, the call while switched off was not.
  EXPECT_EQ(count(ReportRequest::Limits), 6u);
}

TEST_F(UploadWorkerTest, DiscardCutsTheUploadInProgressShortAndTheInterruptedReportCounts) {
  // The flag is set while the first of two uploads is on its way, as a
  // Discard from the window would be.
  service.set_upload_hook([this](const testing::RecordedRequest&) { cancel = true; });
  testing::ScopedCapture capture(core::LevelFilter::Warn, "tavrin_bug_report");
  submit(sample_report("r", 1, true));
  ASSERT_EQ(take(), Outcomes{accepted("r", "BR-0001", 49)});
  pass();
  service.set_upload_hook({});

  const auto r = record("r");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->attempts, 1u);
  // The first file had reached the service when the flag was seen, so it is recorded as done. The
  // log is the one cut off, and that failure is counted like any other.
  EXPECT_TRUE(r->created->uploads.at(0).done);
  EXPECT_FALSE(r->created->uploads.at(1).done);
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].message,
            "Bug report upload of log failed: connection aborted: the upload was cancelled");

  // The Discard then deletes the report the service half has: it is never
  // finalized.
  worker->handle({UploaderCommand::Discard{"r"}});
  EXPECT_FALSE(cancel.load());
  EXPECT_FALSE(fs::exists(folder("r")));
  // Far past the back-off, so a report still in the queue would be tried in this pass.
  clock.advance(3600s);
  pass();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(count(ReportRequest::Finalize), 0u);
}

TEST_F(UploadWorkerTest, ASetCancelFlagKeepsAReportWithEveryFileUploadedFromBeingFinalized) {
  // The flag is set while the last upload is on its way: the Discard that
  // follows finds the report not finalized.
  service.set_upload_hook([this](const testing::RecordedRequest&) { cancel = true; });
  // A log alone means one upload, so the flag is set after the last file has gone out and before
  // finalize.
  submit(sample_report("r", 0, true));
  ASSERT_EQ(take(), Outcomes{accepted("r", "BR-0001", 49)});
  pass();
  service.set_upload_hook({});
  EXPECT_EQ(count(ReportRequest::Upload), 1u);
  EXPECT_EQ(count(ReportRequest::Finalize), 0u);
  const auto r = record("r");
  ASSERT_TRUE(r.has_value());
  // The finished upload is saved although the pass stops there. As finalizing is still false, the
  // service cannot hold the report as delivered, and the Discard can withdraw it.
  EXPECT_TRUE(r->created->uploads.at(0).done);
  EXPECT_EQ(r->attempts, 0u) << "not a failure of the report";
  EXPECT_FALSE(r->finalizing);

  worker->handle({UploaderCommand::Discard{"r"}});
  pass();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(count(ReportRequest::Finalize), 0u);
  EXPECT_FALSE(fs::exists(folder("r")));
}

TEST_F(UploadWorkerTest, AnUnwritableRecordKeepsItsBackOffAndTheReportIsCreatedOnce) {
  service.queue_reply(ReportRequest::Create, FakeReportService::refusal(503, ""));
  submit(sample_report("r"));
  ASSERT_EQ(take(), Outcomes{queued("r")});
  // A folder where the next record.json is written: every save fails from
  // now on, as on a full disk or with a read-only file.
  fs::create_directories(folder("r") / "record.json.tmp");
  service.queue_reply(ReportRequest::Upload, Reply::with_status(503));

  // Due: created, its save fails (a counted failure, 20 s back-off); then the
  // first upload fails (attempt 3, 40 s).
  pass_when_due("r");
  // Seconds from the Submit: at 10 the report is created and the failed save sets the next attempt
  // to 30; at 30 the upload is refused and the next is set to 70. This loop runs from 10 to 35 and
  // so takes in the upload.
  for (int second = 0; second < 25; ++second) {
    clock.advance(1s);
    pass();
  }
  EXPECT_EQ(count(ReportRequest::Create), 2u) << "the one refused at Submit, then one";
  EXPECT_EQ(count(ReportRequest::Upload), 1u);
  // On to second 69, one short of the attempt due at 70. A worker that went by the file would find
  // the report overdue and try in each of these passes.
  for (int second = 0; second < 34; ++second) {
    clock.advance(1s);
    pass();
  }
  EXPECT_EQ(count(ReportRequest::Upload), 1u) << "the back-off holds";
  EXPECT_TRUE(take().empty());
  // The file still holds no created report, so the delivery that follows can only come from the
  // record in memory.
  const auto on_disk = record("r");
  ASSERT_TRUE(on_disk.has_value());
  EXPECT_EQ(on_disk->attempts, 1u) << "the file still says what Submit saved";

  clock.advance(1s);
  pass();
  EXPECT_EQ(take(), Outcomes{delivered("BR-0001")});
  EXPECT_EQ(count(ReportRequest::Create), 2u);
  EXPECT_EQ(count(ReportRequest::Finalize), 1u);
  EXPECT_FALSE(fs::exists(folder("r")));
}

TEST_F(UploadWorkerTest, AFinishedReportGoesThroughItsTombstoneAndTheNextStartClearsWhatIsLeft) {
  queue_created_report("moved");
  queue_created_report("held");
  // What failed deletions leave: a report renamed to its tombstone whose
  // files stayed, and one that could not be moved, marked by a tombstone file.
  fs::rename(folder("moved"), queue() / "moved.removed");
  // Here the folder keeps its own name and its readable record, and only the file beside it, named
  // after the folder with .removed added, says that the report is finished.
  testing::write_file(queue() / "held.removed", "");
  clock.advance(3600s);
  pass();
  EXPECT_TRUE(take().empty());
  // Both reports would have been due after an hour. Neither is sent, created again or announced,
  // as both had already left the queue.
  EXPECT_EQ(count(ReportRequest::Upload), 2u) << "the two first uploads, refused";
  EXPECT_EQ(count(ReportRequest::Create), 2u);

  restart();
  // The next start deletes the renamed folder, and the marked folder together with its marker.
  EXPECT_TRUE(testing::names_in(queue()).empty());
  pass();
  EXPECT_EQ(count(ReportRequest::Upload), 2u);
  EXPECT_EQ(count(ReportRequest::Finalize), 0u);

  // A tombstone name in the way of a removal: the report goes all the same.
  queue_created_report("r");
  // The name the folder would be renamed to is taken by a file. The Discard must still remove the
  // report, and the tombstone as well.
  testing::write_file(queue() / "r.removed", "");
  worker->handle({UploaderCommand::Discard{"r"}});
  EXPECT_TRUE(testing::names_in(queue()).empty());
}

TEST_F(UploadWorkerTest, AReportWhoseFinalizeMayHaveGoneThroughIsNeverAnnouncedAsNotSent) {
  // The same answer is judged by what came before it. Refused at its first finalize, the report is
  // certainly undelivered and the player is told. After a finalize with an unclear answer it may
  // have been delivered, so it leaves the queue without a word.
  const struct {
    const char* why;
    bool earlier_answer_lost;  // a finalize before this one got no certain answer
    Reply reply;
    bool announced;  // NotSent
    bool kept;
  } rows[] = {
      {"refused again", true, FakeReportService::refusal(409, "report_finalized"), false, false},
      {"no longer known", true, FakeReportService::refusal(404, "report_not_found"), false, false},
      {"files missing after all", true, FakeReportService::refusal(409, "upload_missing"), false, true},
      {"refused at the first finalize", false, FakeReportService::refusal(409, "report_finalized"), true,
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    fs::remove_all(queue());
    submit(sample_report("r", 0, false));  // nothing to upload: straight to finalize
    const std::string display = std::get<ReportOutcome::Accepted>(take().at(0).value).display_id;
    const std::size_t creates = count(ReportRequest::Create);
    // A 503 does not tell whether the finalize took effect, so the saved record keeps finalizing
    // set. The 10 s then make the second finalize due.
    if (row.earlier_answer_lost) {
      service.queue_reply(ReportRequest::Finalize, FakeReportService::refusal(503, ""));
      pass();
      ASSERT_TRUE(record("r")->finalizing);
      clock.advance(10s);
    }
    service.queue_reply(ReportRequest::Finalize, row.reply);
    pass();
    EXPECT_EQ(take(), row.announced ? Outcomes{not_sent(display, "The server did not accept the report.")}
                                    : Outcomes{});
    EXPECT_EQ(fs::exists(folder("r")), row.kept);
    if (row.kept) {
      // By asking for the files again the service shows that it has not finalized the report, so
      // the doubt is over: the mark is cleared and the report stays queued.
      EXPECT_FALSE(record("r")->finalizing);
    }
    // Without the earlier finalize, report_not_found would lead to a new create. Here that could
    // deliver the same report twice.
    EXPECT_EQ(count(ReportRequest::Create), creates) << "never created again";
  }
}

}  // namespace
}  // namespace tavrin::bugreport::test
