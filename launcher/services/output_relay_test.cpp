#include "launcher/services/output_relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/services/home_variables_for_tests.h"
#include "testing/capture_sink.h"

namespace tavrin::launcher::services {
namespace {

using ::testing::ElementsAre;

TEST(OutputRelay, CleansLogsWholeAndStoresTheLineWithItsLabelAndStream) {
  HomeVariables home("/home/ann", nullptr);
  testing::ScopedCapture capture;
  auto log = std::make_shared<OutputLog>();
  const OutputRelay relay("game 1", log);

  relay(stderr_stream, "could not open /home/ann/.game/save.dat for alice@example.com");

  EXPECT_THAT(
      log->lines(),
      ElementsAre(OutputLine{"game 1", "could not open ~/.game/save.dat for al•••@e•••.com", stderr_stream}));
  EXPECT_EQ(log->changes(), 1u);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, core::Level::Info);
  EXPECT_EQ(events[0].target, "tavrin_start::services::log::output");
  EXPECT_EQ(events[0].message, "[game 1] could not open ~/.game/save.dat for al•••@e•••.com");
  EXPECT_TRUE(events[0].fields.empty());
}

TEST(OutputRelay, EachStreamHidesCredentialsAlsoWhenAKeyEndsOneLineAndItsValueStartsTheNext) {
  testing::ScopedCapture capture;
  auto log = std::make_shared<OutputLog>();
  const OutputRelay relay("game 3", log);
  const OutputRelay copy = relay;

  relay(stdout_stream, R"({"refreshToken":)");
  relay(stderr_stream, "X-Auth-Token: v1:S5 sent");
  copy(stdout_stream, R"(  "S9", "user": "bob"})");
  relay(stdout_stream, "S10 is shown");

  std::vector<std::string> logged;
  for (const auto& event : capture.events()) logged.push_back(event.message);
  EXPECT_THAT(logged, ElementsAre(R"([game 3] {"refreshToken":)", "[game 3] X-Auth-Token: [redacted] sent",
                                  R"([game 3]   "[redacted]", "user": "bob"})", "[game 3] S10 is shown"));
  EXPECT_EQ(log->lines().at(2).line, R"(  "[redacted]", "user": "bob"})");
}

TEST(OutputRelay, LongLinesAreStoredCutByCharactersButLoggedWhole) {
  testing::ScopedCapture capture;
  auto log = std::make_shared<OutputLog>();
  const OutputRelay relay("game 5", log);
  // The 2,000th character is two bytes long and must stay whole.
  const std::string head = std::string(1999, 'a') + "\xC3\xA9";
  const std::string line = head + std::string(1000, 'b');

  relay(stdout_stream, line);

  ASSERT_EQ(log->lines().size(), 1u);
  EXPECT_EQ(log->lines()[0].line, head);
  EXPECT_EQ(log->lines()[0].source, "game 5");
  EXPECT_EQ(capture.events().at(0).message, "[game 5] " + line);
}

// Cleaned first, then cut: the head of a token that the cut would split
// keeps no shape by which it could be found.
TEST(OutputRelay, ATokenAcrossTheCutIsHiddenBeforeTheLineIsCut) {
  auto log = std::make_shared<OutputLog>();
  const OutputRelay relay("game 6", log);
  const std::string head(1980, 'a');

  relay(stdout_stream, head + " eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl done");

  ASSERT_EQ(log->lines().size(), 1u);
  EXPECT_EQ(log->lines()[0].line, head + " [redacted] done");
}

TEST(OutputRelay, TheListKeepsTheNewest4000Lines) {
  auto log = std::make_shared<OutputLog>();
  const OutputRelay relay("game 2", log);
  for (int i = 1; i <= 4001; ++i) relay(stdout_stream, "line " + std::to_string(i));

  const auto lines = log->lines();
  ASSERT_EQ(lines.size(), output_log_max_entries);
  EXPECT_EQ(lines.front().line, "line 2");
  EXPECT_EQ(lines.back().line, "line 4001");
  EXPECT_EQ(log->changes(), 4001u);

  log->clear();
  EXPECT_TRUE(log->lines().empty());
  EXPECT_EQ(log->changes(), 4002u);
}

}  // namespace
}  // namespace tavrin::launcher::services
