#include "bugreport/redact.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bugreport/redact_reference.h"

namespace tavrin::bugreport {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

// Every word the plain word rules hide lies inside a piece the program hides.
void expect_word_rules_met(std::string_view text) {
  RedactCarry carry;
  EXPECT_EQ(reference::fault_of(text, redacted_spans(text, carry)), std::nullopt) << text;
}

void expect_redacts(const Case& c) {
  EXPECT_EQ(redact_tokens(c.input), c.expected) << c.input;
  expect_word_rules_met(c.input);
}

// And a second pass changes nothing.
void expect_redacts_for_good(const Case& c) {
  expect_redacts(c);
  EXPECT_EQ(redact_tokens(c.expected), c.expected) << "again: " << c.input;
}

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
      // code= hides whatever follows, a number too; exit codes are written
      // as exit_code=.
      {"game exit: exit_code=0 name=none", "game exit: exit_code=0 name=none"},
      {"code=0xC0000409 code=-1073741819 code=404", "code=[redacted] code=[redacted] code=[redacted]"},
      {"code=12345678901 code=4/0AY0e-g7 code=0x", "code=[redacted] code=[redacted] code=[redacted]"},
      {"state=404&token=7", "state=[redacted]&token=[redacted]"},
      {"code: abc", "code: abc"},
      {"CODE=Abc1", "CODE=[redacted]"},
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
      {R"({"password":"correct horse","user":"bob"})", R"({"password":"[redacted]","user":"bob"})"},
      {"the secret passage opens", "the secret passage opens"},
      {"password: ", "password: "},
      {"Cookie: sid=abc123; theme=dark", "Cookie: [redacted]"},
      {"< set-cookie: sid=abc123; Path=/; HttpOnly", "< set-cookie: [redacted]"},
      {"cookie jar loaded", "cookie jar loaded"},
      {"Proxy-Authorization: Negotiate YIIabc def", "Proxy-Authorization: Negotiate [redacted] def"},
      {"Proxy-Authorization: Basic dXNlcjpw", "Proxy-Authorization: Basic [redacted]"},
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
      {"password \xFFhunter2 tail", "password [redacted] tail"},
      {"\xFFpassword x", "\xFFpassword x"},

      // OAuth bodies: a key name in value position hides the value after it,
      // and is hidden itself right after a credential key.
      {"grant_type=refresh_token&refresh_token=S1&client_id=x",
       "grant_type=refresh_token&[redacted]=[redacted]&client_id=x"},
      {R"({"token_type":"bearer","refresh_token":"S2"})",
       R"({"token_type":"bearer","[redacted]":"[redacted]"})"},
      {"token_type_hint=refresh_token&token=S3", "token_type_hint=refresh_token&[redacted]=[redacted]"},
      {"grant_type=password&password=S19", "grant_type=password&[redacted]=[redacted]"},
      {"Authorization: Token S10 next", "Authorization: [redacted] [redacted] next"},
      {"access_token=refresh_token&x=1", "access_token=[redacted]&[redacted]"},
      // Escaped line breaks and tabs, as the log file writes them, are spaces.
      {R"("refreshToken":\n    "S4")", R"("refreshToken":\n    "[redacted]")"},
      {R"(password\tS13\nnext)", R"(password[redacted]\nnext)"},
      {R"(\ncode=C1\r\ntoken=T1)", R"(\ncode=[redacted]\r\ntoken=[redacted])"},
      {R"(a secret: x y\nnext)", R"(a secret: [redacted]\nnext)"},
      // Values are hidden whole: up to white space, & , ; a quote or a bracket.
      {"X-Auth-Token: v1:S5 ok", "X-Auth-Token: [redacted] ok"},
      {"api_key=YWJj== next", "api_key=[redacted] next"},
      {"<password>S15</password>", "<password>[redacted]</password>"},
      {"access_token=S16; path=/", "access_token=[redacted]; path=/"},
      // Quoted strings up to their closing unescaped quote.
      {R"(access_token = "word S6" next)", R"(access_token = "[redacted]" next)"},
      {R"({"id_token":"ab\"S7","x":1})", R"({"id_token":"[redacted]","x":1})"},
      {R"({"id_token":"ab\\","x":"S17"})", R"({"id_token":"[redacted]","x":"S17"})"},
      {R"(body="{\"refresh_token\":\"S11\",\"x\":1}" ok)",
       R"(body="{\"refresh_token\":\"[redacted]\",\"x\":1}" ok)"},
      {R"({"access_token":"S14)", R"({"access_token":"[redacted])"},
      // An empty value: the next word is taken, as whatever delimiters stand between.
      {R"({"access_token":"","x":"y"})", R"({"access_token":"","[redacted]":"y"})"},
      // Percent-encoded separators count as what they encode.
      {"GET /cb%3Faccess_token%3DS8%26lang%3Den", "GET /cb%3Faccess_token%3D[redacted]%26lang%3Den"},
      {"q=%7B%22access_token%22%3A%22S12%22%7D", "q=%7B%22access_token%22%3A%22[redacted]%22%7D"},
      {"redirect%3fcode%3dC2%26state%3dS", "redirect%3fcode%3d[redacted]%26state%3d[redacted]"},
      {"code%3AC3", "code%3AC3"},
      // A key at the end of a line hides the first value of the next line.
      {"\"refreshToken\":\n  \"S9\",\n  \"x\": 1", "\"refreshToken\":\n  \"[redacted]\",\n  \"x\": 1"},
      {"Authorization: Bearer\nS18 x", "Authorization: Bearer\n[redacted] x"},
      // Key names ending in a secret's name, given with ":" or "=".
      {"secretKey: K1 ok", "secretKey: [redacted] ok"},
      {"private_key=K2&x=1", "private_key=[redacted]&x=1"},
      {"aws_secret_access_key = K3", "aws_secret_access_key = [redacted]"},
      {"pwd=K4 ok", "pwd=[redacted] ok"},
      {"credentials: K5 ok", "credentials: [redacted] ok"},
      {R"({"clientCredential":"K6"})", R"({"clientCredential":"[redacted]"})"},
      // Hidden already: left as it is.
      {"access_token=[redacted]&x=1", "access_token=[redacted]&x=1"},
      {R"("refresh_token": "[redacted]")", R"("refresh_token": "[redacted]")"},
      {"Authorization: Bearer [redacted] ok", "Authorization: Bearer [redacted] ok"},
      // Prose stays readable.
      {"the session token expired", "the session token expired"},
      {"credentials loaded from the keyring", "credentials loaded from the keyring"},
  };
  for (const Case& c : cases) expect_redacts(c);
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
      {"Session-TOKEN: X8", "Session-TOKEN: [redacted]"},
      {"clientSecret=X9 ok", "clientSecret=[redacted] ok"},
      {"db_passwd=X10 ok", "db_passwd=[redacted] ok"},
      {"user.Password: X11", "user.Password: [redacted]"},
      // Only as a key: a value must be given with ":" or "=".
      {"the session token expired", "the session token expired"},
      {"refreshToken X12", "refreshToken X12"},
      {"tokens: 3 tokenizer=on", "tokens: 3 tokenizer=on"},
  };
  for (const Case& c : cases) expect_redacts(c);
}

TEST(RedactTokens, HidesCredentialsInEveryShapeALogHoldsThem) {
  const Case cases[] = {
      // A list separator between a credential key and its value.
      {"password, hunter2 next", "password, [redacted] next"},
      {R"(["password","hunter2"])", R"(["password","[redacted]"])"},
      {"client_secret;v next", "client_secret;[redacted] next"},
      {"('Authorization', 'Basic dXNlcjpwYXNz')", "('Authorization', 'Basic [redacted]')"},
      // A key in value position applies its own rule, to any depth.
      {"pwd: X-Auth-Token: v ok", "pwd: [redacted]: [redacted] ok"},
      {R"(code= "refresh_token":"v")", R"(code= "[redacted]":"[redacted]")"},
      {"credential = Proxy-Authorization: Basic v ok",
       "credential = Proxy-Authorization: Basic [redacted] ok"},
      {"password: Cookie: a=v", "password: [redacted]"},
      {"access_token: id_token: refresh_token=v next",
       "access_token: [redacted]: refresh_token=[redacted] next"},
      {R"(password "abc refresh_token":"v" next)", R"(password "[redacted]":"[redacted]" next)"},
      // A password in an address; addresses without one stay.
      {"proxy http://bob:hunter2@proxy.example:8080/x failed",
       "proxy http://bob:[redacted]@proxy.example:8080/x failed"},
      {"(ftp://u:p@ss@host)", "(ftp://u:[redacted]@host)"},
      {"https://bob@host/a:b@c https://host/p?q=1#x", "https://bob@host/a:b@c https://host/p?q=1#x"},
      // JSON escaped inside a string.
      {R"({\u0022refresh_token\u0022:\u0022v\u0022,\u0022x\u0022:1})",
       R"({\u0022refresh_token\u0022:\u0022[redacted]\u0022,\u0022x\u0022:1})"},
      {R"(s='{\u0027password\u0027: \u0027a b\u0027}')",
       R"(s='{\u0027password\u0027: \u0027[redacted]\u0027}')"},
      // Command-line flags named for a credential.
      {"run --password v --verbose x", "run --password [redacted] --verbose x"},
      {"run --refresh-token=v -api-key k --token t",
       "run --refresh-token=[redacted] -api-key [redacted] --token [redacted]"},
      // Any scheme of an Authorization header: the value after it is hidden;
      // a word that is no scheme in use is hidden with it.
      {"Authorization: DPoP v next", "Authorization: [redacted] [redacted] next"},
      {"Proxy-Authorization: DPoP v next", "Proxy-Authorization: DPoP [redacted] next"},
      {"authorization: Custom v next", "authorization: [redacted] [redacted] next"},
      {"Authorization: abc123, Accept: json", "Authorization: [redacted], Accept: json"},
      {R"({"Authorization":"Bearer abc","x":1})", R"({"Authorization":"Bearer [redacted]","x":1})"},
      // Pass phrases.
      {"passphrase: correct horse", "passphrase: [redacted]"},
      {"gpg_passphrase=x y", "gpg_passphrase=[redacted] y"},
  };
  for (const Case& c : cases) expect_redacts_for_good(c);
}

// Whatever the program reads differently, the word rules still hold: a
// backslash, a bracket or a percent sign around a key or value changes nothing.
TEST(RedactTokens, HidesEveryWordTheWordRulesHide) {
  const Case cases[] = {
      {"GET /cb?code=12345678&state=x", "GET /cb?code=[redacted]&state=[redacted]"},
      {"GET /cb?code=5&lang=en", "GET /cb?code=[redacted]&lang=en"},
      // "%" belongs to words: an encoded blank or separator is part of the value.
      {"access_token=abc%20def next", "access_token=[redacted] next"},
      {"refresh_token=a%26b%22c", "refresh_token=[redacted]"},
      // The backslash delimits words.
      {R"(path\refresh_token abc)", R"(path\refresh_token [redacted])"},
      {R"(C:\Users\x\refresh_token\tS)", R"(C:\Users\x\refresh_token[redacted])"},
      // A scheme followed by any delimiter.
      {"id_token BASIC( value", "id_token [redacted] [redacted]"},
      {"authorization bearer[value]", "authorization [redacted]]"},
      {"password Basic? v", "password [redacted] [redacted]"},
      {"id_token Bearer{v}", "id_token [redacted]}"},
      {R"(bearer\value)", R"(bearer\[redacted])"},
      // A token's whole word, whatever is glued to it.
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln#frag ok", "[redacted] ok"},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln%3Fx=1", "[redacted]=1"},
      {"eyJ%20a.b.c", "[redacted]"},
      // Full lower-casing: the Kelvin sign lowers to k.
      {"ID_TO\u212AEN v", "ID_TO\u212AEN [redacted]"},
  };
  for (const Case& c : cases) expect_redacts_for_good(c);
}

TEST(RedactTokens, HidesAnObjectOrArrayGivenAsAValueWhole) {
  const Case cases[] = {
      {R"({"access_token":{"value":"s3cr3t"}})", R"({"access_token":{[redacted]}})"},
      {R"("refresh_token":["s3cr3t"] next)", R"("refresh_token":[[redacted]] next)"},
      // To the matching bracket; brackets inside strings are content.
      {R"({"password":{"a":"x}y","b":[1,{"c":2}]},"user":"bob"})",
       R"({"password":{[redacted]},"user":"bob"})"},
      {R"({\"accessToken\": {\"v\": \"x]\"}} ok)", R"({\"accessToken\": {[redacted]}} ok)"},
      {"session_token=[a, b] c", "session_token=[[redacted]] c"},
      // An unclosed one ends with its line.
      {"id_token: [a, b\nc]", "id_token: [[redacted]\nc]"},
      {R"({"access_token":{"v":"a)", R"({"access_token":{[redacted])"},
      // A key inside applies its own rule, also past the closing bracket.
      {"Authorization:[access_token})] v next", "Authorization:[[redacted]})] [redacted] next"},
      // A key inside a value that is no secret applies its own rule.
      {R"({"data":{"refresh_token":"x","n":1}})", R"({"data":{"refresh_token":"[redacted]","n":1}})"},
      // Only an object or array that opens as the value; an empty one is none.
      {R"({"id_token":"t"}, {"n": 1})", R"({"id_token":"[redacted]"}, {"n": 1})"},
      {"x-api-key: [] v next", "x-api-key: [] [redacted] next"},
  };
  for (const Case& c : cases) expect_redacts_for_good(c);
}

// The yardstick itself: the plain word rules, no more.
TEST(RedactReference, HidesTheWordAfterAKeyAndTokenShapedWordsOnly) {
  const Case cases[] = {
      {"password: hunter2 next", "password: [redacted] next"},
      {"code=abc&state=xyz&token=t1 code abc", "code=[redacted]&state=[redacted]&token=[redacted] code abc"},
      {"Authorization: Bearer v1 x", "Authorization: Bearer [redacted] x"},
      {"Authorization: Basic v1 x", "Authorization: Basic [redacted] x"},
      {"Basic v1 bearer v2", "Basic v1 bearer [redacted]"},
      {"PASSWORD x Access_Token y", "PASSWORD [redacted] Access_Token [redacted]"},
      {"eyJa.b.c eyJa.b EYJa.b.c x/eyJa.b.c", "[redacted] eyJa.b EYJa.b.c x/eyJa.b.c"},
      {"password\nhunter2", "password\n[redacted]"},
      {"a%20password=x%20y the password", "a%20password=x%20y the password"},
  };
  for (const Case& c : cases) EXPECT_EQ(reference::redact(c.input), c.expected) << c.input;
}

// Lines made of keys, schemes, delimiters and values in every order, from a
// fixed seed so a failure is repeated by running the test again.
std::vector<std::string> random_lines(std::size_t count, std::uint32_t seed) {
  const std::vector<std::string_view> keys = {"access_token",  "Refresh_Token", "ID_TOKEN",
                                              "client_secret", "code_verifier", "password",
                                              "Authorization", "bearer",        "code",
                                              "STATE",         "token",         "passphrase",
                                              "x-api-key",     "X-Auth-Token",  "accessToken",
                                              "session_token", "secret",        "Cookie",
                                              "--password",    "--token",       "proxy-authorization"};
  const std::vector<std::string_view> schemes = {"Basic", "bearer", "BEARER", "DPoP", "Token"};
  const std::vector<std::string_view> delimiters = {
      " ",   "\t",  "\n",  "\u00A0", "\u2028", "\u3000", "\"",      "'", "<",   ">", "(", ")",
      ",",   ";",   "&",   "?",      "{",      "}",      "[",       "]", "\\",  "=", ":", "#",
      "%20", "%3D", "%26", "%22",    "\\n",    "\\\"",   "\\u0022", "/", "://", "@"};
  const std::vector<std::string_view> values = {
      "v1",     "S3cr3t",     "a.b",      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIi.c2ln",
      "eyJa.b", "[redacted]", "redacted", "not",
      "https",  "u:p@h",      "5",        "0x5",
      "-1",     "en",         "%",        "\xFF",
      "\u00E9"};
  // A key with its value, as queries, headers, JSON and command lines write them.
  const std::vector<std::string_view> before_keys = {"", " ", "?", "&", "#", "\\", "/", "{\""};
  const std::vector<std::string_view> assignments = {"=",  ":",   ": ", "=\"",    "\":\"",  " ", "&",
                                                     "\\", "%3D", "=[", "\":{\"", "\":[\"", ","};
  std::mt19937 random(seed);
  const auto pick = [&](const std::vector<std::string_view>& from) { return from[random() % from.size()]; };
  std::vector<std::string> lines(count);
  for (std::string& line : lines) {
    const std::uint32_t pieces = 1 + random() % 6;
    for (std::uint32_t i = 0; i < pieces; ++i) {
      switch (random() % 6) {
        case 0:
          line += pick(keys);
          break;
        case 1:
          line += pick(schemes);
          break;
        case 2:
          line += pick(delimiters);
          break;
        case 3:
          line += pick(values);
          break;
        default:
          line.append(pick(before_keys)).append(pick(keys)).append(pick(assignments)).append(pick(values));
          break;
      }
    }
  }
  return lines;
}

TEST(RedactTokens, HidesWhatTheWordRulesHideInAnyLine) {
  const std::vector<std::string> lines = random_lines(100'000, 20261218);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    RedactCarry carry;
    ASSERT_EQ(reference::fault_of(lines[i], redacted_spans(lines[i], carry)), std::nullopt)
        << "line " << i << ": " << lines[i];
  }
}

TEST(RedactTokens, ASecondPassChangesNothingInAnyLine) {
  const std::vector<std::string> lines = random_lines(30'000, 20261219);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string once = redact_tokens(lines[i]);
    ASSERT_EQ(redact_tokens(once), once) << "line " << i << ": " << lines[i];
  }
}

// The launcher's own lines and ordinary values read as they were.
TEST(RedactTokens, KeepsProseAndValuesThatAreNoSecret) {
  const Case cases[] = {
      {"the sign-in service could not revoke the token: Connection refused",
       "the sign-in service could not revoke the token: Connection refused"},
      {"game exit: exit_code=unknown name=none reason=failed",
       "game exit: exit_code=unknown name=none reason=failed"},
      {R"(Invalid Fluent catalog language_code="en" area="home")",
       R"(Invalid Fluent catalog language_code="en" area="home")"},
      {"POST https://id.example/oauth2/token: 400 invalid_grant",
       "POST https://id.example/oauth2/token: 400 invalid_grant"},
      {"the session_token: not found", "the session_token: not found"},
      {"sessionToken=none; refreshToken: expired", "sessionToken=none; refreshToken: expired"},
      {"loaded /srv/tavrin/x.log from https://cdn.example/a.png?size=64",
       "loaded /srv/tavrin/x.log from https://cdn.example/a.png?size=64"},
      // code= hides its value in a query and outside one alike.
      {"game exit: code=unknown name=none", "game exit: code=[redacted] name=none"},
      {"https://id.example/cb?code=unknown&x=1", "https://id.example/cb?code=[redacted]&x=1"},
      {"code=unknown&state=s", "code=[redacted]&state=[redacted]"},
      {"code=SplxlOBeZQQYbYS6WxSbIA", "code=[redacted]"},
  };
  for (const Case& c : cases) expect_redacts(c);
}

TEST(RedactTokens, ACarryTakesAKeyAtTheEndOfOneTextToTheFirstValueOfTheNext) {
  const struct {
    std::vector<std::string> texts;
    std::vector<std::string> expected;
  } cases[] = {
      {{R"("refreshToken":)", R"(    "S9",)", R"(    "x": 1)"},
       {R"("refreshToken":)", R"(    "[redacted]",)", R"(    "x": 1)"}},
      // Blank lines in between keep it; a value that takes the rest of its
      // line takes the whole next one.
      {{"password:", "", "correct horse battery", "next"}, {"password:", "", "[redacted]", "next"}},
      {{"Authorization: Bearer", "abc def"}, {"Authorization: Bearer", "[redacted] def"}},
      {{"Authorization:", "DPoP v next"}, {"Authorization:", "[redacted] [redacted] next"}},
      {{"password", "hunter2 next"}, {"password", "[redacted] next"}},
      {{R"({"accessToken": [)", R"(  "S25"], "n": 1})"},
       {R"({"accessToken": [)", R"(  "[redacted]"], "n": 1})"}},
      {{"access_token=", "&x=1"}, {"access_token=", "&[redacted]"}},
      {{"the session token", "expired"}, {"the session token", "expired"}},
  };
  for (const auto& c : cases) {
    RedactCarry carry;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(redact_tokens(c.texts[i], carry), c.expected[i]) << c.texts[0] << " / " << c.texts[i];
    }
    EXPECT_EQ(carry.hide, RedactCarry::Hide::Nothing);
  }
  // Without a carry the key's turn ends with the text.
  EXPECT_EQ(redact_tokens(R"("refreshToken":)"), R"("refreshToken":)");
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
      // Each line is one event of the log: a key at its end does not reach
      // into the next one.
      {"x password:\n2026-12-17T08:00:00Z  INFO y", {}, "x password:\n2026-12-17T08:00:00Z  INFO y"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_known_secrets(c.text, c.secrets), c.expected) << c.text;
}

}  // namespace
}  // namespace tavrin::bugreport
