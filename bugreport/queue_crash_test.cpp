// A report killed dead (SIGKILL) at chosen steps of its life, in a process of
// its own: whatever the step, the next start finds either no report or a
// whole record, delivers the report exactly once, never tells the player
// that a delivered report was not sent, and leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bugreport/report_fixture_test.h"
#include "bugreport/upload_worker.h"
#include "testing/child_process.h"
#include "testing/kill_point_names.h"
#include "testing/report_saver/report_saver_path.h"
#include "testing/report_saver/report_saver_report.h"

namespace tavrin::bugreport::test {
namespace {

namespace fs = std::filesystem;
using testing::ReportRequest;

constexpr int killed_exit = 128 + 9;

struct KillPoint {
  const char* step;               // "<checkpoint>#<n>"
  bool queued;                    // the report was in the queue when the process died
  std::size_t finalize_requests;  // in both runs
  std::size_t notices;            // Delivered, in the second run
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.step; }

// The saver submits a report with two screenshots and a log: record saves 1
// (Submit) and 2 (created), then one per upload (3 to 5) and one before the
// finalize (6); then the finalize, the move to the tombstone and the deletion.
// A finalize sent twice is refused the second time, as the service does.
const KillPoint kill_points[] = {
    {"report.files_written#1", false, 0, 0}, {"report.record_written#1", false, 0, 0},
    {"report.record_saved#1", true, 1, 1},   {"report.record_written#2", true, 1, 1},
    {"report.record_saved#2", true, 1, 1},   {"report.record_written#4", true, 1, 1},
    {"report.record_saved#5", true, 1, 1},   {"report.record_saved#6", true, 1, 1},
    {"report.finalized#1", true, 2, 0},      {"report.tombstoned#1", false, 1, 0},
};

class QueueCrashTest : public ::testing::TestWithParam<KillPoint>, public ReportFixture {};

TEST_P(QueueCrashTest, TheNextStartDeliversTheReportExactlyOnce) {
  auto child = testing::ChildProcess::spawn(
      testing::report_saver_path(), {queue().string(), service.base_url(), service.ca_file().string(),
                                     std::string(account), std::string(account_token), GetParam().step});
  ASSERT_TRUE(child.has_value());
  const std::optional<std::string> said = child->read_line();
  ASSERT_EQ(child->wait(), killed_exit) << "not killed at " << GetParam().step << ": " << said.value_or("");

  const fs::path folder = this->folder(testing::report_saver_name);
  EXPECT_EQ(fs::is_regular_file(folder / "record.json"), GetParam().queued);
  if (GetParam().queued) {
    ASSERT_TRUE(read_report_record(folder).has_value());
  }

  // The next start: a new worker over the same queue, on the real clock as the saver's was.
  const std::atomic<bool> enabled{true};
  std::atomic<bool> cancel{false};
  std::vector<ReportOutcome> outcomes;
  UploaderSettings restarted = settings();
  restarted.clock = &platform::real_clock();
  auto worker =
      UploadWorker::create(restarted, {enabled, cancel, [&](ReportOutcome o) { outcomes.push_back(o); }, {}});
  ASSERT_TRUE(worker.has_value());
  worker->run_queue_pass();
  worker->run_queue_pass();

  std::size_t finalized = 0;
  for (const testing::ServiceReport& report : service.reports()) {
    if (!report.finalized) continue;
    ++finalized;
    const NewReport sent = testing::report_saver_report(std::string(account));
    EXPECT_EQ(report.files.at("screenshot-0"), sent.screenshots[0]);
    EXPECT_EQ(report.files.at("screenshot-1"), sent.screenshots[1]);
    EXPECT_EQ(report.files.at("log"), *sent.log);
  }
  EXPECT_EQ(finalized, GetParam().finalize_requests > 0 ? 1u : 0u);
  EXPECT_EQ(count(ReportRequest::Finalize), GetParam().finalize_requests);
  EXPECT_EQ(outcomes.size(), GetParam().notices);
  for (const ReportOutcome& outcome : outcomes) {
    EXPECT_TRUE(std::holds_alternative<ReportOutcome::Delivered>(outcome.value));
  }
  EXPECT_TRUE(testing::names_in(queue()).empty());
}

INSTANTIATE_TEST_SUITE_P(KillPoints, QueueCrashTest, ::testing::ValuesIn(kill_points),
                         [](const ::testing::TestParamInfo<KillPoint>& info) {
                           return tavrin::testing::kill_point_case_name(info.param.step);
                         });

}  // namespace
}  // namespace tavrin::bugreport::test
