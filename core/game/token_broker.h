// The token broker: one per account with running games, shared by all of
// them. A running game never talks to the identity service; the broker keeps
// the account's live tokens, refreshes the access token shortly before it
// expires on its "token-refresh" thread, stores every refreshed sign-in, and
// publishes each new token on a watch that the pipe servers push to the games.
//
// Guarantees:
// - One refresh at a time: a caller that finds a refresh under way waits for
//   it and takes its result instead of starting another. The session lock is
//   held only to read or replace the session and the refresh's bookkeeping,
//   never across the network refresh, the credential-store write or a call
//   of the status sink.
// - A rejected refresh token is final: the account is forgotten, the watch
//   says "rejected" for good and the refresh thread ends. Nothing else ever
//   forgets the account: a session without a refresh token only reports
//   trouble and leaves the watch "unavailable".
// - Failed refreshes back off 5, 10, 20, 40, then 60 s; a success resets it.
// - A trouble is always reported; of the other refresh statuses only the
//   first after a trouble is. Revoked and Flags are always reported.
// - Time, sleep and jitter are injected. A stop ends the thread's sleep and
//   starts no further refresh. stop_token_broker (and the broker's end) also
//   aborts a refresh under way, so the game's exit is never held by a slow
//   service; finish_token_broker (at quit) lets it finish and store what it
//   brings, since its request may already have made the service retire the
//   refresh token it carried. A refresh that fails or is aborted after the
//   stop is no trouble anyone is told of: no game is left to serve.
// - Lifetime: "token-refresh" never owns the broker. It holds it only for one
//   step at a time, so the broker may be dropped on any thread: dropped
//   elsewhere, its destructor stops and joins the thread (which then wakes
//   at once); dropped by the thread itself (its last owner let go during a
//   step), the destructor lets the thread finish on its own and never joins
//   it. The clock and the account link must outlive the broker's thread:
//   the link is shared, and so is the clock when given as a shared pointer
//   (a clock given by reference must outlive the thread).
// The status sink is called from any broker thread, never under a broker
// lock: it must be thread-safe; it may call back into the broker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/auth/account_errors.h"
#include "core/game/account_link.h"
#include "core/game/game_records.h"
#include "platform/clock.h"
#include "platform/os_error.h"

namespace tavrin::core::game {

inline constexpr std::chrono::seconds broker_refresh_margin{90};   // background refresh
inline constexpr std::chrono::seconds request_refresh_margin{60};  // refresh on a game's request
inline constexpr std::chrono::seconds min_scheduled_sleep{1};
inline constexpr std::chrono::seconds first_backoff{5};
inline constexpr std::chrono::seconds max_backoff{60};
inline constexpr std::uint32_t max_jitter_seconds = 30;

struct GameToken {
  std::string access_token;
  platform::WallTime expires_at;

  bool operator==(const GameToken&) const = default;
};

// Why there is no token: none yet or none any more (unavailable), or the
// identity service rejected the refresh token (rejected, final).
enum class NoToken { Unavailable, Rejected };

// The watch's value, and what a game's request gets.
using TokenResult = std::variant<GameToken, NoToken>;

// The pipe reply for a token result; expiry in Unix seconds.
IpcReply game_token_reply(const TokenResult& result);

// A value with a version: one writer, many readers, readers can wait for a
// version newer than the one they saw.
class TokenWatch {
 public:
  struct Seen {
    TokenResult value;
    std::uint64_t version = 0;
  };
  Seen current() const;
  void publish(TokenResult value);
  // The first value newer than `version`; std::nullopt when `stop` is requested.
  std::optional<Seen> wait_newer(std::uint64_t version, std::stop_token stop) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  TokenResult value_ = NoToken::Unavailable;
  std::uint64_t version_ = 0;
};

// What the broker tells the game panel.
struct BrokerStatus {
  struct Revoked {
    bool operator==(const Revoked&) const = default;
  };
  struct Trouble {
    std::shared_ptr<const RefreshTrouble> trouble;  // never null
  };
  struct Refreshed {
    bool operator==(const Refreshed&) const = default;
  };
  struct Flags {
    ResolvedFlags flags;
  };
  std::variant<Revoked, Trouble, Refreshed, Flags> value;
};

using StatusSink = std::function<void(const BrokerStatus&)>;
// Seconds of jitter (0 to 30), or the random source's error.
using JitterSource = std::function<std::expected<std::chrono::seconds, platform::OsError>()>;

// One random byte modulo 31.
std::expected<std::chrono::seconds, platform::OsError> refresh_jitter();

// What one broker step decided.
struct TickStop {};
struct TickBackOff {
  std::chrono::seconds pause;
};
struct TickSchedule {};
using TickOutcome = std::variant<TickStop, TickBackOff, TickSchedule>;

enum class RefreshOutcome { Refreshed, Revoked, NoRefreshToken };

class TokenBroker {
 public:
  // The watch starts as no token (unavailable); nothing runs until
  // refresh_game_token() or start_token_broker().
  TokenBroker(AccountSession session, std::shared_ptr<AccountLink> accounts, platform::Clock& clock,
              JitterSource jitter, StatusSink sink);
  // The same, sharing the clock with the refresh thread.
  TokenBroker(AccountSession session, std::shared_ptr<AccountLink> accounts,
              std::shared_ptr<platform::Clock> clock, JitterSource jitter, StatusSink sink);
  // Stops the refresh thread and joins it, unless it runs on that thread.
  ~TokenBroker();
  TokenBroker(const TokenBroker&) = delete;
  TokenBroker& operator=(const TokenBroker&) = delete;

  // One refresh now, or the result of the one under way. Revoked: the
  // refresh token was rejected and the account forgotten. NoRefreshToken:
  // nothing to refresh with (trouble reported once, the account kept).
  std::expected<RefreshOutcome, AuthError> refresh_game_token();
  // One step of the refresh loop: refresh when at most `margin` is left.
  TickOutcome broker_tick(std::chrono::seconds margin);
  // For a game's get_token: refreshes first when at most 60 s are left.
  TokenResult current_game_token();
  // The access token while it has not expired; never refreshes.
  std::optional<std::string> peek_game_token() const;
  // Expiry minus now; zero without a token.
  platform::Duration token_time_left() const;
  const TokenWatch& watch() const { return watch_; }
  // The subject of the account this broker serves.
  std::string account_subject() const;
  ResolvedFlags account_flags(std::string_view access_token) const;

  // Stops the broker, aborting a refresh under way; once that refresh ended,
  // joins the refresh thread unless called on it, and returns the session
  // when a token is live.
  std::optional<AccountSession> stop_token_broker();
  // The same, but a refresh under way is let finish and its sign-in stored.
  std::optional<AccountSession> finish_token_broker();
  bool stopped() const { return stop_.stop_requested(); }

  // Forwards a status to the sink under the trouble rule above.
  void report_broker_status(const BrokerStatus& status);

  // The body of "token-refresh" (start_token_broker runs it there), on the
  // calling thread: refreshes on schedule until the broker is stopped,
  // revoked or gone. It holds the broker only between sleeps, so its owners
  // may drop it at any time.
  static void run_token_broker(const std::weak_ptr<TokenBroker>& broker);

 private:
  friend void start_token_broker(const std::shared_ptr<TokenBroker>& broker);
  using Refresh = std::expected<RefreshOutcome, AuthError>;
  // Statuses to hand to the sink once no lock is held.
  using Statuses = std::vector<BrokerStatus>;

  // The refresh under way, or a new one (`owner` tells which). With a
  // margin, a new one starts only when at most that much is left (nothing
  // when more is), checked under the same lock that starts it.
  std::optional<Refresh> shared_refresh(std::optional<std::chrono::seconds> margin, bool* owner);
  Refresh refresh_unlocked(const AccountSession& session, Statuses& statuses);
  RefreshOutcome revoke(const std::string& subject, Statuses& statuses);
  void deliver(Statuses& statuses);
  platform::Duration time_left_of(const TokenResult& value) const;
  // One step of the thread: the pause before the next, nothing to end.
  std::optional<platform::Duration> next_pause();

  const std::shared_ptr<AccountLink> accounts_;
  // Owning, or not owning anything for a clock given by reference.
  const std::shared_ptr<platform::Clock> shared_clock_;
  platform::Clock& clock_;
  const JitterSource jitter_;
  const StatusSink sink_;
  TokenWatch watch_;

  mutable std::mutex session_mutex_;
  AccountSession session_;
  std::uint32_t failures_ = 0;
  bool no_refresh_reported_ = false;
  std::shared_future<Refresh> in_flight_;  // valid while a refresh runs

  std::atomic<bool> last_was_trouble_{false};
  std::stop_source stop_;
  std::stop_source cut_;  // aborts the refresh request under way

  std::mutex thread_mutex_;
  std::jthread thread_;
};

// Starts "token-refresh". When the thread cannot start, Trouble Thread is
// reported; the games still get tokens, refreshed on request.
void start_token_broker(const std::shared_ptr<TokenBroker>& broker);

}  // namespace tavrin::core::game
