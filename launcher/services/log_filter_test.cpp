/*
 * Checks directive lists by asking the resulting filter about sample events, not by looking at its
 * contents. Valid lists go through parse(), so a refusal shows; invalid values go through
 * from_value(), whose fallback to info is what is checked. The most verbose level is tested on its
 * own.
 */
#include "launcher/services/log_filter.h"

#include <gtest/gtest.h>

namespace tavrin::launcher::services {
namespace {

using core::Level;
using core::LevelFilter;

struct Check {
  Level level;
  std::string_view target;
  bool passes;
};

TEST(LogFilter, DirectivesDecideByTheLongestMatchingTarget) {
  struct Case {
    std::string_view directives;
    std::vector<Check> checks;
  };
  // Several cases pair a level that passes with the next more verbose one that does not, which
  // fixes the exact threshold. With "tavrin_start=warn,tavrin_start::services=trace", the services
  // target matches both and the longer decides, while the ui target matches only the shorter, so
  // its info event is refused.
  const std::vector<Case> cases = {
      {"warn", {{Level::Warn, "x", true}, {Level::Info, "x", false}}},
      {"INFO", {{Level::Info, "x", true}, {Level::Debug, "x", false}}},
      {"tavrin_start=debug,info",
       {{Level::Debug, "tavrin_start::services::log", true},
        {Level::Debug, "tavrin_launcher_core::ipc", false},
        {Level::Info, "tavrin_launcher_core::ipc", true}}},
      {"tavrin_start=warn,tavrin_start::services=trace",
       {{Level::Trace, "tavrin_start::services::log", true},
        {Level::Info, "tavrin_start::ui", false},
        {Level::Warn, "tavrin_start::ui", true}}},
      // A bare target passes every level there and nothing elsewhere.
      {"tavrin_start", {{Level::Trace, "tavrin_start::x", true}, {Level::Error, "other", false}}},
      // Prefixes are plain text prefixes, dotted names included.
      {"tavrin.launcher=error",
       {{Level::Error, "tavrin.launcher.game_exit", true},
        {Level::Warn, "tavrin.launcher.game_exit", false}}},
      {"info,tavrin_start=off", {{Level::Error, "tavrin_start::x", false}, {Level::Info, "y", true}}},
      {"a=info,a=error", {{Level::Warn, "a", false}, {Level::Error, "a", true}}},
      {" warn , tavrin = trace ,", {{Level::Trace, "tavrin::x", true}, {Level::Info, "x", false}}},
      // An empty list passes nothing.
      {"", {{Level::Error, "x", false}}},
      {",", {{Level::Error, "x", false}}},
  };
  for (const auto& c : cases) {
    const auto filter = LogFilter::parse(c.directives);
    ASSERT_TRUE(filter) << c.directives;
    for (const auto& check : c.checks) {
      EXPECT_EQ(filter->passes(check.level, check.target), check.passes)
          << '"' << c.directives << "\" " << core::level_name(check.level) << ' ' << check.target;
    }
  }
}

TEST(LogFilter, AnythingThatIsNotADirectiveListMeansInfoEverywhere) {
  // Each value breaks one rule, such as an unknown level, an empty target or a character no target
  // may hold. "warn,x{y}" shows that one bad item discards the valid one too: had warn been kept,
  // the info check would fail.
  const char* values[] = {"tavrin=loud", "=info",     "a b",  "tavrin[span]=info",
                          "a=b=c",       "warn,x{y}", "\xFF", nullptr};
  for (const char* value : values) {
    const LogFilter filter = LogFilter::from_value(value);
    // Info passing and debug failing together pin the fallback to exactly info.
    EXPECT_TRUE(filter.passes(Level::Info, "any::target")) << (value ? value : "(unset)");
    EXPECT_FALSE(filter.passes(Level::Debug, "any::target")) << (value ? value : "(unset)");
  }
  // The loop sees only the fallback; this shows that parse() itself refuses the list.
  EXPECT_FALSE(LogFilter::parse("tavrin=loud"));
  // A valid value is used as it is, even when it passes nothing.
  EXPECT_FALSE(LogFilter::from_value("").passes(Level::Error, "x"));
}

TEST(LogFilter, MaxLevelIsTheMostVerboseAnyDirectivePasses) {
  EXPECT_EQ(LogFilter().max_level(), LevelFilter::Info);
  // One target at trace is enough, although every other target stops at warn.
  EXPECT_EQ(LogFilter::parse("tavrin=trace,warn")->max_level(), LevelFilter::Trace);
  EXPECT_EQ(LogFilter::parse("tavrin")->max_level(), LevelFilter::Trace);
  // Turning one target off does not lower the result for the rest.
  EXPECT_EQ(LogFilter::parse("error,a=off")->max_level(), LevelFilter::Error);
  EXPECT_EQ(LogFilter::parse("")->max_level(), LevelFilter::Off);
}

}  // namespace
}  // namespace tavrin::launcher::services
