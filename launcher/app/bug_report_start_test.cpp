#include "launcher/app/bug_report_start.h"

#include <gtest/gtest.h>

namespace tavrin::launcher::app {
namespace {

TEST(ChooseReportService, TakesOnlyAnHttpsServiceRoot) {
  const std::string builtin(builtin_report_service);
  const struct {
    std::optional<std::string_view> value;
    std::string base;
    bool warned;
  } cases[] = {
      {std::nullopt, builtin, false},
      {"", builtin, false},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443", false},
      {"https://reports.example/", "https://reports.example", false},
      {"http://reports.example", builtin, true},
      {"https://user:pw@reports.example", builtin, true},
      {"https://reports.example/v1", builtin, true},
      {"https://reports.example/?a=1", builtin, true},
      {"not an address", builtin, true},
  };
  for (const auto& c : cases) {
    const ReportServiceChoice choice = choose_report_service(c.value);
    EXPECT_EQ(choice.base, c.base) << c.value.value_or("(unset)");
    EXPECT_EQ(choice.warning.has_value(), c.warned) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tavrin::launcher::app
