/*
 * Drives the redirect listener through connections to its port and checks two things apart: the
 * answer the browser gets and the outcome await_code returns. Waiting runs that call on a second
 * thread under the real clock, while the tests of time limits and cancelling inject a fake clock
 * and need no real waiting. Outcomes are compared as text. A future gives its result once, so
 * still_waiting has to be asked before outcome.
 */
#include "core/auth/loopback.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "testing/fake_clock.h"
#include "testing/scripted_browser.h"

namespace tavrin::core::auth {
namespace {

using namespace std::chrono_literals;
using testing::browser_get;
using testing::BrowserAnswer;
using testing::RawConnection;

// Has a '-' and a '_', which one case below sends as %2D and %5F and still expects to match.
constexpr std::string_view state = "Xy-7_state";

// Folds success and failure into one string, such as "code abc" or "Denied", so a table can hold
// either; the prefix keeps a code from reading like an error.
std::string describe(const std::expected<std::string, AuthError>& outcome) {
  return outcome ? "code " + *outcome : outcome.error().debug();
}

// Spells the page out instead of asking the listener for it, so a change to its markup fails these
// tests.
std::string page(std::string_view text) {
  return "<!doctype html><meta charset=utf-8><title>Tavrin</title><p>" + std::string(text) + "</p>";
}

// A redirect listener waiting on its own thread under the real clock.
// Dropped while still waiting, it cancels the wait.
class Waiting {
 public:
  explicit Waiting(platform::Duration connection_timeout = loopback_connection_timeout)
      : redirect_(*LoopbackRedirect::open()), port_(redirect_.port()) {
    // Set before the thread starts; afterwards await_code could read the timeout while this thread
    // writes it.
    redirect_.set_connection_timeout(connection_timeout);
    outcome_ = std::async(std::launch::async, [this] {
      return redirect_.await_code(state, CancellableClock(platform::real_clock(), cancel_.get_token()));
    });
  }
  // Only asks for the stop. The join comes when outcome_ is destroyed, since a future from
  // std::async with launch::async blocks until its task ends; without the stop that could take the
  // whole 900 s.
  ~Waiting() { cancel_.request_stop(); }
  std::uint16_t port() const { return port_; }
  // Spends 100 ms when the wait is indeed still on. Not to be called after outcome(), whose get()
  // leaves the future without a state.
  bool still_waiting() { return outcome_.wait_for(100ms) == std::future_status::timeout; }
  std::string outcome() { return describe(outcome_.get()); }

 private:
  // The order of these members matters. They are destroyed in reverse, so outcome_ goes first and
  // waits for the thread, which still uses redirect_ and cancel_. port_ is initialized from
  // redirect_ and must follow it.
  std::stop_source cancel_;
  LoopbackRedirect redirect_;
  std::uint16_t port_;
  std::future<std::expected<std::string, AuthError>> outcome_;
};

TEST(LoopbackRedirect, ListensOnTheLoopbackCallbackAddress) {
  EXPECT_EQ(loopback_redirect_text(50123), "http://127.0.0.1:50123/callback");
  auto redirect = LoopbackRedirect::open();
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->redirect_uri().serialize(), loopback_redirect_text(redirect->port()));
}

TEST(LoopbackRedirect, CallbackEndsTheWaitWithItsOutcome) {
  struct Case {
    std::string target;
    int status;
    std::string outcome;
  };
  const std::string s(state);
  // The wrong states differ in the last byte only (statf) or by one extra byte, so a prefix match
  // would not pass. An error wins over a code sent along with it. In the form-encoded case %2B
  // becomes "+" and "+" becomes a space, hence "a+b c".
  const Case cases[] = {
      {"/callback?state=" + s + "&code=abc", 200, "code abc"},
      {"/callback?code=abc", 400, "Invalid"},
      {"/callback?state=Xy-7_statf&code=abc", 400, "Invalid"},
      {"/callback?state=" + s + "x&code=abc", 400, "Invalid"},
      {"/callback?state=" + s + "&error=access_denied", 400, "Denied"},
      {"/callback?state=" + s + "&error=server_error&code=abc", 400, "Rejected(\"server_error\")"},
      {"/callback?state=" + s, 400, "Invalid"},
      // The first of repeated pairs counts; values are read as a form.
      {"/callback?state=" + s + "&state=other&code=first&code=second", 200, "code first"},
      {"/callback?state=other&state=" + s + "&code=abc", 400, "Invalid"},
      {"/callback?state=Xy%2D7%5Fstate&code=a%2Bb+c", 200, "code a+b c"},
      {"/callback?code=abc&state=" + s + "#fragment", 200, "code abc"},
  };
  for (const Case& c : cases) {
    // A callback ends the wait whatever its outcome, so each case needs a listener of its own.
    Waiting waiting;
    const BrowserAnswer answer = browser_get(waiting.port(), c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(waiting.outcome(), c.outcome) << c.target;
    EXPECT_EQ(answer.body, page(c.status == 200 ? loopback_received_text : loopback_failed_text));
  }
}

TEST(LoopbackRedirect, AnswersWithTheExactResponseBytes) {
  Waiting waiting;
  const BrowserAnswer answer = browser_get(waiting.port(), "/callback?state=Xy-7_state&code=c");
  const std::string body = page("Authorization received. Return to Tavrin.");
  EXPECT_EQ(answer.raw,
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: text/html; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(body.size()) +
                "\r\n"
                "Cache-Control: no-store\r\n"
                "Referrer-Policy: no-referrer\r\n"
                "Connection: close\r\n"
                "\r\n" +
                body);
  EXPECT_EQ(waiting.outcome(), "code c");
}

TEST(LoopbackRedirect, StrayRequestsGetNotFoundAndTheWaitGoesOn) {
  Waiting waiting;
  const std::string not_found = page("Not found.");
  // The path must match exactly: a trailing slash or a capital C makes it a stray request, even
  // with the right state and a code.
  for (std::string_view target : {"/favicon.ico", "/callback/", "/Callback?state=Xy-7_state&code=c", "/"}) {
    const BrowserAnswer answer = browser_get(waiting.port(), target);
    EXPECT_EQ(answer.status_text, "404 Not Found") << target;
    EXPECT_EQ(answer.body, not_found);
  }
  // Requests without a usable target: no second word, an empty request line, and an address whose
  // IPv6 bracket is never closed. They are still complete, so they are answered and not just
  // dropped.
  for (std::string_view request : {"GET\r\n\r\n", "\r\n\r\n", "GET http://[::1 HTTP/1.1\r\n\r\n"}) {
    EXPECT_EQ(testing::send_raw(waiting.port(), request).status, 404) << request;
  }
  EXPECT_TRUE(waiting.still_waiting());
  EXPECT_EQ(browser_get(waiting.port(), "/callback?state=Xy-7_state&code=late").status, 200);
  EXPECT_EQ(waiting.outcome(), "code late");
}

TEST(LoopbackRedirect, WordsAreSplitAtAnyUnicodeWhiteSpace) {
  Waiting waiting;
  // U+3000 and U+00A0 take several bytes each in UTF-8, so splitting at ASCII spaces alone would
  // find no target here.
  const auto answer =
      testing::send_raw(waiting.port(), "GET\u3000/callback?state=Xy-7_state&code=c\u00a0HTTP/1.1\r\n\r\n");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(waiting.outcome(), "code c");
}

TEST(LoopbackRedirect, OverlongLinesAreCutAndHeadersAreCapped) {
  {
    // The request line is cut at 8192 bytes; its target is still a callback.
    Waiting waiting;
    std::string line = "GET /callback?state=Xy-7_state&code=c&pad=";
    // Pads the line to 10,000 bytes in all. The cut falls within the pad value, after state and
    // code, and the remaining 1808 bytes are read as a header line.
    line.resize(10'000, 'p');
    EXPECT_EQ(testing::send_raw(waiting.port(), line + "\r\n\r\n").status, 200);
    EXPECT_EQ(waiting.outcome(), "code c");
  }
  {
    // Cut inside the target's first word: no second word within the cut.
    Waiting waiting;
    // The first space comes after 3 + 9,000 bytes, beyond the cut at 8192, so the callback text
    // ends up in what counts as a header line.
    std::string line = "GET" + std::string(9'000, 'x') + " /callback?state=Xy-7_state&code=c";
    EXPECT_EQ(testing::send_raw(waiting.port(), line + "\r\n\r\n").status, 404);
    EXPECT_TRUE(waiting.still_waiting());
  }
  {
    // After 64 header lines without an empty one the request is handled.
    Waiting waiting;
    std::string request = "GET /callback?state=Xy-7_state&code=c HTTP/1.1\r\n";
    for (int i = 0; i < 64; ++i) request += "X-Filler: " + std::to_string(i) + "\r\n";
    // The connection stays open and no empty line is ever sent. Without the cap the listener would
    // wait for a 65th header until its timeout and close without an answer.
    RawConnection connection(waiting.port());
    connection.send(request);
    EXPECT_EQ(testing::parse_browser_answer(connection.read_until_close()).status, 200);
    EXPECT_EQ(waiting.outcome(), "code c");
  }
}

TEST(LoopbackRedirect, BadClientsAreDroppedAndTheWaitGoesOn) {
  // With 50 ms per connection the listener gives up long before the 2 s the clients below allow
  // for it.
  Waiting waiting(50ms);
  {
    RawConnection silent(waiting.port());
    EXPECT_TRUE(silent.closed_by_peer_within(2s));
  }
  {
    RawConnection trickle(waiting.port());
    // The request line alone is a valid callback, but it must not count until the headers have
    // ended.
    trickle.send("GET /callback?state=Xy-7_state&code=c HTTP/1.1\r\n");  // then nothing
    EXPECT_TRUE(trickle.closed_by_peer_within(2s));
  }
  {
    RawConnection not_utf8(waiting.port());
    // The byte 0xFF occurs nowhere in UTF-8. The connection closes without an answer, and the wait
    // does not end even though the state is right.
    not_utf8.send("GET /callback?state=Xy-7_state&code=\xff HTTP/1.1\r\n\r\n");
    EXPECT_EQ(not_utf8.read_until_close(), "");
  }
  {
    // The scope ends in the middle of the request line, with the client gone.
    RawConnection broken(waiting.port());
    broken.send("GET /callback?sta");
  }
  EXPECT_TRUE(waiting.still_waiting());
  EXPECT_EQ(browser_get(waiting.port(), "/callback?state=Xy-7_state&code=c").status, 200);
  EXPECT_EQ(waiting.outcome(), "code c");
}

// However steadily a connection trickles its request, it has 2 s of the
// injected clock for all of it; the redirect queued behind it then completes
// the sign-in.
TEST(LoopbackRedirect, ATricklingConnectionIsClosedAfterItsTimeAndTheRedirectBehindItCompletes) {
  auto redirect = LoopbackRedirect::open();
  ASSERT_TRUE(redirect);
  // Both connections are made before await_code starts, so they queue in the listener with the
  // trickling one first.
  RawConnection trickle(redirect->port());
  trickle.send("G");
  RawConnection browser(redirect->port());
  browser.send("GET /callback?state=Xy-7_state&code=c HTTP/1.1\r\n\r\n");
  testing::FakeClock fake;
  auto outcome =
      std::async(std::launch::async, [&] { return redirect->await_code(state, CancellableClock(fake)); });

  // A byte every half second, never a pause the socket's own limit would end.
  const std::string rest = "ET /callback?state=Xy-7_state&code=slow HTTP/1.1\r\n\r\n";
  std::size_t sent = 0;
  // The 20 ms are real time, in which the listener can notice the limit; only advance() moves the
  // clock it measures by. Sending all 52 bytes would take 26 s of that clock.
  while (sent < rest.size() && !trickle.closed_by_peer_within(20ms)) {
    fake.advance(500ms);
    trickle.send(rest.substr(sent++, 1));
  }
  EXPECT_LT(sent, rest.size()) << "the trickling connection was served";
  // Four steps of 500 ms make up the 2 s. It is a lower bound because the listener may start its
  // count, or notice the end, some steps later.
  EXPECT_GE(sent, 4u) << "closed before its 2 s were up";
  EXPECT_TRUE(browser.read_until_close().starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(describe(outcome.get()), "code c");
}

TEST(LoopbackRedirect, GivesUpAfterNineHundredSeconds) {
  auto redirect = LoopbackRedirect::open();
  ASSERT_TRUE(redirect);
  testing::FakeClock fake;
  const platform::WallTime start = fake.wall_now();
  const auto outcome = redirect->await_code(state, CancellableClock(fake));
  EXPECT_EQ(describe(outcome), "TimedOut");
  // 18,000 pauses of 50 ms reach 900 s exactly, which does not yet count as passed; the wait ends
  // one pause later, at 900.05 s.
  EXPECT_GT(fake.wall_now() - start, 900s);
  EXPECT_LE(fake.wall_now() - start, 900s + loopback_accept_interval);
  for (platform::Duration slept : fake.sleeps()) EXPECT_EQ(slept, loopback_accept_interval);
}

TEST(LoopbackRedirect, CancellingEndsTheWaitBetweenTwoAttempts) {
  auto redirect = LoopbackRedirect::open();
  ASSERT_TRUE(redirect);
  testing::FakeClock fake;
  std::stop_source cancel;
  // The stop comes at 75 ms, halfway through the second pause, which is therefore cut to 25 ms.
  fake.request_stop_at(loopback_accept_interval * 3 / 2, cancel);
  const auto outcome = redirect->await_code(state, CancellableClock(fake, cancel.get_token()));
  EXPECT_EQ(describe(outcome), "TimedOut");
  EXPECT_EQ(fake.sleeps(),
            (std::vector<platform::Duration>{loopback_accept_interval, loopback_accept_interval / 2}));
}

TEST(LoopbackRedirect, ListenerClosesOnceTheCallbackArrived) {
  auto redirect = LoopbackRedirect::open();
  ASSERT_TRUE(redirect);
  const std::uint16_t port = redirect->port();
  auto outcome = std::async(std::launch::async, [&] {
    return redirect->await_code(state, CancellableClock(platform::real_clock()));
  });
  EXPECT_EQ(browser_get(port, "/callback?state=Xy-7_state&code=c").status, 200);
  EXPECT_EQ(describe(outcome.get()), "code c");
  // The outcome has been fetched, so await_code has returned, while redirect is still alive: the
  // port was closed by the call and not by the destructor.
  EXPECT_TRUE(RawConnection::refused(port));
}

}  // namespace
}  // namespace tavrin::core::auth
