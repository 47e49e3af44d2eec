/*
 * Prepares what the uploader's tests start from: the proxy exemption is registered while globals
 * are initialized, the constructor makes the fake service accept the fixture's token, and
 * settings() ties that service, the virtual clock, the queue folder and the token together.
 */
#include "bugreport/report_fixture_test.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "bugreport/payload.h"

namespace tavrin::bugreport::test {
namespace {

// Loopback requests must reach the test servers even on a machine whose
// environment names a proxy; the client reads proxies from the environment.
const auto* const no_proxy_for_loopback = ::testing::AddGlobalTestEnvironment([] {
  struct NoProxy : ::testing::Environment {
    void SetUp() override { setenv("NO_PROXY", "127.0.0.1,localhost", 1); }
  };
  // GoogleTest takes ownership of a registered environment and deletes it, so nothing here frees
  // it.
  return new NoProxy;
}());

}  // namespace

ReportFixture::ReportFixture() { service.accept_token(std::string(account_token)); }

UploaderSettings ReportFixture::settings() {
  // The provider copies the shared pointer, not the token, so a test that assigns `*token` changes
  // what the next request gets. The clock goes in by address and must outlive whatever uses these
  // settings.
  return UploaderSettings{
      .queue_folder = queue(),
      .service_base = service.base_url(),
      .tokens = [token = token] { return *token; },
      .http = {.trust = service.trust()},
      .clock = &clock,
  };
}

std::optional<Record> ReportFixture::record(std::string_view name) const {
  // An unreadable record and a malformed one both come back as nullopt.
  auto read = read_report_record(folder(name));
  if (!read) return std::nullopt;
  return std::move(*read);
}

NewReport sample_report(std::string name, std::size_t screenshots, bool with_log) {
  NewReport report;
  report.name = std::move(name);
  report.subject = std::string(account);
  std::vector<std::uint64_t> sizes;
  for (std::size_t i = 0; i < screenshots; ++i) {
    // Two screenshots get 1000 and 1001 bytes, so no two in a report have the same length.
    report.screenshots.push_back(testing::pattern_bytes(1000 + i));
    sizes.push_back(1000 + i);
  }
  if (with_log) report.log = "launcher 2026.11.11-1\n=== launcher ===\nERROR map failed\n";
  report.body = build_report_payload(
      {.text = "The map does not open",
       .game_version = "1.2.3",
       .snapshot = core::json::Value(core::json::Members{{"version", core::json::Value::integer(1)},
                                                         {"session_id", core::json::Value("0123abcd")}}),
       .log_tail = "ERROR map failed",
       .screenshot_sizes = sizes,
       .log_size = report.log ? std::optional(report.log->size()) : std::nullopt});
  return report;
}

}  // namespace tavrin::bugreport::test
