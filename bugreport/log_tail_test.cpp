#include "bugreport/log_tail.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bugreport/text.h"

namespace tavrin::bugreport {
namespace {

const std::vector<std::string> no_secrets;

// A log line of exactly `length` characters (cost length + 1).
std::string line_of(std::size_t number, std::string_view level, std::size_t length) {
  std::string line = fmt::format("{:05} {} ", number, level);
  line.resize(length, '.');
  return line;
}

TEST(CollectLogTail, SmallLogsComeOutWholeUnderTheirTitlesInTheCallersOrder) {
  const struct {
    std::string prefix;
    std::vector<LogSection> sections;
    std::optional<std::string> expected;
  } cases[] = {
      {"head\n", {}, std::nullopt},
      {"head\n", {{"launcher", ""}, {"game", ""}}, std::nullopt},
      {"head\n", {{"launcher", " \n\t\n"}, {"game", "\n"}}, std::nullopt},
      // The longer launcher section is served second but listed first.
      {"head\n",
       {{"launcher", "one\r\ntwo\nthree\n"}, {"game", "g1"}},
       "head\n=== launcher ===\none\ntwo\nthree\n=== game ===\ng1\n"},
      {"", {{"launcher", ""}, {"game", "only game"}}, "=== launcher ===\n\n=== game ===\nonly game\n"},
      // Sections are redacted, the prefix is not (the caller's job).
      {"password=p1\n",
       {{"launcher", "password=p2 seen\nkeep abcdefghij"}},
       "password=p1\n=== launcher ===\npassword=[redacted]\nkeep [redacted]\n"},
      // Prefix and titles alone exceed the budget: nothing is kept.
      {std::string(20'481, 'p'), {{"launcher", "line"}}, std::nullopt},
  };
  const std::vector<std::string> secrets = {"abcdefghij"};
  for (const auto& c : cases) {
    EXPECT_EQ(collect_log_tail(c.prefix, c.sections, secrets), c.expected) << c.prefix.substr(0, 20);
  }
}

// The assembly's case: a 120-byte prefix, a long launcher log and a 3,000-byte
// game log. The game log is served first with half the budget and kept whole;
// the launcher log then gets all that is left: its last lines within two
// thirds, and its nearest earlier warnings within the rest.
TEST(CollectLogTail, TheShorterSectionLeavesItsUnusedShareToTheLongerOne) {
  const std::string prefix = std::string(119, 'p') + "\n";
  std::vector<std::string> launcher_lines;
  for (std::size_t i = 0; i < 200; ++i) launcher_lines.push_back(line_of(i, "WARN", 39));
  for (std::size_t i = 200; i < 2200; ++i) launcher_lines.push_back(line_of(i, "INFO", 39));
  std::string launcher;
  for (const std::string& line : launcher_lines) launcher += line + "\n";
  const std::string game = "g" + std::string(2999, 'x');
  const std::vector<LogSection> sections = {{"launcher", launcher}, {"game", game}};

  const std::optional<std::string> tail = collect_log_tail(prefix, sections, no_secrets);
  ASSERT_TRUE(tail.has_value());
  EXPECT_LE(tail->size(), log_tail_budget_bytes);

  // budget 20,328; game: share 10,164, all 3,000 bytes kept; launcher: share
  // 17,328, tail limit 11,552 = 288 lines of cost 40, then 145 warnings
  // (5,800 bytes) before the share is spent.
  std::string expected = prefix + "=== launcher ===\n";
  std::vector<std::string_view> kept;
  for (std::size_t i = 200 - 145; i < 200; ++i) kept.push_back(launcher_lines[i]);
  for (std::size_t i = 2200 - 288; i < 2200; ++i) kept.push_back(launcher_lines[i]);
  expected += join_lines(kept) + "\n=== game ===\n" + game + "\n";
  EXPECT_EQ(*tail, expected);
}

TEST(CollectLogTail, EarlierWarningsFillTheShareAndTheFirstOneTooLongEndsTheLook) {
  const std::size_t share = log_tail_budget_bytes - (std::string("=== launcher ===\n").size() + 1);  // 20,462
  const std::string error_line = "x ERROR " + std::string(15'000, 'e');  // above two thirds, within the share
  const struct {
    std::string name;
    std::string text;
    std::optional<std::string> extract;
  } cases[] = {
      {"last line above two thirds but an error", "start\n" + error_line, error_line},
      {"error line above the whole share", "start\nx ERROR " + std::string(share, 'e'), std::nullopt},
      // Going back from the recent lines, the long warning overflows the share
      // and the short one before it is not looked at.
      {"look stops at the first overflow", "a WARN short\nb WARN " + std::string(share, 'w') + "\nrecent",
       "recent"},
      // Lines without a marker are passed over, not counted.
      {"plain lines between warnings",
       "a WARN one\n" + std::string(15'000, 'p') + "\nb WARN two\n" + std::string(14'000, 'q'),
       "a WARN one\nb WARN two"},
  };
  for (const auto& c : cases) {
    const std::vector<LogSection> sections = {{"launcher", c.text}};
    const std::optional<std::string> tail = collect_log_tail("", sections, no_secrets);
    if (!c.extract) {
      EXPECT_EQ(tail, std::nullopt) << c.name;
      continue;
    }
    EXPECT_EQ(tail, "=== launcher ===\n" + *c.extract + "\n") << c.name;
  }
}

}  // namespace
}  // namespace tavrin::bugreport
