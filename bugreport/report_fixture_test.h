// What the uploader's tests share: a fake report service that accepts the
// token of account "acct-1", a queue folder in a fresh temporary folder, a
// virtual wall clock, and reports to submit.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bugreport/records.h"
#include "bugreport/uploader.h"
#include "testing/fake_clock.h"
#include "testing/fake_report_service.h"
#include "testing/temp_dir.h"

namespace tavrin::bugreport::test {

inline constexpr std::string_view account = "acct-1";
inline constexpr std::string_view account_token = "tok-1";

struct ReportFixture {
  ReportFixture();

  std::filesystem::path queue() const { return dir / "bug-reports"; }
  std::filesystem::path folder(std::string_view name) const { return queue() / name; }
  // The settings a worker or uploader needs to reach the service; the token
  // provider hands out `token`.
  UploaderSettings settings();
  std::optional<Record> record(std::string_view name) const;
  std::size_t count(testing::ReportRequest kind) const { return service.requests(kind).size(); }
  std::uint64_t now() const { return platform::unix_seconds(clock.wall_now()); }

  testing::FakeReportService service;
  testing::FakeClock clock;
  testing::TempDir dir;
  // Read on the uploader's thread.
  std::shared_ptr<std::optional<ReportToken>> token = std::make_shared<std::optional<ReportToken>>(
      ReportToken{std::string(account), std::string(account_token)});
};

// A report with `screenshots` screenshots of 1,000 + i bytes each and, when
// asked for, a log; its body is a real payload naming those sizes.
NewReport sample_report(std::string name, std::size_t screenshots = 1, bool with_log = true);

}  // namespace tavrin::bugreport::test
