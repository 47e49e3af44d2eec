/*
 * Checks the form encoder and parser against literal strings: one test serializes fields and
 * parses the result back, the other gives irregular input to the parser alone.
 */
#include "core/net/form_urlencoded.h"

#include <gtest/gtest.h>

namespace tavrin::core {
namespace {

TEST(FormUrlencoded, SignInFieldsSerializeAndParseBack) {
  // Covers separators inside a value, an empty value and an empty name. Escapes are per UTF-8
  // byte, so "ü" becomes %C3%BC.
  const std::vector<FormField> fields = {
      {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
      {"client_version", "2026.11.11-1+cbd5ab69"},
      {"scope", "openid profile email offline_access"},
      {"redirect_uri", "http://127.0.0.1:53117/callback"},
      {"odd name", "a&b=c%d~!'()*-._"},
      {"ünïcødé", ""},
      {"", "empty name"},
  };
  const std::string body = serialize_form_urlencoded(fields);
  EXPECT_EQ(body,
            "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"
            "&client_version=2026.11.11-1%2Bcbd5ab69"
            "&scope=openid+profile+email+offline_access"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A53117%2Fcallback"
            "&odd+name=a%26b%3Dc%25d%7E%21%27%28%29*-._"
            "&%C3%BCn%C3%AFc%C3%B8d%C3%A9="
            "&=empty+name");
  EXPECT_EQ(parse_form_urlencoded(body), fields);
  EXPECT_EQ(serialize_form_urlencoded({}), "");
}

TEST(FormUrlencoded, ParsingIsLenient) {
  struct Row {
    const char* input;
    std::vector<FormField> expected;
  };
  // Only the first '=' splits, so "k=a=b" has the value "a=b". The bytes FF and C3 each become
  // their own U+FFFD, which is EF BF BD in UTF-8.
  const Row rows[] = {
      {"", {}},
      {"&&", {}},
      {"code=abc&state=x%2By", {{"code", "abc"}, {"state", "x+y"}}},
      {"a+b=c+d%20e", {{"a b", "c d e"}}},
      {"flag&=v&k=a=b", {{"flag", ""}, {"", "v"}, {"k", "a=b"}}},
      {"k=%zz%4&k=%41", {{"k", "%zz%4"}, {"k", "A"}}},
      {"k=%FF%C3", {{"k", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"error=access_denied&error_description=User+said+no",
       {{"error", "access_denied"}, {"error_description", "User said no"}}},
  };
  for (const Row& row : rows) {
    // EXPECT_EQ lets later rows run after a mismatch, so the printed input tells which row failed.
    EXPECT_EQ(parse_form_urlencoded(row.input), row.expected) << row.input;
  }
}

}  // namespace
}  // namespace tavrin::core
