/*
 * Pins the JSON format of the game's records from both sides: the exact bytes the writers produce,
 * the input variations the readers tolerate, and the text and position of their refusals. The
 * expected strings are literal, so a change in key order, spacing, escaping or error wording fails
 * here. Most cases sit in tables of rows, and a failing read or refusal prints the input it was
 * working on.
 */
#include "core/game/game_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tavrin::core {
namespace {

// The quotes inside the name make the writer escape and the reader unescape on the way back.
Adapter gpu() { return Adapter{"Radeon \"RX\"", "DiscreteGpu", "amdvlk", "2024.Q4", {"vulkan", "dx12"}}; }

TEST(AdapterRecords, CacheIsWrittenCompactInKeyOrderAndReadBack) {
  const CachedAdapters cached{"2026.11.11-1", AdapterReport{{gpu(), Adapter{"WARP", "Cpu", "", "", {}}}}};
  const std::string text = serialize_cached_adapters(cached);
  EXPECT_EQ(
      text,
      R"({"version":"2026.11.11-1","report":{"adapters":[)"
      R"({"name":"Radeon \"RX\"","device_type":"DiscreteGpu","driver":"amdvlk","driver_info":"2024.Q4",)"
      R"("apis":["vulkan","dx12"]},)"
      R"({"name":"WARP","device_type":"Cpu","driver":"","driver_info":"","apis":[]}]}})");
  // The defaulted operator== compares member by member, so the empty strings and the empty apis
  // list of the second adapter have to survive the round trip too.
  auto back = parse_cached_adapters(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, cached);

  // An empty report still writes its key with an empty array, since the reader requires
  // "adapters".
  EXPECT_EQ(serialize_cached_adapters(CachedAdapters{"1", {}}),
            R"({"version":"1","report":{"adapters":[]}})");
}

// A record has no place for keys it does not know, so reading a file and writing it again drops
// "count" and "written_by", and the remaining keys return to binding order.
TEST(AdapterRecords, UnknownKeysAreSkippedAndLostOnRewrite) {
  auto cached = parse_cached_adapters(
      R"({"report":{"adapters":[],"count":0},"written_by":{"tool":[1,2]},"version":"1"})");
  ASSERT_TRUE(cached) << cached.error().text();
  EXPECT_EQ(serialize_cached_adapters(*cached), R"({"version":"1","report":{"adapters":[]}})");

  // The known keys stand in the exact reverse of the binding order, with an unknown one behind
  // them, so a reader that went by position would fail.
  auto report = parse_adapter_report(
      R"({"adapters":[{"apis":[],"driver_info":"i","driver":"d","device_type":"Cpu","name":"n","vendor":4}]})");
  ASSERT_TRUE(report) << report.error().text();
  // Stops the test before the index below if the list came back empty.
  ASSERT_EQ(report->adapters.size(), 1u);
  EXPECT_EQ(report->adapters[0], (Adapter{"n", "Cpu", "d", "i", {}}));
}

// The list holds "DX12" while the wire name is "dx12", so the differing case alone makes the
// second check false. The default Adapter covers the empty list.
TEST(AdapterRecords, SupportIsAnExactWireNameMatch) {
  const Adapter adapter{"n", "DiscreteGpu", "d", "i", {"vulkan", "DX12"}};
  EXPECT_TRUE(adapter_supports_api(adapter, GraphicsApi::Vulkan));
  EXPECT_FALSE(adapter_supports_api(adapter, GraphicsApi::Dx12));
  EXPECT_FALSE(adapter_supports_api(Adapter{}, GraphicsApi::Vulkan));
}

TEST(GraphicsReportRecord, OptionalMembersMayBeMissingOrNull) {
  auto bare = parse_graphics_report(R"({"adapter":"a","driver":"d","driver_info":"i"})");
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_EQ(*bare, (GraphicsReport{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "a", "d", "i"}));

  // An explicit null must give the same record as leaving the key out, hence the comparison with
  // the bare one.
  auto nulls = parse_graphics_report(
      R"({"game_version":null,"api":null,"requested":null,"fallback":null,"adapter":"a","driver":"d","driver_info":"i"})");
  ASSERT_TRUE(nulls) << nulls.error().text();
  EXPECT_EQ(*nulls, *bare);

  // Sets each optional member, adds an unknown key, and ends with a line feed as a line taken from
  // the game's output may.
  auto full = parse_graphics_report(
      R"({"game_version":"1.2","api":"vulkan","requested":"dx12","fallback":true,"adapter":"a","driver":"d","driver_info":"i","x":1})"
      "\n");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(*full, (GraphicsReport{"1.2", "vulkan", "dx12", true, "a", "d", "i"}));
}

TEST(IpcRecords, RequestsReadWhereverTheTagStands) {
  struct Row {
    std::string_view line;
    Request expected;
  };
  // The last two rows use the array form: the first element is the tag and the rest fill the
  // fields in binding order, so ["hello","abc"] gives a Hello with nonce "abc". The nonce "not hex
  // at all" shows that the reader does not check its form.
  const Row rows[] = {
      {R"({"type":"hello","nonce":"00ff"})", Hello{"00ff"}},
      {R"({"nonce":"not hex at all","pid":7,"type":"hello"})", Hello{"not hex at all"}},
      {"{\"type\":\"get_token\",\"extra\":[1,2]}", GetToken{}},
      {"{\"type\":\"get_token\"}\r\n", GetToken{}},
      {R"(["get_token"])", GetToken{}},
      {R"(["hello","abc"])", Hello{"abc"}},
  };
  for (const Row& row : rows) {
    auto request = parse_ipc_request(row.line);
    ASSERT_TRUE(request) << row.line << ": " << request.error().text();
    // Equality covers both which alternative is held and its members, so a Hello never passes for
    // a GetToken.
    EXPECT_EQ(*request, row.expected) << row.line;
  }
}

// Every reader's refusals, with the exact texts and positions.
TEST(GameRecords, ReaderErrorsNameTheProblemAndWhere) {
  using Read = std::function<std::string(std::string_view)>;
  // Turns readers with different result types into one signature, so that one table can hold them.
  // A successful read becomes "(read)", which matches no expected error and so fails its row.
  auto error_of = [](auto visit) -> Read {
    return [visit](std::string_view text) {
      auto result = visit(text);
      return result ? std::string("(read)") : result.error().text();
    };
  };
  const Read request = error_of(parse_ipc_request);
  const Read graphics = error_of(parse_graphics_report);
  const Read adapters = error_of(parse_adapter_report);
  const Read cached = error_of(parse_cached_adapters);
  struct Row {
    const Read& read;
    std::string_view text;
    std::string_view error;
  };
  // Columns count from 1. A missing field is reported at the bracket closing its own object or
  // array: {"type":"hello"} is 16 characters long, so column 16. A repeated key is reported at its
  // opening quote, and a value of the wrong type where the value starts. When several fields are
  // missing, the adapter with nothing but "apis" shows "name", the first in binding order, being
  // named.
  const Row rows[] = {
      {request, R"({"type":"hello"})", "missing field `nonce` at line 1 column 16"},
      {request, R"({"type":"hello","nonce":"a","nonce":"b"})", "duplicate field `nonce` at line 1 column 29"},
      {request, R"({"type":"get_token","type":"get_token"})", "duplicate field `type` at line 1 column 21"},
      {request, R"({"type":"Hello","nonce":"a"})",
       "unknown variant `Hello`, expected one of `hello`, `get_token` at line 1 column 9"},
      {request, R"({"type":5})", "invalid type: integer, expected variant identifier at line 1 column 9"},
      {request, R"({"nonce":"a"})", "missing field `type` at line 1 column 13"},
      {request, "{\"type\":\"get_token\"}{\"type\":\"get_token\"}\n",
       "trailing characters at line 1 column 21"},
      {request, R"("hello")",
       "invalid type: string, expected internally tagged enum Request at line 1 column 1"},
      {request, R"(["hello"])", "missing field `nonce` at line 1 column 9"},
      {request, R"(["get_token","x"])",
       "invalid length, expected struct GetToken with 0 elements at line 1 column 14"},
      {request, "", "EOF while parsing a value at line 1 column 1"},
      {graphics, R"({"adapter":"a","driver":"d","driver_info":"i","fallback":"yes"})",
       "invalid type: string, expected a boolean at line 1 column 58"},
      {graphics, R"({"driver":"d","driver_info":"i"})", "missing field `adapter` at line 1 column 32"},
      {graphics, R"({"adapter":null,"driver":"d","driver_info":"i"})",
       "invalid type: null, expected a string at line 1 column 12"},
      {adapters, R"({"adapters":[{"name":"n","device_type":"t","driver":"d","driver_info":"i"}]})",
       "missing field `apis` at line 1 column 74"},
      {adapters, R"({"adapters":[{"apis":["vulkan"]}]})", "missing field `name` at line 1 column 32"},
      {adapters, R"({"adapters":null})", "invalid type: null, expected an array at line 1 column 13"},
      {adapters, R"({"adapters":[{"name":"n","device_type":"t","driver":"d","driver_info":"i","apis":[1]}]})",
       "invalid type: integer, expected a string at line 1 column 83"},
      {adapters, "{}", "missing field `adapters` at line 1 column 2"},
      {cached, R"({"report":{"adapters":[]}})", "missing field `version` at line 1 column 26"},
      {cached, R"({"version":"1"})", "missing field `report` at line 1 column 15"},
      {cached, std::string_view("{\"version\":\"1\",\"report\":{\"adapters\":[]}}x"),
       "trailing characters at line 1 column 41"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.read(row.text), row.error) << row.text;
}

TEST(IpcRecords, RepliesAreOneCompactObject) {
  struct Row {
    IpcReply reply;
    std::string_view text;
  };
  const Row rows[] = {
      {TokenReply{"eyJ.a.b", 1'900'000'000},
       R"({"type":"token","access_token":"eyJ.a.b","expires_at":1900000000})"},
      {TokenReply{"t", -5}, R"({"type":"token","access_token":"t","expires_at":-5})"},
      {TokenReply{"t", 0}, R"({"type":"token","access_token":"t","expires_at":0})"},
      {TokenReply{"q\"b\\s\x01\n", 1}, R"({"type":"token","access_token":"q\"b\\s\u0001\n","expires_at":1})"},
      {ErrorReply{IpcErrorCode::InvalidGrant}, R"({"type":"error","code":"invalid_grant"})"},
      {ErrorReply{IpcErrorCode::Unavailable}, R"({"type":"error","code":"unavailable"})"},
  };
  for (const Row& row : rows) EXPECT_EQ(serialize_ipc_reply(row.reply), row.text);
}

}  // namespace
}  // namespace tavrin::core
