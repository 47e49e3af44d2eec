/*
 * Pins down what services.json may contain and how refusals are worded, through
 * parse_service_config for text and read_service_config_file for files on disk. Most parser tests
 * loop over a table of documents and print the failing one. full_document and full_config() are
 * the same configuration as text and as value, so a change to one needs the same change in the
 * other. Error texts are compared whole, column included, so even a small edit to a document's
 * text can move the expected number.
 */
#include "core/net/service_config.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace tavrin::core {
namespace {

using testing::TempDir;
using testing::write_file;

// For literals known to parse; value() on a bad one throws and fails the test that used it.
Url url(std::string_view text) { return parse_url(text).value(); }

// The keys stand in reverse table order, at the top level and inside auth and game_release, so a
// match with full_config() also shows that order in an object does not count. The plain http
// servers_url shows that the https rule is not applied to that address.
constexpr std::string_view full_document = R"({
  "auth": {"audience": "urn:x", "client_id": "c", "issuer": "https://id.example/realm/"},
  "launcher_release": {"manifest_url": "https://r.example/launcher/{target}/manifest.json"},
  "game_release": {"public_key_hex": "ab01", "manifest_url": "https://r.example/game/m.json"},
  "news_url": "https://news.example/feed.json",
  "servers_url": "http://servers.example/list.json"
})";

ServiceConfig full_config() {
  ServiceConfig c;
  c.servers_url = url("http://servers.example/list.json");
  c.news_url = url("https://news.example/feed.json");
  c.game_release = ReleaseFeed{url("https://r.example/game/m.json"), "ab01"};
  // The document gives this feed no public_key_hex, which must come out as an empty optional and
  // not as an empty string.
  c.launcher_release = ReleaseFeed{url("https://r.example/launcher/{target}/manifest.json"), std::nullopt};
  c.auth = AuthConfig{url("https://id.example/realm/"), "c", "urn:x"};
  return c;
}

TEST(ServiceConfig, BuiltInDefaultsNameOnlyTheIdentityService) {
  const ServiceConfig defaults;
  EXPECT_FALSE(defaults.servers_url || defaults.news_url || defaults.game_release ||
               defaults.launcher_release);
  EXPECT_EQ(defaults.auth.client_id, "tavrin-launcher");
  EXPECT_EQ(defaults.auth.audience, "urn:tavrin:resource:game");
  // The built-in issuer is only parsed, never passed through the check that release feeds get, so
  // its scheme, host and lack of credentials and fragment are tested here.
  const Url& issuer = defaults.auth.issuer;
  EXPECT_EQ(issuer.scheme(), "https");
  EXPECT_TRUE(issuer.host().has_value());
  EXPECT_TRUE(issuer.username().empty() && issuer.password().empty() && !issuer.fragment());
  EXPECT_EQ(issuer.pathname(), "/");
}

TEST(ServiceConfig, ReadsBothFormsWithTheirDefaults) {
  struct Row {
    std::string_view text;
    ServiceConfig expected;
  };
  // Written with a final slash while the matching row has none: parsing gives an empty path the
  // slash, so both compare equal.
  ServiceConfig news_only;
  news_only.news_url = url("https://news.example/");
  // Expected by two rows, one with arrays for the nested records and one with objects, so both
  // forms must give the same value, and an object may sit inside an array.
  ServiceConfig positional_auth;
  positional_auth.game_release = ReleaseFeed{url("https://r.example/m.json"), std::nullopt};
  positional_auth.auth = AuthConfig{url("https://id.example"), "c", "a"};
  const Row rows[] = {
      {"{}", ServiceConfig{}},
      {" {\"news_url\": null}\n", ServiceConfig{}},
      {R"({"servers_url":null,"game_release":null,"launcher_release":null})", ServiceConfig{}},
      {R"({"news_url":"https://news.example"})", news_only},
      {full_document, full_config()},
      {"[null,null,null,null]", ServiceConfig{}},
      {R"([null,null,["https://r.example/m.json"],null,["https://id.example","c","a"]])", positional_auth},
      {R"([null,null,{"manifest_url":"https://r.example/m.json","public_key_hex":null},null,)"
       R"({"issuer":"https://id.example","client_id":"c","audience":"a"}])",
       positional_auth},
  };
  for (const Row& row : rows) {
    auto config = parse_service_config(row.text);
    // Stops at the first refused document, since the next line dereferences the result.
    ASSERT_TRUE(config) << row.text << ": " << config.error().text();
    EXPECT_EQ(*config, row.expected) << row.text;
  }
}

TEST(ServiceConfig, ManifestAddressKeepsItsTargetPlaceholderForLater) {
  auto config = parse_service_config(full_document);
  ASSERT_TRUE(config);
  // Compares the serialised text because full_config() sends its address through the same parser;
  // equality alone would not show how the braces are spelled.
  EXPECT_EQ(config->launcher_release->manifest_url.serialize(),
            "https://r.example/launcher/%7Btarget%7D/manifest.json");
}

TEST(ServiceConfig, RefusesBadDocumentsWithExactTexts) {
  struct Row {
    std::string text;
    std::string_view error;
  };
  // These 62 characters count towards the columns expected below. With 8 characters before them
  // and a comma after, the key "extra" starts at column 72; after the 21 characters of the array
  // row and a comma, the sixth value starts at column 85.
  constexpr std::string_view auth = R"({"issuer":"https://id.example","client_id":"c","audience":"a"})";
  const std::string with_extra = "{\"auth\":" + std::string(auth) + ",\"extra\":1}";
  const Row rows[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {" \n ", "EOF while parsing a value at line 2 column 2"},
      {"null", "invalid type: null, expected struct ServiceConfig at line 1 column 1"},
      {R"("https://a")", "invalid type: string, expected struct ServiceConfig at line 1 column 1"},
      {R"({"auth":null})", "invalid type: null, expected struct AuthConfig at line 1 column 9"},
      {R"({"news_ur":null})",
       "unknown field `news_ur`, expected one of `servers_url`, `news_url`, `game_release`, "
       "`launcher_release`, `auth` at line 1 column 2"},
      {with_extra,
       "unknown field `extra`, expected one of `servers_url`, `news_url`, `game_release`, "
       "`launcher_release`, `auth` at line 1 column 72"},
      {R"({"news_url":null,"news_url":null})", "duplicate field `news_url` at line 1 column 18"},
      {R"({} {})", "trailing characters at line 1 column 4"},
      {R"({"servers_url":5})", "invalid type: integer, expected an absolute URL at line 1 column 16"},
      {R"({"servers_url":"not a url"})",
       "invalid value: string, expected an absolute URL at line 1 column 16"},
      {R"({"servers_url":"servers.example"})",
       "invalid value: string, expected an absolute URL at line 1 column 16"},
      {R"([null,null,null])",
       "invalid length, expected struct ServiceConfig with 5 elements at line 1 column 16"},
      {"[null,null,null,null," + std::string(auth) + ",null]",
       "invalid length, expected struct ServiceConfig with 5 elements at line 1 column 85"},
      // Release feeds
      {R"({"game_release":{}})", "missing field `manifest_url` at line 1 column 18"},
      {R"({"game_release":{"public_key_hex":"ab"}})", "missing field `manifest_url` at line 1 column 39"},
      {R"({"game_release":[]})", "missing field `manifest_url` at line 1 column 18"},
      {R"({"game_release":{"manifest_url":"https://r/m","x":1}})",
       "unknown field `x`, expected one of `manifest_url`, `public_key_hex` at line 1 column 47"},
      {R"({"game_release":{"manifest_url":"https://r/m","manifest_url":"https://r/m"}})",
       "duplicate field `manifest_url` at line 1 column 47"},
      {R"({"game_release":{"manifest_url":"https://r/m","public_key_hex":7}})",
       "invalid type: integer, expected a string at line 1 column 64"},
      {R"({"game_release":"https://r/m"})",
       "invalid type: string, expected struct ReleaseFeed at line 1 column 17"},
      // Auth
      {R"({"auth":{"issuer":"https://id","client_id":"c"}})", "missing field `audience` at line 1 column 47"},
      {R"({"auth":{"issuer":"https://id","client_id":"c","audience":"a","scope":"x"}})",
       "unknown field `scope`, expected one of `issuer`, `client_id`, `audience` at line 1 column 63"},
      {R"({"auth":["https://id","c"]})", "missing field `audience` at line 1 column 26"},
      {R"({"auth":{"issuer":"/relative","client_id":"c","audience":"a"}})",
       "invalid value: string, expected an absolute URL at line 1 column 19"},
  };
  for (const Row& row : rows) {
    auto config = parse_service_config(row.text);
    // An accepted document has no error to read, so the test must stop here before error() is
    // called.
    ASSERT_FALSE(config) << row.text;
    EXPECT_EQ(config.error().text(), row.error) << row.text;
  }
}

TEST(ServiceConfig, ReleaseRootsAreOnlyFetchedOverClearHttps) {
  // Includes the narrow cases: a password with an empty user name, and a bare # whose fragment is
  // present but empty.
  const std::string_view refused[] = {
      "http://r.example/m.json",   "https://user@r.example/m.json", "https://:secret@r.example/m.json",
      "https://r.example/m.json#", "https://r.example/m.json#part", "ftp://r.example/m.json",
  };
  for (std::string_view address : refused) {
    // Each address starts after the same 36 characters, and the error points at the start of the
    // value, so column 37 holds for all of them.
    const std::string text = R"({"launcher_release":{"manifest_url":")" + std::string(address) + R"("}})";
    auto config = parse_service_config(text);
    ASSERT_FALSE(config) << address;
    EXPECT_EQ(config.error().text(),
              "invalid value: URL, expected an https URL without user name, password or fragment "
              "at line 1 column 37")
        << address;
  }
  // A port and a query are not among the refused parts and must pass.
  auto ports_and_queries = parse_service_config(
      R"({"game_release":{"manifest_url":"https://r.example:8443/m.json?channel=beta"}})");
  EXPECT_TRUE(ports_and_queries);
}

TEST(ServiceConfig, OnlyTheFirst64KiBAreRead) {
  // An object that closes at `close` bytes, padded with white space (or
  // junk) up to `total` bytes.
  auto document = [](std::size_t close, std::size_t total, char padding) {
    std::string text = R"({"news_url":"https://news.example/)";
    // Leaves two bytes for the closing quote and brace. The start is 34 bytes long, so a close of
    // 60,000 adds 59,964 letters. `close` must be at least 36 and `total` no less than `close`, or
    // the unsigned subtractions wrap round.
    text.append(close - text.size() - 2, 'a');
    text += "\"}";
    text.append(total - text.size(), padding);
    return text;
  };
  EXPECT_TRUE(parse_service_config(document(60'000, 70'000, ' ')));
  // The closing brace is the last byte within the limit.
  EXPECT_TRUE(parse_service_config(document(65'536, 70'000, ' ')));
  // The junk begins at byte 70,001, so it is cut off and never reaches the check for trailing
  // characters.
  EXPECT_TRUE(parse_service_config(document(60'000, 70'000, ' ') + "junk beyond the limit"));
  auto late = parse_service_config(document(66'000, 70'000, ' '));
  ASSERT_FALSE(late);
  // The cut falls inside the address string, so the error must be an early end of input and not a
  // complaint about the syntax.
  EXPECT_EQ(late.error().category(), json::JsonError::Category::Eof);
  // One byte over: the cut removes just the closing brace.
  EXPECT_FALSE(parse_service_config(document(65'537, 70'000, ' ')));
}

TEST(ServiceConfigFile, MissingUnreadableInvalidAndValid) {
  TempDir dir;
  auto missing = read_service_config_file(dir / "services.json");
  ASSERT_TRUE(missing);
  // A missing file is a success that holds an empty optional, so the outer result is asserted
  // first and the inner one tested here.
  EXPECT_FALSE(missing->has_value());

  // A folder gives an unreadable path without changing permissions. Whether opening it fails or
  // only the metadata shows a folder, the result is Unreadable.
  std::filesystem::create_directory(dir / "folder");
  auto unreadable = read_service_config_file(dir / "folder");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().is<ServiceConfigError::Unreadable>());
  EXPECT_EQ(unreadable.error().text(), "Could not read services.json");

  write_file(dir / "services.json", R"({"auth":null})");
  auto invalid = read_service_config_file(dir / "services.json");
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().is<ServiceConfigError::Invalid>());
  EXPECT_EQ(invalid.error().text(), "Invalid services.json; existing configuration was preserved");
  // The refused file must still hold the same bytes afterwards.
  EXPECT_EQ(testing::read_file(dir / "services.json"), R"({"auth":null})");

  // 70,000 line breaks are more than the whole limit, so the junk lies beyond it whatever the
  // length of full_document. This shows that the file reader stops there too.
  write_file(dir / "services.json", std::string(full_document) + std::string(70'000, '\n') + "junk");
  auto valid = read_service_config_file(dir / "services.json");
  ASSERT_TRUE(valid);
  ASSERT_TRUE(valid->has_value());
  // The first star opens the expected, the second the optional.
  EXPECT_EQ(**valid, full_config());
}

}  // namespace
}  // namespace tavrin::core
