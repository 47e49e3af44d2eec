/*
 * Checks URL parsing, serialization, host parsing and reference resolution, partly against shared
 * JSON test data and partly against small tables written here. The two conformance tests load
 * their cases through load_shared_json, which repairs surrogate escapes in the text before the
 * JSON reader sees it, and each asserts a minimum case count so that an absent or shortened data
 * file can't pass. IDNA mismatches go through newer_unicode_reason, which either names an excuse
 * to be counted or leaves the case a failure. The remaining tests pin down canonical forms,
 * component values, error reasons, and which references resolve_reference accepts.
 */
#include "core/net/url.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "core/net/form_urlencoded.h"
#include "core/net/url_internal.h"

namespace tavrin::core {
namespace {

using nlohmann::json;

// Browsers hand the parser scalar values: a lone surrogate in the test data
// (written as a JSON escape) reaches it as U+FFFD. The JSON reader refuses
// lone surrogates, so they are replaced in the text first.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  const auto code_unit_at = [&](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::strtol(text.substr(i + 2, 4).c_str(), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    const long unit = code_unit_at(i);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    const long next = high ? code_unit_at(i + 6) : -1;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text, i, 12);
      // The loop's own ++i adds the last step: 11 + 1 skips the twelve characters of a pair, and 5
      // + 1 below skips the six of a lone escape.
      i += 11;
    } else if (high || low) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.append(text, i, 2);  // any other escape, kept whole
      ++i;
    }
  }
  return out;
}

// The public conformance data lives outside the repository; CTest says where.
json load_shared_json(const std::string& name) {
  const char* shared = std::getenv("TAVRIN_SHARED_DIR");
  // A missing variable or file is recorded as a failure and yields an empty array, so the caller's
  // loop runs zero times instead of throwing on missing fields.
  if (shared == nullptr) {
    ADD_FAILURE() << "TAVRIN_SHARED_DIR is not set; run the tests through ctest";
    return json::array();
  }
  const std::string path = std::string(shared) + "/testdata/url/" + name;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return json::array();
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return json::parse(replace_lone_surrogate_escapes(text));
}

// An absent port becomes the empty string, which is how the test data writes it, so both sides
// compare as text.
std::string port_text(const Url& url) { return url.port() ? std::to_string(*url.port()) : ""; }

TEST(UrlConformance, EveryCaseOfTheUrlTestDataPasses) {
  const json data = load_shared_json("urltestdata.json");
  int cases = 0;
  for (const json& item : data) {
    // String entries between the cases have no fields to read, so they are neither run nor
    // counted.
    if (item.is_string()) continue;
    ++cases;
    const std::string input = item.at("input");
    const bool has_base = !item.at("base").is_null();
    // Cases that should parse may leave the key out, hence the default of false.
    const bool expect_failure = item.value("failure", false);
    SCOPED_TRACE(testing::Message() << "input " << json(input).dump() << " base " << item.at("base").dump());

    std::optional<Url> base;
    if (has_base) {
      auto parsed_base = parse_url(item.at("base").get<std::string>());
      // A base that does not parse is acceptable only in a case that expects failure. There is
      // then nothing to resolve against, so the case ends here either way.
      if (!parsed_base) {
        EXPECT_TRUE(expect_failure) << "base does not parse: " << parsed_base.error().text();
        continue;
      }
      base = std::move(*parsed_base);
    }
    // The pointer refers into the local optional, which lives until the end of this iteration; a
    // null pointer means that the input has to stand on its own.
    const auto url = parse_url(input, base ? &*base : nullptr);
    if (expect_failure) {
      // The streamed text is evaluated only when the expectation fails, that is when url holds a
      // value, so the dereference is valid. The messages that call error() elsewhere rely on the
      // same rule.
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->serialize();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "refused: " << url.error().text();
      continue;
    }
    EXPECT_EQ(url->serialize(), item.at("href").get<std::string>());
    // scheme() leaves out the colon that the data's "protocol" includes.
    EXPECT_EQ(url->scheme() + ":", item.at("protocol").get<std::string>());
    EXPECT_EQ(url->username(), item.at("username").get<std::string>());
    EXPECT_EQ(url->password(), item.at("password").get<std::string>());
    EXPECT_EQ(url->host_port(), item.at("host").get<std::string>());
    EXPECT_EQ(url->hostname(), item.at("hostname").get<std::string>());
    EXPECT_EQ(port_text(*url), item.at("port").get<std::string>());
    EXPECT_EQ(url->pathname(), item.at("pathname").get<std::string>());
    EXPECT_EQ(url->search(), item.at("search").get<std::string>());
    EXPECT_EQ(url->hash(), item.at("hash").get<std::string>());
    // Not every case states an origin or search parameters, so these two are compared only where
    // the data has them.
    if (item.contains("origin")) {
      EXPECT_EQ(url->origin(), item.at("origin").get<std::string>());
    }
    if (item.contains("searchParams")) {
      // A URL without a query gives no fields, the same as an empty query. The fields are parsed
      // and written out again, so this checks both directions of the form encoding.
      const auto fields = parse_form_urlencoded(url->query().value_or(""));
      EXPECT_EQ(serialize_form_urlencoded(fields), item.at("searchParams").get<std::string>());
    }
    // What the parser gives back must survive its own serialization.
    const auto again = parse_url(url->serialize());
    // Compares the Url values and not just their text, so a component that moved to another place
    // in the record would show even if the string stayed the same.
    EXPECT_TRUE(again.has_value() && *again == *url) << "serialization does not read back";
  }
  // Without this floor an empty array would let the loop pass with nothing checked.
  EXPECT_GT(cases, 800);
}

// The IDNA data follows a newer Unicode than Debian's ICU 72 (Unicode 15.0).
// A case that fails here is excused only when it holds a code point that
// ICU 72 cannot judge as the data does; every other case must pass.
std::string_view newer_unicode_reason(std::string_view input) {
  const auto changed_after_15_0 = [](char32_t c) {
    // Disallowed or mapped otherwise by UTS 46 for Unicode 15.0, mapped or
    // ignored by later versions: Georgian capitals, palochka, capital sharp s,
    // turned F, reversed C, five CJK compatibility ideographs, Hangul fillers,
    // Khmer inherent vowels, musical formatting marks.
    return c == 0x04C0 || (c >= 0x10A0 && c <= 0x10C5) || c == 0x10C7 || c == 0x10CD || c == 0x1E9E ||
           c == 0x2132 || c == 0x2183 || c == 0x2F868 || c == 0x2F874 || c == 0x2F91F || c == 0x2F95F ||
           c == 0x2F9BF || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x3164 ||
           c == 0xFFA0 || (c >= 0x1D173 && c <= 0x1D17A);
  };
  // Scans the input as written: a code point that appears only in encoded form inside an "xn--"
  // label is not seen, so such a case gets no excuse.
  for (const char32_t c : url_internal::utf8_decode(input)) {
    if (u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED) return "assigned after Unicode 15.0";
    if (changed_after_15_0(c)) return "IDNA status changed after Unicode 15.0";
  }
  // An empty view means no excuse, and the caller then reports the failure.
  return {};
}

TEST(UrlConformance, EveryIdnaCaseThroughTheHostParser) {
  const json data = load_shared_json("IdnaTestV2.json");
  int cases = 0;
  // The keys are views of the string literals returned by newer_unicode_reason, so they stay valid
  // for the life of the map.
  std::map<std::string_view, int> excused;
  for (const json& item : data) {
    if (item.is_string()) continue;
    const std::string input = item.at("input");
    // The URL parser never hands an empty host to the host parser of a
    // special URL: it fails with "host-missing" first.
    if (input.empty()) continue;
    ++cases;
    const auto host = url_internal::parse_host(input, false);
    const json& output = item.at("output");
    // A null output means the host must be refused. Otherwise it must parse, and has_value() is
    // tested first so that a refused host is never dereferenced.
    const bool passed =
        output.is_null() ? !host.has_value() : host.has_value() && json(serialize_host(*host)) == output;
    if (passed) continue;
    // Reached only after a mismatch, so a case that holds a newer code point but still gives the
    // expected result is not counted as excused.
    if (const std::string_view reason = newer_unicode_reason(input); !reason.empty()) {
      ++excused[reason];
      continue;
    }
    // The last argument of dump() escapes everything outside ASCII, which makes invisible or
    // look-alike characters in the failing input readable.
    ADD_FAILURE() << "input " << json(input).dump(-1, ' ', true) << " " << item.value("comment", "")
                  << ": expected " << output.dump() << ", got "
                  << (host ? serialize_host(*host) : host.error().text());
  }
  EXPECT_GT(cases, 2000);
  int excused_total = 0;
  for (const auto& [reason, count] : excused) {
    std::cout << "excused IDNA cases, " << reason << ": " << count << "\n";
    excused_total += count;
  }
  // A parser fault hiding behind the excuse would show as a jump in the count.
  EXPECT_LE(excused_total, 80);
}

// What the release rules and the service-address rule rely on.
TEST(Url, ReleaseAddressesEqualTheirSerializationOnlyInCanonicalForm) {
  struct Row {
    const char* input;
    const char* serialized;
  };
  // Rows with two equal columns are already canonical; the others show one kind of rewriting or
  // more. In "0x7f.1" the first part is hexadecimal 127 and the last part fills the remaining
  // three bytes, giving 127.0.0.1. Port 443 disappears because it is the default for https, while
  // 8443 stays.
  const Row rows[] = {
      {"https://cdn.tavrin.game/objects/", "https://cdn.tavrin.game/objects/"},
      {"https://cdn.tavrin.game:8443/objects/", "https://cdn.tavrin.game:8443/objects/"},
      {"https://127.0.0.1:9/a/b", "https://127.0.0.1:9/a/b"},
      {"https://[2001:db8::1]/x", "https://[2001:db8::1]/x"},
      {"https://CDN.Tavrin.game/objects/", "https://cdn.tavrin.game/objects/"},
      {"https://cdn.tavrin.game:443/objects/", "https://cdn.tavrin.game/objects/"},
      {"https://cdn.tavrin.game", "https://cdn.tavrin.game/"},
      {"https://cdn.tavrin.game/./objects/", "https://cdn.tavrin.game/objects/"},
      {"https://cdn.tavrin.game/a/../objects/", "https://cdn.tavrin.game/objects/"},
      {"https://@cdn.tavrin.game/objects/", "https://cdn.tavrin.game/objects/"},
      {"https://cdn.tavrin.game/a b/<c>", "https://cdn.tavrin.game/a%20b/%3Cc%3E"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://[2001:db8:0:0:0:0:0:1]/", "https://[2001:db8::1]/"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/"},
      {"https://BÜCHER.ab--c.-x-/", "https://xn--bcher-kva.ab--c.-x-/"},
      {"https://xn--pokxncvks.example/", "https://xn--pokxncvks.example/"},
      {"https://cdn.tavrin.game\\objects\\", "https://cdn.tavrin.game/objects/"},
  };
  for (const Row& row : rows) {
    const auto url = parse_url(row.input);
    ASSERT_TRUE(url.has_value()) << row.input << ": " << url.error().text();
    EXPECT_EQ(url->serialize(), row.serialized) << row.input;
  }
}

// The optionals tell an absent part from an empty one. hash() gives "" for an empty fragment, so
// the difference shows in fragment(), in the serialization and in equality.
TEST(Url, LoneHashIsAPresentEmptyFragmentAndLoneQuestionMarkAnEmptyQuery) {
  const auto plain = parse_url("https://id.tavrin.game/");
  const auto hashed = parse_url("https://id.tavrin.game/#");
  const auto queried = parse_url("https://id.tavrin.game/?");
  ASSERT_TRUE(plain && hashed && queried);
  EXPECT_FALSE(plain->fragment().has_value());
  EXPECT_FALSE(plain->query().has_value());
  EXPECT_EQ(hashed->fragment(), std::optional<std::string>(""));
  EXPECT_EQ(hashed->hash(), "");
  EXPECT_EQ(hashed->serialize(), "https://id.tavrin.game/#");
  EXPECT_EQ(queried->query(), std::optional<std::string>(""));
  EXPECT_EQ(queried->serialize(), "https://id.tavrin.game/?");
  EXPECT_NE(*plain, *hashed);
}

TEST(Url, ComponentsOfAnAddressWithCredentials) {
  // The last '@' ends the credentials and the first ':' splits them, so the password is "p@ss" and
  // its '@' is stored as %40. The scheme and host are lower-cased, but an existing escape such as
  // %7e keeps its spelling.
  const auto url = parse_url("HTTPS://us er:p@ss@Example.COM:8443/a/%7e?q=1#top");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "us%20er");
  EXPECT_EQ(url->password(), "p%40ss");
  EXPECT_EQ(url->host(), std::optional<Host>(DomainHost{"example.com"}));
  EXPECT_EQ(url->port(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "%7e"}));
  EXPECT_EQ(url->query(), std::optional<std::string>("q=1"));
  EXPECT_EQ(url->fragment(), std::optional<std::string>("top"));
  EXPECT_EQ(url->origin(), "https://example.com:8443");
  EXPECT_FALSE(url->has_opaque_path());
  EXPECT_TRUE(url->is_special());
}

TEST(Url, RefusalsNameTheProblem) {
  struct Row {
    const char* input;
    const char* reason;
  };
  // Boundary cases: 65536 is one more than a 16-bit port can hold, and the twenty-digit port must
  // be refused as out of range rather than wrap round to a small number. 1.2.3.4.5 has five parts
  // where four are allowed, and 256 does not fit in one byte. The %2F is decoded before the host
  // is checked, so it counts as a '/' in the domain.
  const Row rows[] = {
      {"", "missing-scheme-non-relative-URL"},
      {"/oauth2/token", "missing-scheme-non-relative-URL"},
      {"https://", "host-missing"},
      {"https://user@/x", "host-missing"},
      {"https://h:65536/", "port-out-of-range"},
      {"https://h:99999999999999999999/", "port-out-of-range"},
      {"https://h:8a/", "port-invalid"},
      {"https://[::1/", "IPv6-unclosed"},
      {"https://1.2.3.4.5/", "IPv4-too-many-parts"},
      {"https://256.1.1.1/", "IPv4-out-of-range-part"},
      {"https://a b/", "domain-invalid-code-point"},
      {"https://bücher.xn--a/", "domain-to-ASCII"},
      // Decodes to a label that itself starts with "xn--".
      {"https://bücher.xn--xn---3ra/", "domain-to-ASCII"},
      {"https://bücher.example%2Fx/", "domain-invalid-code-point"},
  };
  for (const Row& row : rows) {
    const auto url = parse_url(row.input);
    // Must stop the test rather than just record a failure, because error() may be read only when
    // there is no value.
    ASSERT_FALSE(url.has_value()) << row.input;
    const auto* invalid = url.error().get<UrlError::Invalid>();
    // get() gives null when the error holds another alternative, and the next line dereferences
    // the pointer.
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->reason, row.reason) << row.input;
  }
  const UrlError error = UrlError::Invalid{"host-missing"};
  EXPECT_EQ(error.text(), "invalid URL: host-missing");
  EXPECT_EQ(error.debug(), R"(Invalid { reason: "host-missing" })");
  EXPECT_EQ(error.source(), nullptr);
}

TEST(ResolveReference, AbsolutePathReplacesPathQueryAndFragmentOfTheBase) {
  struct Row {
    const char* base;
    const char* reference;
    const char* expected;
  };
  // The base contributes its scheme, host and port; its path is dropped with or without a trailing
  // slash. In "/a/./b/../../oauth2/revoke" the two ".." remove b and then a, and a ".." at the
  // root has nothing to remove, so "/../oauth2/userinfo" stays below the root.
  const Row rows[] = {
      {"https://id.tavrin.game", "/oauth2/token", "https://id.tavrin.game/oauth2/token"},
      {"https://id.tavrin.game/", "/oauth2/token", "https://id.tavrin.game/oauth2/token"},
      {"https://id.tavrin.game/realm", "/oauth2/token", "https://id.tavrin.game/oauth2/token"},
      {"https://id.tavrin.game/realm/", "/oauth2/token", "https://id.tavrin.game/oauth2/token"},
      {"https://id.tavrin.game:8443/realm?x=1#f", "/oauth2/device_authorization",
       "https://id.tavrin.game:8443/oauth2/device_authorization"},
      {"https://127.0.0.1:4000/r/", "/oauth2/authorize?a=b#c",
       "https://127.0.0.1:4000/oauth2/authorize?a=b#c"},
      {"https://id.tavrin.game/realm", "/a/./b/../../oauth2/revoke", "https://id.tavrin.game/oauth2/revoke"},
      {"https://id.tavrin.game/realm", "/../oauth2/userinfo", "https://id.tavrin.game/oauth2/userinfo"},
      {"https://id.tavrin.game/realm", "/x#", "https://id.tavrin.game/x#"},
  };
  for (const Row& row : rows) {
    const auto base = parse_url(row.base);
    ASSERT_TRUE(base.has_value()) << row.base;
    const auto resolved = resolve_reference(*base, row.reference);
    ASSERT_TRUE(resolved.has_value()) << row.base << " + " << row.reference;
    EXPECT_EQ(resolved->serialize(), row.expected) << row.base << " + " << row.reference;
  }
}

TEST(ResolveReference, OtherKindsOfReferenceAreRefused) {
  const auto base = parse_url("https://id.tavrin.game/realm/");
  ASSERT_TRUE(base.has_value());
  // Accepted references start with a single '/', so that the host stays the base's. The URL parser
  // drops tabs and line breaks, which would turn "/\t/evil.example/x" into "//evil.example/x" and
  // change the host. "/token\t" shows that such a character is refused at the end too.
  for (const char* reference :
       {"", "oauth2/token", "//evil.example/oauth2/token", "https://evil.example/", "/\t/evil.example/x",
        "/\n/evil.example/x", "/\r/evil.example/x", "/token\t"}) {
    EXPECT_FALSE(resolve_reference(*base, reference).has_value()) << reference;
  }
}

}  // namespace
}  // namespace tavrin::core
