#include "bugreport/redact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::bugreport {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(RedactTokens, HidesCredentialValuesAndKeepsTheRest) {
  const Case cases[] = {
      {"", ""},
      {"nothing to hide here", "nothing to hide here"},
      // Credential keys hide the next word whatever delimiters stand between.
      {"password hunter2 next", "password [redacted] next"},
      {"password: hunter2", "password: [redacted]"},
      {R"({"refresh_token":"r1","x":1})", R"({"refresh_token":"[redacted]","x":1})"},
      {"client_secret 's3' code_verifier (v9) id_token\u00A0t",
       "client_secret '[redacted]' code_verifier ([redacted]) id_token\u00A0[redacted]"},
      {"Access_Token: y PASSWORD=x", "Access_Token: [redacted] PASSWORD=[redacted]"},
      // Assignment keys only in the form key=value.
      {"code=abc&state=xyz&token=t1", "code=[redacted]&state=[redacted]&token=[redacted]"},
      {"https://id.example/cb?code=abc123&state=s1&lang=en",
       "https://id.example/cb?code=[redacted]&state=[redacted]&lang=en"},
      {"code abc state def token ghi", "code abc state def token ghi"},
      {"code: abc", "code: abc"},
      {"CODE=abc", "CODE=[redacted]"},
      // Schemes: the value after Bearer is hidden; after Basic only behind a key.
      {"Authorization: Bearer abc.def", "Authorization: Bearer [redacted]"},
      {"Authorization: Basic dXNlcjpw", "Authorization: Basic [redacted]"},
      {"Basic dXNlcjpw", "Basic dXNlcjpw"},
      {"bearer abc", "bearer [redacted]"},
      {"bearer=abc", "bearer=[redacted]"},
      // JSON Web Tokens: eyJ and exactly two dots, wherever they stand.
      {"sent eyJhbGciOi.eyJzdWIi.c2ln ok", "sent [redacted] ok"},
      {"token eyJhbGciOi.eyJzdWIi.c2ln", "token [redacted]"},
      {"eyJa.b eyJa.b.c.d EYJa.b.c eyJ..", "eyJa.b eyJa.b.c.d EYJa.b.c [redacted]"},
      // A key as the last word hides nothing; the flag ends with the line.
      {"password", "password"},
      {"code=", "code="},
      {"password\nhunter2", "password\n[redacted]"},  // a line feed here is white space
      // Passwords, secrets, cookies and proxy credentials hide the whole
      // rest of the line after ":" or "=".
      {"password: correct horse battery", "password: [redacted]"},
      {"password=hunter2 next", "password=[redacted]"},
      {"db secret = two words", "db secret = [redacted]"},
      {"client_secret=abc def", "client_secret=[redacted]"},
      {R"({"password":"correct horse","user":"bob"})", R"({"password":"[redacted])"},
      {"the secret passage opens", "the secret passage opens"},
      {"password: ", "password: "},
      {"Cookie: sid=abc123; theme=dark", "Cookie: [redacted]"},
      {"< set-cookie: sid=abc123; Path=/; HttpOnly", "< set-cookie: [redacted]"},
      {"cookie jar loaded", "cookie jar loaded"},
      {"Proxy-Authorization: Negotiate YIIabc def", "Proxy-Authorization: [redacted]"},
      {"Proxy-Authorization: Basic dXNlcjpw", "Proxy-Authorization: [redacted]"},
      {"a secret: x y\nnext", "a secret: [redacted]\nnext"},
      // API keys in queries and headers, tokens in URL fragments.
      {"GET /v1/x?api_key=K1&lang=en", "GET /v1/x?api_key=[redacted]&lang=en"},
      {"GET /v1/x?apikey=K2", "GET /v1/x?apikey=[redacted]"},
      {"X-Api-Key: K3 more", "X-Api-Key: [redacted] more"},
      {"https://x/cb#access_token=AT1&state=s1", "https://x/cb#access_token=[redacted]&state=[redacted]"},
      {"https://x/cb#token=abc", "https://x/cb#token=[redacted]"},
      // A token glued to other characters.
      {"sent Bearer%20eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl tail",
       "sent Bearer%20[redacted] tail"},
      {"GET /cb/eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln?x=1", "GET /cb/[redacted]?x=1"},
      {"x/eyJhbGciOiJIUzI1NiJ9.eyJzdWIi.c2ln/eyJhIjoxfQ0.eyJ.sig", "x/[redacted]/[redacted]"},
      {"keyJam.v1.2 /eyJhbGciOiJIUzI1NiJ9.eyJzdWIi.c2ln.more",
       "keyJam.v1.2 /eyJhbGciOiJIUzI1NiJ9.eyJzdWIi.c2ln.more"},
      // Bytes that are not UTF-8 belong to words.
      {"password \xFFsecret tail", "password [redacted] tail"},
      {"\xFFpassword x", "\xFFpassword x"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_tokens(c.input), c.expected) << c.input;
}

TEST(RedactTokens, HidesTheValueOfAnyKeyNamedForASecretInAnySpelling) {
  const Case cases[] = {
      // Headers, queries, forms and JSON: the name without case, "-" and "_"
      // ends in token, secret, password, passwd or apikey.
      {"api-key: X1 next", "api-key: [redacted] next"},
      {"GET /v1?Api-Key=X2&lang=en", "GET /v1?Api-Key=[redacted]&lang=en"},
      {"X-Auth-Token: X3", "X-Auth-Token: [redacted]"},
      {R"({"accessToken":"X4","user":"bob"})", R"({"accessToken":"[redacted]","user":"bob"})"},
      {R"({"refreshToken": "X5"})", R"({"refreshToken": "[redacted]"})"},
      {"grant=refresh&refreshToken=X6&x=1", "grant=refresh&refreshToken=[redacted]&x=1"},
      {"session_token: X7", "session_token: [redacted]"},
      {"TOKEN: X8", "TOKEN: [redacted]"},
      {"clientSecret=X9 ok", "clientSecret=[redacted] ok"},
      {"db_passwd=X10 ok", "db_passwd=[redacted] ok"},
      {"user.Password: X11", "user.Password: [redacted]"},
      // Only as a key: a value must be given with ":" or "=".
      {"the session token expired", "the session token expired"},
      {"refreshToken X12", "refreshToken X12"},
      {"tokens: 3 tokenizer=on", "tokens: 3 tokenizer=on"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_tokens(c.input), c.expected) << c.input;
}

TEST(RedactKnownSecrets, ReplacesSecretsOfEightCharactersAndMoreThenEachLine) {
  const struct {
    std::string text;
    std::vector<std::string> secrets;
    std::string expected;
  } cases[] = {
      {"x1234567y", {"1234567"}, "x1234567y"},
      {"a12345678b 12345678", {"12345678"}, "a[redacted]b [redacted]"},
      {"ABCDEFGH abcdefgh", {"abcdefgh"}, "ABCDEFGH [redacted]"},
      // Characters, not bytes: seven two-byte letters are too short.
      {"éééééééé", {"ééééééé"}, "éééééééé"},
      {"xéééééééé", {"éééééééé"}, "x[redacted]"},
      // Secrets are replaced before the text is split into lines.
      {"before line1\nline2x after", {"line1\nline2x"}, "before [redacted] after"},
      // In order, each on the result of the ones before.
      {"abcdefgh12 abcdefgh", {"abcdefgh12", "abcdefgh"}, "[redacted] [redacted]"},
      {"aaaaaaaaaa", {"aaaaaaaa"}, "[redacted]aa"},
      // Line endings become bare line feeds and a final one is dropped.
      {"a\r\nb\r\n", {}, "a\nb"},
      {"one\n\ntwo\n", {}, "one\n\ntwo"},
      {"", {"12345678"}, ""},
      // Then each line passes the token rules.
      {"rt=r0ll1ng-r3fr3sh\npassword=p", {"r0ll1ng-r3fr3sh"}, "rt=[redacted]\npassword=[redacted]"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_known_secrets(c.text, c.secrets), c.expected) << c.text;
}

}  // namespace
}  // namespace tavrin::bugreport
