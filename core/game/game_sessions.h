// The two process-wide registries of running games.
//
// GameSessions, by account: whether a game of the account is starting (held),
// running (it has a token broker) or closing (its last game ended; the entry
// waits for the game panel to remove it), how many starts or games use it,
// and the account's one shared TokenBroker. A closing account refuses new
// starts; a playing account refuses a new sign-in.
//
// GameInstances, by instance id (the panel's "quit gate"): the pipe-server
// runtime of every running game, the starts in flight, and the closing flag
// set once at quit.
//
// Guarantees:
// - Each registry has one lock, held only for look-ups and updates: no lock
//   is held while a broker refreshes or stops, or while a runtime shuts down.
// - Holds and closing tickets are owned values: a hold dropped unreleased
//   releases its use; a ticket dropped unremoved removes its entry. So no
//   path (an early return, a lost exit record) leaves an account stuck.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/auth/session_errors.h"
#include "core/game/account_link.h"
#include "core/game/launch_error.h"
#include "platform/stop_signal.h"

namespace tavrin::core::game {

class TokenBroker;
class IpcRuntime;

enum class SessionState : std::uint8_t { Held = 0, Running = 1, Closing = 2 };

namespace detail {
struct SessionRegistry;
}

class ClosingTicket;

// One start's (and later one game's) use of its account's entry.
class SessionHold {
 public:
  ~SessionHold();
  SessionHold(SessionHold&& other) noexcept;
  SessionHold& operator=(SessionHold&&) = delete;
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;

  const std::string& account() const { return account_; }

 private:
  friend class GameSessions;
  friend std::optional<ClosingTicket> release_game_session(SessionHold hold);
  SessionHold(std::string account, std::shared_ptr<detail::SessionRegistry> registry)
      : account_(std::move(account)), registry_(std::move(registry)) {}

  std::string account_;
  std::shared_ptr<detail::SessionRegistry> registry_;  // null once released
};

// Given for the last use of a running entry: the entry is closing until the
// ticket is handed to remove_game_session (or dropped).
class ClosingTicket {
 public:
  ~ClosingTicket();
  ClosingTicket(ClosingTicket&& other) noexcept;
  ClosingTicket& operator=(ClosingTicket&&) = delete;
  ClosingTicket(const ClosingTicket&) = delete;
  ClosingTicket& operator=(const ClosingTicket&) = delete;

  const std::string& account() const { return account_; }
  const std::shared_ptr<TokenBroker>& broker() const { return broker_; }

 private:
  friend std::optional<ClosingTicket> release_game_session(SessionHold hold);
  friend void remove_game_session(ClosingTicket ticket);
  ClosingTicket(std::string account, std::shared_ptr<detail::SessionRegistry> registry,
                std::shared_ptr<TokenBroker> broker)
      : account_(std::move(account)), registry_(std::move(registry)), broker_(std::move(broker)) {}

  std::string account_;
  std::shared_ptr<detail::SessionRegistry> registry_;  // null once removed
  std::shared_ptr<TokenBroker> broker_;
};

struct HoldEnd {
  std::optional<ClosingTicket> ticket;
  // The broker's session when this ended the account's last game and a
  // token was still live.
  std::optional<AccountSession> last_session;
};

using MakeBroker = std::function<std::expected<std::shared_ptr<TokenBroker>, LaunchError>()>;

// A shared handle: copies refer to the same registry.
class GameSessions {
 public:
  GameSessions();

  // A new hold (a new entry, held, use count 1; or one more use), or none
  // while the account's entry is closing.
  std::optional<SessionHold> hold_game_session(const std::string& account) const;
  // 0 without an entry, else the state + 1 (1 held, 2 running, 3 closing).
  std::uint8_t game_session_status(const std::string& account) const;
  // The flags of a running session's current token (which may refresh it:
  // blocking, never on the GUI thread).
  std::optional<ResolvedFlags> game_session_flags(const std::string& account) const;
  // The flags of the token a running session holds now, while it has not
  // expired. Never refreshes and never waits for a refresh: the GUI's form.
  std::optional<ResolvedFlags> peek_game_session_flags(const std::string& account) const;
  // Stores a new sign-in only while no game of the account is held, running
  // or closing; otherwise revokes its refresh token and refuses it.
  std::expected<std::pair<std::optional<AccountsError>, AccountSession>, SignInError>
  save_account_unless_playing(AccountLink& accounts, const AccountSession& session) const;
  // Stops the broker of every entry that has one, letting a refresh under
  // way finish and store its sign-in (finish_token_broker); removes nothing.
  void stop_all_game_sessions() const;

  // The launch's claim of the account's broker: shares a running entry's
  // broker, or makes one (outside the lock) when the entry is held and no
  // other launch is making one; waits while another launch makes it or the
  // entry is closing. A failed make leaves the entry held.
  std::expected<std::shared_ptr<TokenBroker>, LaunchError> claim_broker(const SessionHold& hold,
                                                                        const MakeBroker& make) const;

 private:
  std::shared_ptr<detail::SessionRegistry> registry_;
};

// Gives up the hold's use. The last use of a running entry turns it closing
// and gives the ticket; a held entry's last use removes it.
std::optional<ClosingTicket> release_game_session(SessionHold hold);
// release_game_session, then stop_token_broker for a ticket's broker.
HoldEnd end_game_session_hold(SessionHold hold);
// Removes the ticket's entry whatever its state and wakes the waiters.
void remove_game_session(ClosingTicket ticket);

// The pipe-server runtime of one running game, shared between the launch,
// the instances registry and the exit watcher.
class RuntimeSlot {
 public:
  RuntimeSlot();
  ~RuntimeSlot();
  void put(std::unique_ptr<IpcRuntime> runtime);
  // Takes the runtime out (null when already taken).
  std::unique_ptr<IpcRuntime> take();

 private:
  std::mutex mutex_;
  std::unique_ptr<IpcRuntime> runtime_;
};

// Shuts the runtime in `slot` down and drops it, without waiting for a
// connection still busy on a token refresh (see IpcRuntime).
void shut_down_runtime(RuntimeSlot& slot);

namespace detail {
struct InstanceRegistry;
}

// A shared handle: copies refer to the same registry.
class GameInstances {
 public:
  GameInstances();

  bool is_closing() const;
  // Once set, stays set: every later start is refused with Quitting.
  void set_closing() const;

  // The panel's admission: Quitting while closing, else one more start in flight.
  std::expected<void, StartError> begin_instance_start() const;
  // A start left flight without an instance (a failed launch).
  void finish_instance_start() const;
  // A start left flight with a running game.
  void register_instance(std::uint64_t instance, std::shared_ptr<RuntimeSlot> slot) const;
  // The exit watcher of a start in flight: the quit raises `stop` and joins
  // the thread. The watcher sets `ended` as its last step; one that has is
  // joined by a later call.
  void keep_exit_watcher(std::jthread thread, std::shared_ptr<platform::StopSignal> stop,
                         std::shared_ptr<const std::atomic<bool>> ended) const;
  void remove_instance(std::uint64_t instance) const;
  std::size_t instance_count() const;
  std::uint64_t starts_in_flight() const;

  // At quit (closing already set): waits until no start is in flight, then
  // shuts every instance's runtime down, stops every session's broker,
  // waits for the runtimes' connections to end (one busy on a get_token
  // ends once its refresh stored what it brought), and stops and joins the
  // exit watchers. The games themselves keep running, no longer watched.
  void end_all_game_sessions(const GameSessions& sessions) const;

 private:
  std::shared_ptr<detail::InstanceRegistry> registry_;
};

// The game panel's name for the instances registry.
using QuitGate = GameInstances;

// The start reservation: refuses while quitting, counts the start as in
// flight, then holds the account's session; a closing account gives the
// count back and refuses with Closing.
std::expected<SessionHold, StartError> reserve_game_start(const GameInstances& instances,
                                                          const GameSessions& sessions,
                                                          const std::string& account);

}  // namespace tavrin::core::game
