/*
 * Exercises the browser sign-in against a fake identity service. Most tests start the listener on
 * another thread through RunningSignIn, play the browser's part by visiting the authorization
 * address or the listener's port, and then read the outcome as text. One does the same with a real
 * headless Chromium when PATH has one. The others look at the address itself, at cancelling on a
 * fake clock, and at the listener closing when a sign-in is dropped.
 */
#include "core/auth/browser_sign_in.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <sstream>

#include "core/auth/pkce.h"
#include "core/auth/sign_in_outcome_test.h"
#include "testing/child_process.h"
#include "testing/fake_clock.h"
#include "testing/fake_identity_service.h"
#include "testing/scripted_browser.h"
#include "testing/temp_dir.h"

namespace tavrin::core::auth {
namespace {

using namespace std::chrono_literals;
using testing::FakeIdentityService;

// A browser sign-in whose listener runs on its own thread, as the launcher
// runs it on a background task; dropped early, it is cancelled.
class RunningSignIn {
 public:
  explicit RunningSignIn(const AuthClient& client) {
    auto begun = begin_browser_sign_in(client);
    if (!begun) {
      ADD_FAILURE() << begun.error().debug();
      // A future that is already filled with the error lets outcome() and wait_for() work as usual
      // after a failed start.
      std::promise<std::expected<AccountSession, AuthError>> failed;
      failed.set_value(std::unexpected(begun.error()));
      outcome_ = failed.get_future();
      return;
    }
    // The address and port are copied out now, because the sign-in is moved into the task below.
    authorization_url_ = begun->authorization_url();
    port_ = *begun->redirect_uri().port();
    // The task holds the client by reference, so the client must outlive this object. The stop
    // token is copied, and it shares its state with cancel_.
    outcome_ = std::async(std::launch::async,
                          [&client, sign_in = std::move(*begun), cancel = cancel_.get_token()]() mutable {
                            return run_loopback_listener(client, std::move(sign_in),
                                                         CancellableClock(platform::real_clock(), cancel));
                          });
  }
  // The stop has to come first: destroying the future of std::async blocks until its task ends,
  // and a listener nobody visits would wait out its full 900 s.
  ~RunningSignIn() { cancel_.request_stop(); }
  void cancel() { cancel_.request_stop(); }
  std::future_status wait_for(platform::Duration limit) { return outcome_.wait_for(limit); }

  const std::string& authorization_url() const { return authorization_url_; }
  std::uint16_t port() const { return port_; }
  // Blocks until the sign-in ends. It takes the result out of the future, so it can be called only
  // once per object, and wait_for() must not follow it.
  std::string outcome() { return outcome_of(outcome_.get()); }
  // True if the task has not finished within 100 ms, so a passing check costs that long.
  bool still_waiting() { return outcome_.wait_for(100ms) == std::future_status::timeout; }

 private:
  std::stop_source cancel_;
  std::string authorization_url_;
  std::uint16_t port_ = 0;
  std::future<std::expected<AccountSession, AuthError>> outcome_;
};

class BrowserSignInTest : public ::testing::Test {
 protected:
  BrowserSignInTest() : client_(*new_auth_client(service_.auth_config(), service_.client_options())) {}

  // Declared before client_, whose initializer reads this service's configuration.
  FakeIdentityService service_;
  AuthClient client_;
};

TEST_F(BrowserSignInTest, AuthorizationAddressCarriesTheRequestInOrder) {
  auto begun = begin_browser_sign_in(client_);
  ASSERT_TRUE(begun);
  const auto url = parse_url(begun->authorization_url());
  ASSERT_TRUE(url);
  // Origin and path are compared without the query, whose values change with every sign-in.
  EXPECT_EQ(url->origin() + url->pathname(), service_.issuer() + "/oauth2/authorize");
  const auto query = parse_form_urlencoded(*url->query());
  EXPECT_THAT(names_of(query), ::testing::ElementsAre("response_type", "client_id", "state", "code_challenge",
                                                      "code_challenge_method", "redirect_uri", "scope"));
  EXPECT_EQ(query[0].value, "code");
  EXPECT_EQ(query[1].value, "tavrin-launcher");
  // 22 characters is the length of 16 bytes in unpadded base64url.
  EXPECT_EQ(query[2].value.size(), 22u);
  // 43 characters is the unpadded base64url length of a 32-byte SHA-256 digest, which is what S256
  // yields.
  EXPECT_EQ(query[3].value.size(), 43u);
  EXPECT_EQ(query[4].value, "S256");
  EXPECT_EQ(query[5].value,
            "http://127.0.0.1:" + std::to_string(*begun->redirect_uri().port()) + "/callback");
  EXPECT_EQ(query[6].value, "openid profile email offline_access");

  // The first sign-in is still alive here, so both listeners are open at once and must have
  // different ports.
  auto other = begin_browser_sign_in(client_);
  ASSERT_TRUE(other);
  EXPECT_NE(other->authorization_url(), begun->authorization_url());
  EXPECT_NE(other->redirect_uri(), begun->redirect_uri());
}

TEST_F(BrowserSignInTest, SignsInThroughTheBrowserEndToEnd) {
  service_.set_account({.sub = "account-9", .name = "", .email = "carol@example.net"});
  RunningSignIn sign_in(client_);
  const auto answer = service_.visit_in_browser(sign_in.authorization_url());
  EXPECT_EQ(answer.status, 200);
  EXPECT_THAT(answer.body, ::testing::HasSubstr("Authorization received. Return to Tavrin."));
  // The session is shown by its masked email address here; the accounts with a name in the tests
  // below are shown by that name.
  EXPECT_EQ(sign_in.outcome(), "session ca•••@e•••.net");

  const auto exchange = service_.token_requests();
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_THAT(names_of(exchange[0].form),
              ::testing::ElementsAre("grant_type", "code", "redirect_uri", "code_verifier", "client_id",
                                     "resource", "client_version", "platform"));
  // The service checked the verifier against the challenge it saw.
  const auto seen = parse_form_urlencoded(service_.requests("/oauth2/authorize")[0].query);
  // Hashes the verifier that was sent and compares it with the fourth query field, code_challenge,
  // whose position the test above fixes.
  EXPECT_EQ(pkce_challenge(*exchange[0].field("code_verifier")), seen[3].value);
  // outcome() has waited for the task, so the port must be closed by now.
  EXPECT_TRUE(testing::RawConnection::refused(sign_in.port()));
}

// The Chromium program on PATH, if any.
std::optional<std::filesystem::path> find_chromium() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::istringstream folders(path);
  // Folders are tried in PATH order, and in each one "chromium" comes before "chromium-browser".
  for (std::string folder; std::getline(folders, folder, ':');) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::filesystem::path candidate = std::filesystem::path(folder) / name;
      // Empty PATH entries are skipped; they would turn the candidate into a path relative to the
      // current folder.
      if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return std::nullopt;
}

// The URL opener of this test: headless Chromium with a profile of its own,
// printing the page it ends on. The address is handed over as an argument,
// never through a shell's parsing. The fake service's certificate comes
// from a throw-away authority the browser does not know, hence the
// certificate errors it is told to pass over; its chatter on standard error
// is dropped.
std::expected<testing::ChildProcess, platform::OsError> open_in_headless_chromium(
    const std::filesystem::path& chromium, const std::filesystem::path& profile, const std::string& url) {
  // The word after the script becomes $0 and the rest become "$@", so the quoted exec passes them
  // on unchanged. Because exec replaces the shell, wait() reports the browser's own exit status.
  std::vector<std::string> arguments = {"-c",
                                        "exec \"$0\" \"$@\" 2>/dev/null",
                                        chromium.string(),
                                        "--headless",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--ignore-certificate-errors",
                                        "--user-data-dir=" + profile.string(),
                                        "--timeout=60000",
                                        "--dump-dom"};
  // Chromium refuses to run as root inside its own sandbox.
  if (::geteuid() == 0) arguments.emplace_back("--no-sandbox");
  // Added last, after every option. Its "&" characters would split the command if the address were
  // part of the script text.
  arguments.push_back(url);
  return testing::ChildProcess::spawn("/bin/sh", arguments);
}

TEST_F(BrowserSignInTest, SignsInThroughARealBrowser) {
  const auto chromium = find_chromium();
  if (!chromium) GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it)";
  service_.set_account({.sub = "account-4", .name = "Dana Real", .email = "dana@example.net"});
  RunningSignIn sign_in(client_);
  // Declared before the browser, so the profile folder is removed only after the process object is
  // gone.
  testing::TempDir profile;

  auto browser = open_in_headless_chromium(*chromium, profile.path(), sign_in.authorization_url());
  ASSERT_TRUE(browser.has_value()) << browser.error().text();
  // The output is read to its end before wait(), so the browser cannot stall on a full pipe.
  std::string page;
  while (auto line = browser->read_line()) page += *line + "\n";
  EXPECT_EQ(browser->wait(), 0);

  // The browser followed the service's redirect to the listener and shows its answer.
  EXPECT_THAT(page, ::testing::HasSubstr("Authorization received. Return to Tavrin."));
  // Puts a limit on the wait, as outcome() alone would block for as long as the sign-in runs.
  ASSERT_EQ(sign_in.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(sign_in.outcome(), "session Dana Real");
  EXPECT_EQ(service_.requests("/oauth2/authorize").size(), 1u);
  EXPECT_EQ(service_.token_requests().size(), 1u);
  EXPECT_TRUE(testing::RawConnection::refused(sign_in.port()));
}

TEST_F(BrowserSignInTest, AnIconRequestGetsNotFoundAndTheSignInGoesOn) {
  RunningSignIn sign_in(client_);
  const auto icon = testing::browser_get(sign_in.port(), "/favicon.ico");
  EXPECT_EQ(icon.status, 404);
  EXPECT_THAT(icon.body, ::testing::HasSubstr("Not found."));
  // A request for another path must not use up the wait for the callback; the visit below reaches
  // the same listener.
  EXPECT_TRUE(sign_in.still_waiting());
  EXPECT_EQ(service_.visit_in_browser(sign_in.authorization_url()).status, 200);
  EXPECT_EQ(sign_in.outcome(), "session Alice Tester");
}

TEST_F(BrowserSignInTest, ErrorsReportedToTheCallbackEndTheSignIn) {
  struct Case {
    std::string error;
    std::string outcome;
  };
  // Case is spelled out because a bare braced list in a range-for gives the compiler no type to
  // deduce.
  for (const Case& c :
       {Case{"access_denied", "Denied"}, Case{"server_error", "Rejected(\"server_error\")"}}) {
    // The error stays set on the shared service until the next round replaces it, while every
    // round opens a new listener.
    service_.set_authorize_error(c.error);
    RunningSignIn sign_in(client_);
    const auto answer = service_.visit_in_browser(sign_in.authorization_url());
    EXPECT_EQ(answer.status, 400);
    EXPECT_THAT(answer.body, ::testing::HasSubstr("Sign-in failed. Return to Tavrin and try again."));
    EXPECT_EQ(sign_in.outcome(), c.outcome);
  }
  // Covers both rounds: a callback without a code must never lead to a token request.
  EXPECT_TRUE(service_.token_requests().empty());
}

TEST_F(BrowserSignInTest, AForgedCallbackEndsTheSignInWithoutAnExchange) {
  RunningSignIn sign_in(client_);
  // The state does not match the one drawn for this sign-in, so the code beside it is not used.
  // Unlike the icon request, this visit is to the callback path and ends the wait.
  const auto answer = testing::browser_get(sign_in.port(), "/callback?state=guessed&code=stolen");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(sign_in.outcome(), "Invalid");
  EXPECT_TRUE(service_.token_requests().empty());
}

TEST_F(BrowserSignInTest, ExchangeFailuresAndBadTokensEndTheSignIn) {
  struct Case {
    std::string name;
    std::optional<testing::Reply> reply;
    bool bad_issuer;
    std::string outcome;
  };
  // The first two cases replace the token answer. The third leaves the service's own answer in
  // place but changes the issuer claim in the ID token, so the request succeeds and validation has
  // to fail.
  const Case cases[] = {
      {"code refused", FakeIdentityService::oauth_error(400, "invalid_grant"), false,
       "Rejected(\"invalid_grant\")"},
      {"not JSON", testing::Reply::ok("<html>"), false, "Invalid"},
      {"foreign issuer", std::nullopt, true, "Invalid"},
  };
  for (const Case& c : cases) {
    FakeIdentityService service;
    if (c.reply) service.queue_token_reply(*c.reply);
    if (c.bad_issuer) {
      service.set_id_claims(
          [](json::Members& claims) { testing::set_claim(claims, "iss", json::Value("https://evil")); });
    }
    // Service and client are declared before the sign-in, so they are destroyed after its
    // destructor has waited for the thread that uses them.
    auto client = *new_auth_client(service.auth_config(), service.client_options());
    RunningSignIn sign_in(client);
    // The browser sees success in every case, because its page answers the callback and not the
    // exchange that follows.
    EXPECT_EQ(service.visit_in_browser(sign_in.authorization_url()).status, 200) << c.name;
    EXPECT_EQ(sign_in.outcome(), c.outcome) << c.name;
  }
}

TEST_F(BrowserSignInTest, CancellingWhileWaitingForTheBrowserEndsTheWaitThere) {
  auto begun = begin_browser_sign_in(client_);
  ASSERT_TRUE(begun);
  testing::FakeClock clock;
  std::stop_source cancel;
  clock.request_stop_at(30s, cancel);
  // Runs on the test's own thread. Nobody visits the listener, so the stop set for 30 s on the
  // fake clock is what ends the wait, well before the 900 s deadline.
  const auto outcome =
      run_loopback_listener(client_, std::move(*begun), CancellableClock(clock, cancel.get_token()));
  EXPECT_EQ(outcome_of(outcome), "TimedOut");
  // A new FakeClock supplies the starting time. The fake is read directly because the cancelled
  // wrapper would report the latest possible time.
  EXPECT_EQ(clock.wall_now() - testing::FakeClock().wall_now(), 30s);
  EXPECT_TRUE(service_.token_requests().empty());
}

TEST_F(BrowserSignInTest, CancellingDuringTheCodeExchangeAbortsItsRequest) {
  service_.hold_token_requests();
  RunningSignIn sign_in(client_);
  EXPECT_EQ(service_.visit_in_browser(sign_in.authorization_url()).status, 200);
  // Makes sure that the exchange is under way before the cancel; an earlier cancel would test the
  // wait for the browser instead.
  ASSERT_TRUE(service_.wait_for_token_requests(1));
  sign_in.cancel();
  // The service holds the exchange until released: only the abort can end
  // the sign-in before the request's own 30 s limit.
  const bool ended = sign_in.wait_for(20s) == std::future_status::ready;
  // A failure here must not end the test, since the held request still has to be released below.
  EXPECT_TRUE(ended) << "the sign-in waited for its code exchange";
  service_.release_token_requests();
  EXPECT_EQ(sign_in.outcome(), "TimedOut");
}

TEST_F(BrowserSignInTest, DroppingAnUnusedSignInClosesItsListener) {
  std::uint16_t port = 0;
  {
    auto begun = begin_browser_sign_in(client_);
    ASSERT_TRUE(begun);
    port = *begun->redirect_uri().port();
    // Shows that the port was open, so the refusal after the block can be put down to dropping the
    // sign-in.
    EXPECT_FALSE(testing::RawConnection::refused(port));
  }
  EXPECT_TRUE(testing::RawConnection::refused(port));
}

}  // namespace
}  // namespace tavrin::core::auth
