/*
 * Runs whole tokens through account_flags_from_token and compares the resolved flags, so decoding,
 * parsing, rule checks and resolving are tested together. Payloads are written as raw JSON, which
 * allows repeated keys, wrong types and out-of-range numbers that a typed writer could not
 * produce. A token that must be refused is compared with a default ResolvedFlags, so a single flag
 * left on fails the test.
 */
#include "core/auth/account_flags.h"

#include <gtest/gtest.h>

#include "core/auth/base64url.h"

namespace tavrin::core::auth {
namespace {

std::string encode(std::string_view text) { return base64url_encode(std::as_bytes(std::span(text))); }
// Only the middle piece varies; the reader never looks at the outer two.
std::string token_with(std::string_view payload) { return "e30." + encode(payload) + ".c2ln"; }

std::string features_of(const ResolvedFlags& flags) { return flags.features.to_string(); }

TEST(AccountFlagsFromToken, UnreadableTokensGiveEmptyFlags) {
  // A valid payload, so the two cases that splice in "+" or "/" fail for that character alone:
  // both belong to plain base64, not to base64url. The last check of this test reads the same
  // payload unspliced.
  const std::string staff = encode(R"({"tavrin_flags":["staff"]})");
  const std::string cases[] = {
      "",
      "no-dot-at-all",
      "e30." + staff.substr(0, 4) + "+" + staff.substr(4) + ".sig",
      "e30." + staff.substr(0, 4) + "/" + staff.substr(4),
      token_with("not json"),
      token_with(R"({"tavrin_flags":["staff"],"tavrin_flags":["dev"]})"),
      token_with(R"({"tavrin_flags":"staff"})"),
      token_with(R"({"sub":"s","exp":1})"),
  };
  // A repeated top-level claim is refused, unlike a repeated key inside `v`. The last case parses
  // well and is empty only because it has none of the flag claims.
  for (const std::string& token : cases) EXPECT_EQ(account_flags_from_token(token), ResolvedFlags{}) << token;
  EXPECT_EQ(account_flag(account_flags_from_token("e30." + staff), 2).on, true)
      << "everything after the only dot is the payload";
}

TEST(AccountFlagsFromToken, AccountFlagsComeFromKnownNamesOnly) {
  const ResolvedFlags flags =
      account_flags_from_token(token_with(R"({"tavrin_flags":["staff","Staff","sorcerer","vip_max"]})"));
  // to_string() prints the highest index first: vip_max is 7 and staff is 2, giving 10000100.
  // "Staff" sets nothing because names are compared exactly.
  EXPECT_EQ(flags.accounts.to_string(), "10000100");
  EXPECT_EQ(features_of(flags), std::string(15, '0'));
  const AccountFlag staff = account_flag(flags, 2);
  EXPECT_EQ(staff.name, "staff");
  EXPECT_TRUE(staff.on);
  EXPECT_EQ(account_flag(flags, 0).name, "closed_beta_access");
  EXPECT_FALSE(account_flag(flags, 0).on);
}

TEST(AccountFlagsFromToken, FeatureBitsCountFromTheLowestBitOfTheFirstByte) {
  struct Case {
    std::string bits;
    std::string features;  // bit 14 first
  };
  // The explicit length keeps the zero byte, which would otherwise end the literal; the 1 after it
  // is bit 0 of byte 1, feature 8. Three full bytes hold 24 bits, of which the 9 past feature 14
  // are dropped. Trailing "==" is tolerated, and bad base64 only turns the features off.
  const Case cases[] = {
      {encode("\x03"), "000000000000011"},         {encode(std::string("\x00\x01", 2)), "000000100000000"},
      {encode("\xff\xff\xff"), "111111111111111"}, {encode("\xff\xff\xff") + "==", "111111111111111"},
      {"not base64!", "000000000000000"},
  };
  for (const Case& c : cases) {
    const auto flags =
        account_flags_from_token(token_with(R"({"tavrin_features":{"b":")" + c.bits + R"("}})"));
    EXPECT_EQ(features_of(flags), c.features) << c.bits;
    EXPECT_EQ(flags.accounts.none(), true);
  }
}

TEST(AccountFlagsFromToken, VariantsOnlyForFeaturesThatAreOn) {
  struct Case {
    std::string v;
    std::string bits;
    std::optional<std::string> variant_of_1;
  };
  // Byte 2 has only bit 1 set, so feature 1 alone is on. That is why "0" in the first case yields
  // no variant; "x" is not a number and "20" is past the last feature.
  const std::string feature_1 = encode("\x02");
  // 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits, so the last case would wrongly
  // give feature 1 a variant without the range check.
  const Case cases[] = {
      {R"({"1":"blue","x":"y","20":"z","0":"off-feature"})", feature_1, "blue"},
      {R"({"1":"blue"})", encode("\x01"), std::nullopt},
      {R"({"+1":"plus"})", feature_1, "plus"},
      {R"({"01":"zero"})", feature_1, "zero"},
      {R"({"1":"first","1":"last"})", feature_1, "last"},
      {R"({"1":"key","+1":"plus","01":"zero"})", feature_1, "key"},  // bytewise last: "1"
      {R"({"4294967297":"wraps"})", feature_1, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto flags = account_flags_from_token(
        token_with(R"({"tavrin_features":{"b":")" + c.bits + R"(","v":)" + c.v + "}}"));
    EXPECT_EQ(flags.variants[1], c.variant_of_1) << c.v;
    for (std::size_t i = 0; i < feature_flag_count; ++i) {
      if (i != 1) {
        EXPECT_EQ(flags.variants[i], std::nullopt) << c.v << " feature " << i;
      }
    }
  }
}

TEST(FeatureFlag, NameBitAndVariantByIndex) {
  // Byte 3 switches on features 0 and 1, and only 1 has a variant. The `s` claim is there to show
  // that it is accepted and changes neither.
  const auto flags = account_flags_from_token(token_with(R"({"tavrin_features":{"b":")" + encode("\x03") +
                                                         R"(","v":{"1":"blue"},"s":{"a":["b"]}}})"));
  struct Row {
    std::size_t index;
    std::string_view name;
    bool on;
    std::optional<std::string> variant;
  };
  // The last row is one past the end and must give the nameless flag that is off.
  const Row rows[] = {
      {0, "bugreport.enabled", true, std::nullopt},
      {1, "mailbox.enabled", true, "blue"},
      {14, "native_instances.enabled", false, std::nullopt},
      {feature_flag_count, "", false, std::nullopt},
  };
  for (const Row& row : rows) {
    const FeatureFlag flag = feature_flag(flags, row.index);
    EXPECT_EQ(flag.name, row.name) << row.index;
    EXPECT_EQ(flag.on, row.on) << row.index;
    EXPECT_EQ(flag.variant, row.variant) << row.index;
  }
}

TEST(AccountFlagsFromToken, CharacterFlagsAreCopiedWhenEveryRuleHolds) {
  // The second entry is an array: a record can also be read by position, in the order world,
  // character, flags. 4294967295 is the largest character number that fits, and an empty flag list
  // is allowed.
  const auto flags = account_flags_from_token(token_with(
      R"({"tavrin_character_flags":[{"world":"eu-1_A","character":7,"flags":["gm","x_2"]},["us",4294967295,[]]],)"
      R"("tavrin_flags":["dev"]})"));
  EXPECT_EQ(flags.characters,
            (std::vector<CharacterFlags>{{"eu-1_A", 7, {"gm", "x_2"}}, {"us", 4294967295u, {}}}));
  EXPECT_TRUE(flags.accounts.test(3));
}

TEST(AccountFlagsFromToken, ABrokenCharacterFlagRuleEmptiesEveryClaim) {
  // The pieces are pasted in as raw JSON, so callers add the quotes round flags themselves and can
  // pass a number such as -1.
  auto entry = [](std::string world, std::string character, std::string flags) {
    return R"({"world":")" + world + R"(","character":)" + character + R"(,"flags":[)" + flags + "]}";
  };
  // Numbers the characters from 1 within one world, so the entries are distinct and many(17)
  // breaks only the limit of 16.
  auto many = [&](int count) {
    std::string list;
    for (int i = 1; i <= count; ++i) list += (i > 1 ? "," : "") + entry("w", std::to_string(i), "");
    return list;
  };
  // Exactly 32 bytes between the quotes. The case below puts a "b" after the opening quote and so
  // reaches 33.
  const std::string long_flag = "\"" + std::string(32, 'a') + "\"";
  const std::string cases[] = {
      many(17),
      entry("w", "0", ""),
      entry(std::string(65, 'w'), "1", ""),
      entry("", "1", ""),
      entry("w.x", "1", ""),
      entry("w", "1", R"("Staff")"),
      entry("w", "1", R"("")"),
      entry("w", "1", long_flag.substr(0, 1) + "b" + long_flag.substr(1)),
      entry("w", "1", R"("a","a")"),
      entry("w", "1", R"("a","b","c","d","e","f","g","h","i")"),
      entry("w", "1", "") + "," + entry("w", "1", ""),
      entry("w", "-1", ""),
      R"({"world":"w","character":1,"flags":[],"extra":0})",
      R"({"world":"w","character":1})",
  };
  // The cases with -1, an extra key or a missing key already fail in the JSON reader; the others
  // parse and are refused by character_flags_acceptable.
  for (const std::string& characters : cases) {
    // Each token also claims staff and some features, so equality with empty flags shows that one
    // bad entry takes the sound claims down too.
    const auto flags =
        account_flags_from_token(token_with(R"({"tavrin_character_flags":[)" + characters +
                                            R"(],"tavrin_flags":["staff"],"tavrin_features":{"b":"_w"}})"));
    EXPECT_EQ(flags, ResolvedFlags{}) << characters;
  }
  // The limits themselves pass.
  const auto at_limits =
      account_flags_from_token(token_with(R"({"tavrin_character_flags":[)" + many(15) + "," +
                                          entry(std::string(64, 'w'), "1", long_flag) + "]}"));
  // Fifteen entries plus one make 16. The added one has a world of 64 bytes and a flag of 32, and
  // reuses character 1 without being a duplicate because its world differs.
  EXPECT_EQ(at_limits.characters.size(), 16u);
}

}  // namespace
}  // namespace tavrin::core::auth
