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
  const OutputRelay relay(std::string(build_source_label()), log);
  // The 2,000th character is two bytes long and must stay whole.
  const std::string head = std::string(1999, 'a') + "\xC3\xA9";
  const std::string line = head + std::string(1000, 'b');

  relay(stdout_stream, line);

  ASSERT_EQ(log->lines().size(), 1u);
  EXPECT_EQ(log->lines()[0].line, head);
  EXPECT_EQ(log->lines()[0].source, "build");
  EXPECT_EQ(capture.events().at(0).message, "[build] " + line);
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

TEST(OutputRelay, ListenersHearEveryChangeUntilRemoved) {
  auto log = std::make_shared<OutputLog>();
  const OutputRelay relay("game 4", log);
  std::vector<std::uint64_t> heard_a, heard_b;
  const auto a = log->on_change([&] { heard_a.push_back(log->changes()); });
  log->on_change([&] { heard_b.push_back(log->changes()); });
  relay(stdout_stream, "one");
  log->clear();
  log->remove_listener(a);
  relay(stderr_stream, "two");
  EXPECT_EQ(heard_a, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(heard_b, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(OutputRelay, GameSinkLetsTheLaunchSeeEachLineBeforeTheRelay) {
  auto log = std::make_shared<OutputLog>();
  std::vector<std::string> seen;
  const OutputSink sink = output_line_sink(
      OutputRelay("game 3", log), [&](std::uint8_t stream, std::string_view line, const OutputSink& relay) {
        seen.emplace_back(line);
        relay(stream, line);
      });

  sink(stdout_stream, "TAVRIN_SESSION abc");
  sink(stderr_stream, "plain");

  EXPECT_THAT(seen, ElementsAre("TAVRIN_SESSION abc", "plain"));
  EXPECT_THAT(log->lines(), ElementsAre(OutputLine{"game 3", "TAVRIN_SESSION abc", stdout_stream},
                                        OutputLine{"game 3", "plain", stderr_stream}));
}

}  // namespace
}  // namespace tavrin::launcher::services
