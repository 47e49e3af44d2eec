/*
 * Pins down the exact text the account records are written as, what their readers accept, and the
 * exact message and position of each refusal. The writing tests compare whole strings and parse
 * them again, so a change in key order, spacing or null handling shows up as a difference. The
 * claim and token tests feed in hand-written JSON and check the fields that come out. The last
 * test runs all four readers through one table of bad inputs.
 */
#include "core/auth/account_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tavrin::core {
namespace {

// The second account carries the awkward values: a quote inside the name, which must be escaped,
// and a negative time. Reading the text back must give equal accounts, so escaping has to work in
// both directions.
TEST(AccountsFile, TwoAccountsAreWrittenAsTwelveLines) {
  const std::vector<StoredAccount> accounts{{"sub-1", "Ada", 1'767'225'600}, {"sub-2", "B\"o", -1}};
  const std::string text = serialize_stored_accounts(accounts);
  EXPECT_EQ(text,
            "[\n"
            "  {\n"
            "    \"sub\": \"sub-1\",\n"
            "    \"name\": \"Ada\",\n"
            "    \"last_used\": 1767225600\n"
            "  },\n"
            "  {\n"
            "    \"sub\": \"sub-2\",\n"
            "    \"name\": \"B\\\"o\",\n"
            "    \"last_used\": -1\n"
            "  }\n"
            "]\n");
  auto back = parse_stored_accounts(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, accounts);
}

// The brackets stay on one line even in the pretty layout, and the final line feed is still
// written and accepted on reading.
TEST(AccountsFile, EmptyListIsBracketsAndALineFeed) {
  EXPECT_EQ(serialize_stored_accounts({}), "[]\n");
  auto empty = parse_stored_accounts("[]\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// The input has its keys in reverse order plus an unknown nested object. The rewrite shows that
// keys return to the record's order and that the skipped avatar is lost.
TEST(AccountsFile, UnknownKeysAreSkippedAndDroppedOnRewrite) {
  auto accounts = parse_stored_accounts(R"([{"last_used":5,"avatar":{"x":1},"name":"n","sub":"s"}])");
  ASSERT_TRUE(accounts) << accounts.error().text();
  EXPECT_EQ(serialize_stored_accounts(*accounts),
            "[\n  {\n    \"sub\": \"s\",\n    \"name\": \"n\",\n    \"last_used\": 5\n  }\n]\n");
}

// Covers both ends: a default record, where the optionals are written as null rather than left
// out, and a full one with the nested picture. Both must compare equal after reading.
TEST(ProfileRecordFile, WrittenCompactWithNullsAndReadBack) {
  const ProfileRecord empty;
  EXPECT_EQ(serialize_profile_record(empty), R"({"picture":null,"email":null,"flags":[]})");
  auto read_empty = parse_profile_record(R"({"picture":null,"email":null,"flags":[]})");
  ASSERT_TRUE(read_empty);
  EXPECT_EQ(*read_empty, empty);

  const ProfileRecord full{
      StoredPicture{"https://cdn.example/a.png", "avatar.png"}, "a•••@example.com", {"beta", "founder"}};
  const std::string text = serialize_profile_record(full);
  EXPECT_EQ(text, R"({"picture":{"url":"https://cdn.example/a.png","file":"avatar.png"},)"
                  R"("email":"a•••@example.com","flags":["beta","founder"]})");
  auto back = parse_profile_record(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, full);
}

// Each row gives the raw JSON of aud and the variant alternative it must produce. Comparing
// variants also compares which alternative is held, so "a" and ["a"] would not count as equal.
TEST(IdClaimsRecord, AudienceKeepsTheFormItWasReadIn) {
  struct Row {
    std::string_view aud;
    Audience expected;
  };
  const Row rows[] = {
      {R"("a")", Audience(std::string("a"))},
      {R"(["a","b"])", Audience(std::vector<std::string>{"a", "b"})},
      {"[]", Audience(std::vector<std::string>{})},
      {R"("[\"a\"]")", Audience(std::string("[\"a\"]"))},
  };
  for (const Row& row : rows) {
    // row.aud is pasted in unquoted, since each row already holds complete JSON.
    const std::string payload =
        R"({"iss":"https://id","sub":"s","exp":1,"aud":)" + std::string(row.aud) + "}";
    auto claims = parse_id_claims(payload);
    ASSERT_TRUE(claims) << payload << ": " << claims.error().text();
    EXPECT_EQ(claims->aud, row.expected) << payload;
  }
}

// The first payload leaves out name, email and azp, adds two unknown claims and puts the keys out
// of order. The second gives email as null, which must read the same as leaving it out.
TEST(IdClaimsRecord, OptionalClaimsMayBeAbsentAndOthersAreSkipped) {
  auto claims = parse_id_claims(
      R"({"exp":1900000000,"aud":"tavrin-launcher","sub":"s","iss":"https://id","iat":1,"tavrin_flags":[1]})");
  ASSERT_TRUE(claims) << claims.error().text();
  EXPECT_EQ(*claims, (IdClaims{"https://id", "s", std::nullopt, std::nullopt,
                               Audience(std::string("tavrin-launcher")), std::nullopt, 1'900'000'000}));
  auto named = parse_id_claims(
      R"({"iss":"i","sub":"s","name":"N","email":null,"azp":"tavrin-launcher","aud":[],"exp":-9223372036854775808})");
  ASSERT_TRUE(named) << named.error().text();
  EXPECT_EQ(named->name, "N");
  EXPECT_EQ(named->email, std::nullopt);
  EXPECT_EQ(named->azp, "tavrin-launcher");
  // The smallest i64 must come through exactly, with no detour through a floating-point number.
  EXPECT_EQ(named->exp, std::numeric_limits<std::int64_t>::min());
}

// An absent id_token and a null one both give nullopt, without an error. The other members are
// skipped whatever their type, nested objects included, and the token text itself is kept as it
// stands.
TEST(IdTokenFieldsRecord, ReadsOnlyTheIdToken) {
  struct Row {
    std::string_view answer;
    std::optional<std::string> id_token;
  };
  const Row rows[] = {
      {R"({"access_token":"a","token_type":"Bearer","expires_in":300})", std::nullopt},
      {R"({"access_token":"a","id_token":null})", std::nullopt},
      {R"({"id_token":"h.p.s","refresh_token":"r","scope":"openid","extra":{"k":[]}})", "h.p.s"},
  };
  for (const Row& row : rows) {
    auto fields = parse_id_token_fields(row.answer);
    ASSERT_TRUE(fields) << row.answer << ": " << fields.error().text();
    EXPECT_EQ(fields->id_token, row.id_token) << row.answer;
  }
}

// Every reader's refusals, with the exact texts and positions.
TEST(AccountRecords, ReaderErrorsNameTheProblemAndWhere) {
  using Read = std::function<std::string(std::string_view)>;
  // The four parsers return different types, so each is wrapped into one signature that gives the
  // error text. A successful read gives "(read)", which matches no row, so input that is wrongly
  // accepted fails the comparison with a clear value.
  auto error_of = [](auto visit) -> Read {
    return [visit](std::string_view text) {
      auto result = visit(text);
      return result ? std::string("(read)") : result.error().text();
    };
  };
  const Read accounts = error_of(parse_stored_accounts);
  const Read profile = error_of(parse_profile_record);
  const Read claims = error_of(parse_id_claims);
  const Read token = error_of(parse_id_token_fields);
  struct Row {
    // A reference to one of the wrappers above, which outlive the table.
    const Read& read;
    std::string_view text;
    std::string_view error;
  };
  // The position depends on the kind of error. A missing key is reported at the closing brace of
  // its own object: in [{"last_used":1}] that is column 16, and sub is named because it comes
  // first in the field list. A duplicate or unknown key is reported where that key starts, and a
  // wrong value where the value starts. Numbers such as 1.0 and 1e3 are refused for integer fields
  // although they are whole, and 9223372036854775808 is one past the largest i64.
  const Row rows[] = {
      {accounts, R"({"sub":"s","name":"n","last_used":1})",
       "invalid type: object, expected an array at line 1 column 1"},
      {accounts, R"([{"sub":"s","name":"n"}])", "missing field `last_used` at line 1 column 23"},
      {accounts, R"([{"last_used":1}])", "missing field `sub` at line 1 column 16"},
      {accounts, R"([{"sub":"s","name":"n","last_used":1.0}])",
       "invalid type: floating point, expected i64 at line 1 column 36"},
      {accounts, R"([{"sub":"s","name":"n","last_used":1e3}])",
       "invalid type: floating point, expected i64 at line 1 column 36"},
      {accounts, R"([{"sub":"s","name":"n","last_used":9223372036854775808}])",
       "invalid value: integer out of range, expected i64 at line 1 column 36"},
      {accounts, R"([{"sub":"s","sub":"t","name":"n","last_used":1}])",
       "duplicate field `sub` at line 1 column 13"},
      {accounts, "[]\n[]", "trailing characters at line 2 column 1"},
      {profile, R"({"picture":null,"email":null})", "missing field `flags` at line 1 column 29"},
      {profile, R"({"flags":[],"nickname":"x"})",
       "unknown field `nickname`, expected one of `picture`, `email`, `flags` at line 1 column 13"},
      {profile, R"({"picture":{"url":"u"},"flags":[]})", "missing field `file` at line 1 column 22"},
      {profile, R"({"picture":{"url":"u","file":"f","size":1},"flags":[]})",
       "unknown field `size`, expected one of `url`, `file` at line 1 column 34"},
      {profile, R"({"flags":[null]})", "invalid type: null, expected a string at line 1 column 11"},
      {claims, R"({"iss":"i","sub":"s","aud":5,"exp":1})",
       "data did not match any variant of untagged enum Audience at line 1 column 28"},
      {claims, R"({"iss":"i","sub":"s","aud":["a",1],"exp":1})",
       "data did not match any variant of untagged enum Audience at line 1 column 28"},
      {claims, R"({"iss":"i","sub":"s","aud":null,"exp":1})",
       "data did not match any variant of untagged enum Audience at line 1 column 28"},
      {claims, R"({"iss":"i","sub":"s","aud":["a",],"exp":1})", "trailing comma at line 1 column 33"},
      {claims, R"({"iss":"i","sub":"s","aud":"a"})", "missing field `exp` at line 1 column 31"},
      {claims, R"({"iss":"i","sub":"s","aud":"a","exp":1.7e9})",
       "invalid type: floating point, expected i64 at line 1 column 38"},
      {claims, R"({"sub":"s"})", "missing field `iss` at line 1 column 11"},
      {claims, R"({"iss":"i","sub":"s","aud":"a","exp":1,"name":7})",
       "invalid type: integer, expected a string at line 1 column 47"},
      {token, R"({"id_token":"a","id_token":"b"})", "duplicate field `id_token` at line 1 column 17"},
      {token, R"({"id_token":5})", "invalid type: integer, expected a string at line 1 column 13"},
  };
  // The input text is printed on failure, since the rows share this one line.
  for (const Row& row : rows) EXPECT_EQ(row.read(row.text), row.error) << row.text;
}

}  // namespace
}  // namespace tavrin::core
