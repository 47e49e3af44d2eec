// The uploader thread behind its handle, against the fake report service.
#include "bugreport/uploader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "bugreport/report_fixture_test.h"

namespace tavrin::bugreport::test {
namespace {

using namespace std::chrono_literals;
using testing::FakeReportService;
using testing::Reply;
using testing::ReportRequest;
using Outcomes = std::vector<ReportOutcome>;

// Drains the handle until `count` outcomes came (the launcher's poll does
// the same once a second); gives up after a few seconds.
Outcomes wait_for_outcomes(UploaderHandle& handle, std::size_t count) {
  // One drain can bring more than `count` outcomes, and the extras are returned too, so callers
  // compare the size or the full list and notice an outcome too many.
  Outcomes all;
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (all.size() < count && std::chrono::steady_clock::now() < give_up) {
    for (ReportOutcome& outcome : take_report_outcomes(handle)) all.push_back(std::move(outcome));
    if (all.size() < count) std::this_thread::sleep_for(5ms);
  }
  return all;
}

// Waits until `holds` is true; false when it did not come true within a few seconds.
template <typename Predicate>
bool eventually(Predicate holds) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!holds()) {
    // The deadline is looked at only after `holds` came out false, so the condition is tried at
    // least once, and a slow machine does not fail a condition that is already true.
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class UploaderTest : public ::testing::Test, public ReportFixture {
 protected:
  std::shared_ptr<UploaderHandle> start() {
    auto handle = start_bug_report_uploader(settings());
    // EXPECT, because a failing ASSERT returns without a value and this function has to return the
    // handle.
    EXPECT_NE(handle, nullptr);
    return handle;
  }
};

TEST_F(UploaderTest, ASubmittedReportIsAcceptedThenDelivered) {
  auto handle = start();
  handle->set_enabled(true);
  submit_report(*handle, sample_report("r1", 2, true));

  const Outcomes outcomes = wait_for_outcomes(*handle, 2);
  ASSERT_EQ(outcomes.size(), 2u);
  // Accepted pairs the local id "r1" with the display id, while Delivered names the display id
  // alone. Whoever matches the two needs Accepted first, so the positions are checked.
  EXPECT_EQ(outcomes[0], (ReportOutcome{ReportOutcome::Accepted{"r1", "BR-0001", 49}}));
  EXPECT_EQ(outcomes[1], (ReportOutcome{ReportOutcome::Delivered{"BR-0001"}}));
  // The service knows the report as "r-1"; "r1" is the local id that names its folder, which must
  // be gone after delivery.
  EXPECT_TRUE(service.report("r-1")->finalized);
  EXPECT_FALSE(std::filesystem::exists(folder("r1")));
  EXPECT_TRUE(take_report_outcomes(*handle).empty());
}

TEST_F(UploaderTest, RefusalsAndLimitsComeBackInTheOrderTheyWereSent) {
  auto handle = start();
  submit_report(*handle, sample_report("off"));  // reports start switched off
  // Waiting for this refusal before set_enabled(true) proves that the report was handled while the
  // switch was still off.
  ASSERT_EQ(wait_for_outcomes(*handle, 1),
            (Outcomes{{ReportOutcome::Failed{"off", "Bug reports are switched off right now."}}}));
  EXPECT_EQ(count(ReportRequest::Create), 0u);

  handle->set_enabled(true);
  EXPECT_TRUE(handle->enabled());
  // The wait of 7200 seconds turns up in the expected message as 2 h 0 min (7200 / 3600 = 2,
  // nothing left over).
  service.queue_reply(ReportRequest::Create, FakeReportService::refusal(429, "rate_limited_daily", 7200));
  service.set_remaining_today(0);
  submit_report(*handle, sample_report("daily"));
  refresh_report_limits(*handle);
  // Nothing is awaited between the submit and the limits request, so the list compared below shows
  // both results and their order.
  const Outcomes outcomes = wait_for_outcomes(*handle, 2);
  EXPECT_EQ(outcomes,
            (Outcomes{{ReportOutcome::Failed{
                          "daily", "You have sent all of today's reports. You can send more in 2 h 0 min."}},
                      {ReportOutcome::Limits{0, 0}}}));
  // last_limits() still answers after the Limits outcome has been taken from the handle.
  EXPECT_EQ(handle->last_limits(), (ReportOutcome::Limits{0, 0}));
  EXPECT_FALSE(std::filesystem::exists(folder("daily")));
}

TEST_F(UploaderTest, DroppingTheHandleCutsARequestShortAndTheReportWaitsForTheNextStart) {
  service.queue_reply(ReportRequest::Create,
                      Reply::ok(R"({"report_id":"r-9","display_id":"BR-9","uploads":[],"remaining_today":3})")
                          .stall_after(5));
  auto handle = start();
  handle->set_enabled(true);
  submit_report(*handle, sample_report("r"));
  // The handle may be dropped only once the reply hangs. Dropped earlier, it might have no request
  // to cut short, and the time measured below would prove nothing.
  ASSERT_TRUE(service.server().wait_for_stalls(1));

  const auto before = std::chrono::steady_clock::now();
  handle.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);  // far below the request's 15 s
  const auto saved = record("r");
  ASSERT_TRUE(saved.has_value());
  // A request cut short by shutdown is not counted as an attempt, and the half-received reply
  // leaves no created record.
  EXPECT_EQ(saved->attempts, 0u);
  EXPECT_FALSE(saved->created.has_value());

  // The next start takes it up where it was.
  auto again = start();
  again->set_enabled(true);
  // BR-0001 instead of BR-9 shows that the report was created anew. No Accepted comes before it,
  // as the report was submitted through the earlier handle.
  EXPECT_EQ(wait_for_outcomes(*again, 1), Outcomes{{ReportOutcome::Delivered{"BR-0001"}}});
  EXPECT_TRUE(eventually([&] { return again->pending_reports() == 0; }));
}

// A 503 leads to Queued, not Failed: the report stays on disk and pending, which is the state a
// discard has to undo.
TEST_F(UploaderTest, DiscardWithdrawsAReportWhoseFirstAnswerHasNotCome) {
  service.queue_reply(ReportRequest::Create, FakeReportService::refusal(503, "busy"));
  auto handle = start();
  handle->set_enabled(true);
  submit_report(*handle, sample_report("r"));
  ASSERT_EQ(wait_for_outcomes(*handle, 1), Outcomes{{ReportOutcome::Queued{"r"}}});
  EXPECT_TRUE(eventually([&] { return handle->pending_reports() == 1; }));

  discard_report(*handle, "r");
  // Discarding gives no outcome to wait for, so the vanished folder is the sign that it was
  // handled. Only then does the empty drain below mean anything.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(folder("r")); }));
  EXPECT_TRUE(take_report_outcomes(*handle).empty());
}

}  // namespace
}  // namespace tavrin::bugreport::test
