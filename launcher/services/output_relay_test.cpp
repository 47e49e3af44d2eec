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
