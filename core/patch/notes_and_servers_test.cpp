/*
 * Checks the server list's rules on JSON text alone, and both fetches against a fake release
 * service. Small builders make good entries and lists, so that a table row can change the one
 * point it is about. Results are compared as short texts, which lets successes and errors share a
 * table.
 */
#include "core/patch/notes_and_servers.h"

#include <gtest/gtest.h>

#include <string>

#include "core/net/http_fetch.h"
#include "testing/fake_release_service.h"

namespace tavrin::core::patch {
namespace {

using testing::FakeReleaseService;

// Gives "ok 2" for a list of two and the error's name, such as "TooLarge", for a failure.
std::string outcome(const std::expected<std::vector<Server>, ServiceError>& result) {
  return result ? "ok " + std::to_string(result->size()) : result.error().debug();
}

// `extra` goes in as raw JSON after the availability and must bring its own leading comma; an
// empty one leaves the endpoint out.
std::string entry(std::string id, std::string extra = R"(,"endpoint":"https://eu1.example:7000/")") {
  return R"({"id":")" + id + R"(","name":"World","availability":"online")" + extra + "}";
}

// The ids run from w0 upwards without repeats, so only the count can make such a list fail.
std::string list_of(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + entry("w" + std::to_string(i));
  return out + "]";
}

TEST(ServerList, EntriesAreCheckedInOrderAndAllOrNothing) {
  // Limits are tried on both sides: 128 and 129 entries, ids of 64 and 65 bytes. The array form
  // gives an entry's values in field order and may stop before the optional endpoint.
  const struct {
    std::string name;
    std::string json;
    std::string expected;
  } cases[] = {
      {"128 entries", list_of(128), "ok 128"},
      {"129 entries", list_of(129), "TooLarge"},
      {"array form", R"([["a","A","maintenance",null],["b","","offline"]])", "ok 2"},
      {"no endpoint", "[" + entry("a", "") + "," + entry("b", R"(,"endpoint":null)") + "]", "ok 2"},
      {"same name twice", "[" + entry("a") + "," + entry("b") + "]", "ok 2"},
      {"same id twice", "[" + entry("a") + "," + entry("a") + "]", "Invalid"},
      {"id of 64", "[" + entry(std::string(64, 'i')) + "]", "ok 1"},
      {"id of 65", "[" + entry(std::string(65, 'i')) + "]", "Invalid"},
      {"empty id", "[" + entry("") + "]", "Invalid"},
      {"name of 129", R"([{"id":"a","name":")" + std::string(129, 'n') + R"(","availability":"online"}])",
       "Invalid"},
      {"unknown availability", R"([{"id":"a","name":"","availability":"busy"}])", "Invalid"},
      {"extra key", "[" + entry("a", R"(,"region":"eu")") + "]", "Invalid"},
      {"missing key", R"([{"id":"a","availability":"online"}])", "Invalid"},
      {"not a list", entry("a"), "Invalid"},
      {"unparseable endpoint", "[" + entry("a", R"(,"endpoint":"no scheme")") + "]", "Invalid"},
      {"http endpoint", "[" + entry("a", R"(,"endpoint":"http://eu1.example/")") + "]", "UnsafeUrl"},
      {"endpoint with a query", "[" + entry("a", R"(,"endpoint":"https://eu1.example/?x")") + "]",
       "UnsafeUrl"},
      {"endpoint with a user", "[" + entry("a", R"(,"endpoint":"https://u@eu1.example/")") + "]",
       "UnsafeUrl"},
      {"endpoint with a fragment", "[" + entry("a", R"(,"endpoint":"https://eu1.example/#")") + "]",
       "UnsafeUrl"},
      // The count is checked before any entry.
      {"129 with a bad one", list_of(128).substr(0, list_of(128).size() - 1) + "," + entry("w0") + "]",
       "TooLarge"},
  };
  // The last row cuts the closing bracket off 128 good entries and adds a second w0. Both the
  // count and an id are then wrong, and TooLarge must win.
  for (const auto& c : cases) EXPECT_EQ(outcome(parse_server_list(c.json)), c.expected) << c.name;

  const auto servers = parse_server_list("[" + entry("eu1") + "]").value();
  EXPECT_EQ(servers[0].availability, Availability::Online);
  EXPECT_EQ(servers[0].endpoint->serialize(), "https://eu1.example:7000/");
}

class HomeFeeds : public ::testing::Test {
 protected:
  // Trusts the fake service's own CA file, without which its https certificate would be refused.
  HttpClient client() const {
    return build_blocking_client({.trust = TrustAnchor::file(service.ca_file())}).value();
  }
  FakeReleaseService service;
};

TEST_F(HomeFeeds, NotesComeFromBesideTheManifest) {
  const Url manifest = parse_url(service.manifest_url()).value();
  // Exactly as long as the cap, which still passes; one byte more is refused below.
  service.serve_notes("2026.11.11-1", std::string(release_notes_cap_bytes, '#'));
  auto notes = fetch_release_notes(client(), manifest, "2026.11.11-1");
  ASSERT_TRUE(notes) << notes.error().debug();
  EXPECT_EQ(notes->size(), release_notes_cap_bytes);
  EXPECT_EQ(service.requests().back().path, "/game/releases/2026.11.11-1/notes.md");

  service.serve_notes("2", std::string(release_notes_cap_bytes + 1, '#'));
  EXPECT_EQ(fetch_release_notes(client(), manifest, "2").error().debug(), "TooLarge");
  // In UTF-8 the byte e9 opens a three-byte sequence, and here the text ends right after it.
  service.serve_notes("3", "caf\xe9");
  EXPECT_EQ(fetch_release_notes(client(), manifest, "3").error().debug(), "Invalid");
  // No notes were served for version 4, so the fetch's own error comes through.
  EXPECT_EQ(fetch_release_notes(client(), manifest, "4").error().debug(), "Network");
  // A mailto address takes no path segments, so this fails before any request.
  EXPECT_EQ(fetch_release_notes(client(), parse_url("mailto:x@example").value(), "1").error().debug(),
            "Invalid");
}

TEST_F(HomeFeeds, TheServerListIsFetchedThenChecked) {
  service.serve_server_list("[" + entry("eu1") + "]");
  const Url url = parse_url(service.servers_url()).value();
  EXPECT_EQ(outcome(fetch_server_list(client(), url)), "ok 1");
  // Blanks alone would be Invalid as JSON, so TooLarge shows that the size is refused before the
  // text is parsed.
  service.serve_server_list(std::string(server_list_cap_bytes + 1, ' '));
  EXPECT_EQ(outcome(fetch_server_list(client(), url)), "TooLarge");
  EXPECT_EQ(outcome(fetch_server_list(client(), parse_url("http://127.0.0.1/servers.json").value())),
            "UnsafeUrl");
}

}  // namespace
}  // namespace tavrin::core::patch
