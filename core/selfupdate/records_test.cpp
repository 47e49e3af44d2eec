/*
 * Sends the stored bytes of self-update records through a reader and straight back through the
 * matching writer. Both steps are folded into one function that yields the rewritten bytes or the
 * failure's message behind "error: ", so tables of plain strings cover good and bad input alike.
 * The last tests leave that scheme and build a plan and argument lists in memory.
 */
#include "core/selfupdate/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/non_unicode_path_test_support.h"

namespace tavrin::core::selfupdate {
namespace {

// Parses with the record's reader and writes again: the launcher and the
// helper must produce the very same bytes.
struct RoundTrip {
  const char* name;
  std::string bytes;
  std::function<std::string(std::string_view)> read_and_write;
};

// T is deduced from both pointers, so a reader paired with another record's writer does not
// compile.
template <typename T>
std::function<std::string(std::string_view)> through(
    std::expected<T, json::JsonError> (*visit)(std::string_view), std::string (*serialize)(const T&)) {
  return [=](std::string_view bytes) {
    auto record = visit(bytes);
    if (!record) return "error: " + record.error().text();
    return serialize(*record);
  };
}

// Writing a plan can fail too, which `through` has no place for; a refused write becomes "error: "
// text like a refused read.
std::string plan_through(std::string_view bytes) {
  auto plan = parse_update_plan(bytes);
  if (!plan) return "error: " + plan.error().text();
  auto written = serialize_update_plan(*plan);
  if (!written) return "error: " + written.error().text();
  return *written;
}

const std::string full_plan =
    R"({"install_dir":"/opt/tavrin","staged":"/data/launcher/versions/ab-Xy12zz","files":["tavrin-launcher",)"
    R"("lib/libui.so","de\"q\\u\u0001)"
    "\xC3\xA9"
    R"("],"executable":"tavrin-launcher","previous_executable":)"
    R"("/opt/tavrin/tavrin-launcher","data_root":"/data","previous":{"sequence":11},"target":{"sequence":12},)"
    R"("arguments":["--restarted","--Restarted","x y"]})";

// The inputs must already be in the writer's own form, without spaces and with keys in its order,
// or a correctly read record would still compare unequal.
TEST(SelfUpdateRecords, EveryRecordRoundTripsByteForByte) {
  // 18446744073709551615 is 2^64 - 1, the largest u64; a detour through a double would round it.
  const RoundTrip cases[] = {
      {"state", R"({"floor":7,"rejected":18446744073709551615})",
       through(&parse_launcher_state, &serialize_launcher_state)},
      {"plan", full_plan, &plan_through},
      {"journal",
       R"({"target":{"sequence":12},"files":[{"path":"a.dll","existed":true},)"
       R"({"path":"sub\\B.DLL","existed":false}]})",
       through(&parse_self_update_journal, &serialize_self_update_journal)},
      {"journal without files", R"({"target":{"sequence":0},"files":[]})",
       through(&parse_self_update_journal, &serialize_self_update_journal)},
      {"launcher files", R"({"installed":{"sequence":3,"files":["a","b/c"]},"pending":null})",
       through(&parse_launcher_files, &serialize_launcher_files)},
      {"launcher files, both absent", R"({"installed":null,"pending":null})",
       through(&parse_launcher_files, &serialize_launcher_files)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read_and_write(c.bytes), c.bytes) << c.name;
}

TEST(SelfUpdateRecords, ReadersAcceptKeysInAnyOrderAndFillDefaults) {
  const RoundTrip cases[] = {
      {"state with floor only", R"( {"floor":7} )",
       through(&parse_launcher_state, &serialize_launcher_state)},
      {"state keys reversed", R"({"rejected":2,"floor":1})",
       through(&parse_launcher_state, &serialize_launcher_state)},
      {"empty launcher files", "{}", through(&parse_launcher_files, &serialize_launcher_files)},
      {"unknown keys of launcher files and listing",
       R"({"x":[1],"pending":{"files":[],"sequence":4,"y":null}})",
       through(&parse_launcher_files, &serialize_launcher_files)},
  };
  // Paired with `cases` by index, so a new case needs its result at the same place. An absent
  // `rejected` comes back as 0, an absent listing as null.
  const std::string expected[] = {
      R"({"floor":7,"rejected":0})",
      R"({"floor":1,"rejected":2})",
      R"({"installed":null,"pending":null})",
      R"({"installed":null,"pending":{"sequence":4,"files":[]}})",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].read_and_write(cases[i].bytes), expected[i]) << cases[i].name;
  }
}

TEST(SelfUpdateRecords, ReaderErrorsNameTheKeyAndPlace) {
  auto state = through(&parse_launcher_state, &serialize_launcher_state);
  auto journal = through(&parse_self_update_journal, &serialize_self_update_journal);
  auto files = through(&parse_launcher_files, &serialize_launcher_files);
  // Cuts the plan before the comma of its last key and closes it again. The gap is reported at
  // that brace, so the column equals the size in bytes, with é counting as two.
  const std::string without_arguments = full_plan.substr(0, full_plan.find(",\"arguments\"")) + "}";
  // Columns start at 1. A missing field is reported at the closing brace of its own object:
  // {"rejected":3} has 14 characters, hence column 14. An unknown or repeated key is reported at
  // its opening quote, column 12 after the 11 characters of {"floor":1, here.
  const struct {
    const char* name;
    std::string bytes;
    std::function<std::string(std::string_view)> read;
    std::string error;
  } cases[] = {
      {"state without floor", R"({"rejected":3})", state, "error: missing field `floor` at line 1 column 14"},
      {"state with another key", R"({"floor":1,"x":2})", state,
       "error: unknown field `x`, expected one of `floor`, `rejected` at line 1 column 12"},
      {"state key twice", R"({"floor":1,"floor":2})", state,
       "error: duplicate field `floor` at line 1 column 12"},
      {"state as an array", "[1,2]", state,
       "error: invalid type: array, expected struct State at line 1 column 1"},
      {"negative floor", R"({"floor":-1})", state,
       "error: invalid value: negative integer, expected u64 at line 1 column 10"},
      {"plan without arguments", without_arguments, &plan_through,
       "error: missing field `arguments` at line 1 column " + std::to_string(without_arguments.size())},
      {"plan with another key", full_plan.substr(0, full_plan.size() - 1) + R"(,"extra":1})", &plan_through,
       "error: unknown field `extra`"},
      {"build with another key", R"({"target":{"sequence":1,"x":0},"files":[]})", journal,
       "error: unknown field `x`"},
      {"journal file without existed", R"({"target":{"sequence":1},"files":[{"path":"a"}]})", journal,
       "error: missing field `existed` at line 1 column 46"},
      {"listing without sequence", R"({"installed":{"files":[]}})", files,
       "error: missing field `sequence` at line 1 column 25"},
      {"trailing text", R"({"floor":1} x)", state, "error: trailing characters at line 1 column 13"},
  };
  for (const auto& c : cases) {
    const std::string got = c.read(c.bytes);
    // Compares the beginning only, since some cases leave out the message's list of expected keys
    // or its place.
    EXPECT_TRUE(got.starts_with(c.error)) << c.name << ": " << got;
  }
}

TEST(SelfUpdateRecords, PlanPathsMustBeUnicodeWhileArgumentsAreMended) {
  // The byte FF never occurs in UTF-8; in an argument it is written as U+FFFD, the bytes EF BF BD.
  UpdatePlan plan{.install_dir = "/opt/tavrin", .arguments = {"bad\xff"}};
  auto written = serialize_update_plan(plan);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_NE(written->find(R"("arguments":["bad)"
                          "\xEF\xBF\xBD"
                          R"("])"),
            std::string::npos)
      << *written;

  plan.staged = platform::non_unicode_path("/data");
  written = serialize_update_plan(plan);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "path contains invalid UTF-8 characters");
}

TEST(SelfUpdateRecords, PlanArgumentsDropEveryExactRestartedFlagAndEndWithOne) {
  // The first entry of argv, the program's name, is dropped. In the third case both "--restarted"
  // go, "--restarted=1" stays because the whole string must match, and one flag is added after
  // "b". An empty argv still yields the flag.
  const struct {
    std::vector<std::string> argv;
    std::vector<std::string> arguments;
  } cases[] = {
      {{"launcher"}, {"--restarted"}},
      {{"launcher", "--restarted", "--Restarted", "x"}, {"--Restarted", "x", "--restarted"}},
      {{"launcher", "a", "--restarted", "--restarted", "--restarted=1", "b"},
       {"a", "--restarted=1", "b", "--restarted"}},
      {{}, {"--restarted"}},
  };
  for (const auto& c : cases) EXPECT_EQ(update_plan_arguments(c.argv), c.arguments);

  // The call advances `rest` itself: it consumes both flags, finds no argument behind them and
  // leaves the span empty.
  const std::vector<std::string> rest_of = {"--restarted", "--restarted"};
  std::span<const std::string> rest(rest_of);
  EXPECT_EQ(skip_restarted_flag(rest), std::nullopt);
  EXPECT_TRUE(rest.empty());
}

}  // namespace
}  // namespace tavrin::core::selfupdate
