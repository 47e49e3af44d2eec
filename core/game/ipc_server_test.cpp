/*
 * Runs the pipe server against a client in the same process, over a real local pipe. IpcFixture
 * gives a TokenBroker its first token from a scripted account link and creates the server; start()
 * then hands both to the runtime, and Client writes request lines and reads the replies. Token
 * lifetimes follow a manual clock that tests move forward, while the hello deadline runs on real
 * time.
 */
#include "core/game/ipc_server.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/game/fake_account_link_test.h"
#include "core/game/game_fixture_test.h"
#include "testing/capture_sink.h"
#include "testing/temp_dir.h"

namespace tavrin::core::game {
namespace {

using namespace std::chrono_literals;

// The test process plays the game: it is the client whose process id the
// server is told.
class Client {
 public:
  explicit Client(const std::string& path) {
    auto connected = platform::connect_local_pipe(path);
    EXPECT_TRUE(connected) << connected.error().debug();
    if (connected) pipe_ = std::move(*connected);
    // A broken server fails the test instead of hanging it.
    (void)pipe_.set_read_timeout(10s);
  }
  // A server that already closed may refuse the bytes; what counts is the answer.
  void send(const std::string& text) { (void)pipe_.write_all(text); }
  // The nonce goes into the JSON unescaped, which works because it is made of hexadecimal digits.
  // The server does not answer a hello, so there is nothing to read here.
  void hello(const std::string& nonce) { send(R"({"type":"hello","nonce":")" + nonce + "\"}\n"); }
  // The next line without its line feed, or "<closed>".
  std::string line() {
    // One read may bring several lines or part of one. Buffered lines are handed out first, and
    // whatever follows the line feed stays in pending_ for the next call.
    for (;;) {
      if (auto end = pending_.find('\n'); end != std::string::npos) {
        std::string out = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return out;
      }
      char buffer[512];
      auto n = pipe_.read_some(buffer);
      // A server that closes with unread bytes resets the connection.
      if (!n && n.error().kind() == platform::ErrorKind::BrokenPipe) return "<closed>";
      // Other errors, such as a passed read timeout, come back as text, so the failed comparison
      // shows the cause.
      if (!n) return "<" + n.error().text() + ">";
      if (*n == 0) return "<closed>";
      pending_.append(buffer, *n);
    }
  }
  // Returns the next line whatever caused it, so a pushed token must be read with line() before
  // this is called.
  std::string get_token() {
    send(R"({"type":"get_token"})"
         "\n");
    return line();
  }

 private:
  platform::LocalPipeConnection pipe_;
  std::string pending_;
};

struct IpcFixture {
  explicit IpcFixture(platform::Duration hello = 2s) : link(std::make_shared<FakeAccountLink>(clock)) {
    // The broker starts with an empty token of no lifetime, and the scripted refresh makes token-a
    // current before any client is served. The server counts the value current at that point as
    // seen, so token-a is not pushed and the first line a test reads is the answer to its own
    // request.
    broker = std::make_shared<TokenBroker>(link->fresh("", 0s), link, clock, refresh_jitter,
                                           [](const BrokerStatus&) {});
    link->script({link->fresh("token-a", 300s)});
    EXPECT_TRUE(broker->refresh_game_token());
    auto made = create_ipc_server_in(dir.path(), IpcOptions{.hello_deadline = hello});
    EXPECT_TRUE(made) << made.error().debug();
    // Both strings are copied before made is moved from.
    pipe = made->pipe_name;
    nonce = made->nonce;
    server.emplace(std::move(*made));
  }
  // Moves the server out, so it can run once per fixture. The default process id is this process,
  // since the client lives in it.
  void start(platform::ProcessId game = platform::current_process_id()) {
    runtime = start_ipc_server(std::move(*server), game, broker);
  }

  // Declaration order matters: link is given clock when it is constructed, and on destruction
  // runtime goes before the broker, the link, the clock and the folder that holds the pipe.
  testing::TempDir dir;
  test::ManualClock clock;
  std::shared_ptr<FakeAccountLink> link;
  std::shared_ptr<TokenBroker> broker;
  std::optional<IpcServer> server;
  std::unique_ptr<IpcRuntime> runtime;
  std::string pipe;
  std::string nonce;
};

constexpr const char* token_a = R"({"type":"token","access_token":"token-a","expires_at":1767225900})";

TEST(IpcServerTest, TheGameGetsItsTokenAndEveryLaterOneWithoutAsking) {
  IpcFixture f;
  testing::ScopedCapture capture(LevelFilter::Info, "tavrin_launcher_core::ipc");
  auto name = std::filesystem::path(f.pipe).filename().string();
  EXPECT_EQ(std::filesystem::path(f.pipe).parent_path(), f.dir.path());
  EXPECT_TRUE(name.starts_with("tavrin-start-") && name.size() == 13 + 32) << name;
  // The pipe's name must not give away the nonce, so the two are drawn separately.
  EXPECT_NE(name.substr(13), f.nonce);
  EXPECT_EQ(f.nonce.size(), 32u);
  EXPECT_EQ(f.nonce.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Connecting before the server runs waits for it.
  Client game(f.pipe);
  f.start();
  game.hello(f.nonce);
  EXPECT_EQ(game.get_token(), token_a);
  // Each handoff is logged once written, which may be just after the game
  // read it: wait for the answer's record so the push is logged after it.
  auto events_after = [&capture](std::size_t count) {
    // Polls up to 500 times at 10 ms, about 5 s, and returns what is there, so a missing event
    // fails the caller's count instead of hanging.
    auto events = capture.events();
    for (int i = 0; i < 500 && events.size() < count; ++i) {
      std::this_thread::sleep_for(10ms);
      events = capture.events();
    }
    return events;
  };
  ASSERT_EQ(events_after(1).size(), 1u);

  // The manual clock starts at 1767225600: token-a expires 300 s later at 1767225900, and token-b,
  // fetched after 250 s, at 1767225600 + 250 + 300 = 1767226150.
  f.link->script({f.link->fresh("token-b", 300s)});
  f.clock.advance(250s);
  ASSERT_TRUE(f.broker->refresh_game_token());
  // Nothing was sent since the last answer, so this line can only be a push.
  EXPECT_EQ(game.line(), R"({"type":"token","access_token":"token-b","expires_at":1767226150})");

  auto events = events_after(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "game token handoff");
  // The whole field list is compared, so a token that slipped into the log would fail here.
  EXPECT_EQ(events[0].fields, (std::vector<testing::CapturedField>{
                                  {"event.name", FieldValue("tavrin.launcher.token_handoff")},
                                  {"client_pid", FieldValue(std::uint64_t{platform::current_process_id()})},
                                  {"pushed", FieldValue(false)},
                                  {"available", FieldValue(true)},
                                  {"expires_at", FieldValue(std::int64_t{1767225900})},
                                  {"succeeded", FieldValue(true)},
                              }));
  EXPECT_EQ(events[1].field("pushed"), FieldValue(true));
}

TEST(IpcServerTest, AnotherProcessIsClosedWithoutAWord) {
  IpcFixture f;
  // The server serves only the game; this process is not it.
  f.start(platform::current_process_id() + 1);
  // The process id is compared as the connection is accepted, so even the right nonce does not
  // help.
  Client stranger(f.pipe);
  stranger.hello(f.nonce);
  EXPECT_EQ(stranger.get_token(), "<closed>");
}

TEST(IpcServerTest, ABadFirstLineClosesTheConnectionWithoutReply) {
  IpcFixture f;
  f.start();
  std::string upper = f.nonce;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A nonce of the wrong length, one of the right length in the wrong letter case, a request
  // before the hello, and a line that is not JSON.
  const std::string first_lines[] = {
      R"({"type":"hello","nonce":"0000"})"
      "\n",
      R"({"type":"hello","nonce":")" + upper + "\"}\n",
      R"({"type":"get_token"})"
      "\n",
      "not json\n",
  };
  for (const auto& first : first_lines) {
    Client game(f.pipe);
    game.send(first);
    EXPECT_EQ(game.get_token(), "<closed>") << first;
  }
  // None of them used the nonce up.
  Client game(f.pipe);
  // The server marks the nonce as used only after it has matched, so it is still good here.
  game.hello(f.nonce);
  EXPECT_EQ(game.get_token(), token_a);
}

TEST(IpcServerTest, TheNonceServesOneConnectionOnly) {
  IpcFixture f;
  f.start();
  {
    // The first connection is closed before the second opens, so the refusal comes from the spent
    // nonce and not from a connection still in use.
    Client first(f.pipe);
    first.hello(f.nonce);
    EXPECT_EQ(first.get_token(), token_a);
  }
  Client second(f.pipe);
  second.hello(f.nonce);
  EXPECT_EQ(second.get_token(), "<closed>");
}

TEST(IpcServerTest, ALateHelloClosesTheConnection) {
  IpcFixture f(0s);  // every hello is late
  f.start();
  // With no time allowed, the server finds the deadline passed before its first read and closes
  // without looking at the hello.
  Client game(f.pipe);
  game.hello(f.nonce);
  EXPECT_EQ(game.get_token(), "<closed>");
}

TEST(IpcServerTest, LinesUpToFourKilobytesAreServedAndLongerOnesClose) {
  IpcFixture f;
  f.start();
  Client game(f.pipe);
  game.hello(f.nonce);
  // Pads with spaces, which JSON allows after the value, so that total includes the line feed. For
  // 4,096 that is the 20 characters of the request, 4,075 spaces and the line feed.
  auto padded = [](std::size_t total) {
    std::string line = R"({"type":"get_token"})";
    line.resize(total - 1, ' ');
    return line + "\n";
  };
  game.send(padded(max_request_line_bytes));
  EXPECT_EQ(game.line(), token_a);
  // Here byte 4,096 is a space and not the line feed, so the server gives up on the line.
  game.send(padded(max_request_line_bytes + 1));
  EXPECT_EQ(game.line(), "<closed>");

  // The first server has closed its connection and spent its nonce, so the next case needs a new
  // one.
  IpcFixture g;
  g.start();
  Client unended(g.pipe);
  unended.hello(g.nonce);
  // No line feed follows, yet the server closes as soon as the limit is reached and does not wait
  // for more.
  unended.send(std::string(max_request_line_bytes, ' '));
  EXPECT_EQ(unended.line(), "<closed>");
}

TEST(IpcServerTest, ARejectedSignInIsPushedAndAnsweredAsInvalidGrant) {
  IpcFixture f;
  f.start();
  Client game(f.pipe);
  game.hello(f.nonce);
  EXPECT_EQ(game.get_token(), token_a);
  f.link->script({std::unexpected(AuthError(AuthError::Expired{}))});
  f.clock.advance(250s);
  EXPECT_EQ(f.broker->refresh_game_token(), RefreshOutcome::Revoked);
  // The push is read first; otherwise get_token would return it in place of its own answer.
  EXPECT_EQ(game.line(), R"({"type":"error","code":"invalid_grant"})");
  EXPECT_EQ(game.get_token(), R"({"type":"error","code":"invalid_grant"})");
}

TEST(IpcServerTest, ShuttingDownEndsEveryConnection) {
  IpcFixture f;
  f.start();
  Client game(f.pipe);
  game.hello(f.nonce);
  EXPECT_EQ(game.get_token(), token_a);
  // The destructor closes the connections, joins the accept thread and drops the listener before
  // it returns, so the path can be checked without waiting.
  f.runtime.reset();
  EXPECT_EQ(game.line(), "<closed>");
  EXPECT_FALSE(std::filesystem::exists(f.pipe));
}

// A get_token waiting for a slow refresh holds neither the runtime's end nor
// the pipe; when the refresh ends, its answer goes nowhere.
TEST(IpcServerTest, DroppingTheRuntimeDoesNotWaitForATokenRefreshUnderWay) {
  IpcFixture f;
  testing::ScopedCapture capture(LevelFilter::Info, "tavrin_launcher_core::ipc");
  f.start();
  Client game(f.pipe);
  game.hello(f.nonce);
  f.clock.advance(250s);  // 50 s left: the request refreshes first
  f.link->hold_refreshes();
  game.send(R"({"type":"get_token"})"
            "\n");
  // Makes sure the server is inside the refresh before the runtime is dropped.
  f.link->wait_for_held_refresh();

  // Dropped on another thread, so that a drop that blocks shows up as a timeout here.
  auto dropped = std::async(std::launch::async, [&] { f.runtime.reset(); });
  const bool at_once = dropped.wait_for(10s) == std::future_status::ready;
  // Released before the assertion: the future's destructor waits for the drop, so leaving the test
  // with the refresh still held could hang.
  f.link->release_refreshes();
  ASSERT_TRUE(at_once) << "dropping the runtime waited for the refresh";
  EXPECT_EQ(game.line(), "<closed>");
  EXPECT_FALSE(std::filesystem::exists(f.pipe));

  // The refresh ends and its connection with it, answering nobody.
  f.broker.reset();
  // The connection's thread keeps the broker alive, and the broker the link. Once the fixture's
  // broker is gone, a count of 1 means that thread has let go of both.
  for (int i = 0; i < 500 && f.link.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(f.link.use_count(), 1) << "the connection never ended";
  // No handoff is logged, because the server sees the stop request after the refresh and skips the
  // reply.
  EXPECT_TRUE(capture.events().empty());
}

TEST(IpcServerTest, NoncesAreComparedByLengthAndEveryByte) {
  EXPECT_TRUE(same_nonce("abc", "abc"));
  EXPECT_FALSE(same_nonce("abd", "abc"));
  // A matching prefix is not enough: differing lengths are refused before a byte is compared.
  EXPECT_FALSE(same_nonce("ab", "abc"));
  EXPECT_FALSE(same_nonce("ABC", "abc"));
}

}  // namespace
}  // namespace tavrin::core::game
