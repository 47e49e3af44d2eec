/*
 * Tracks which accounts have a game session and which game instances are alive, and takes both
 * down in order at quit. An account's entry goes from Held to Running once claim_broker has stored
 * a token broker, then to Closing when the last SessionHold is released, and leaves the map when
 * the ClosingTicket ends. Instances are counted as in flight from admission until they are
 * registered or given up, which lets end_all_game_sessions wait for starts already under way. Both
 * registries are shared through shared_ptr, and calls into brokers, runtimes and threads are made
 * after their mutex is released.
 */
#include "core/game/game_sessions.h"

#include <algorithm>
#include <iterator>
#include <thread>
#include <vector>

#include "core/game/ipc_server.h"
#include "core/game/token_broker.h"

namespace tavrin::core::game {
namespace detail {

struct SessionEntry {
  SessionState state = SessionState::Held;
  bool making_broker = false;
  // Number of live holds: two starts on one account make it 2. It drops to 0 as the entry turns
  // Closing.
  std::uint64_t uses = 0;
  // Stored in the same locked step that sets Running, so code checks for Running before using it.
  std::shared_ptr<TokenBroker> broker;
};

struct SessionRegistry {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, SessionEntry> entries;
};

// The registry raises stop to make the watcher give up waiting, and reads ended to learn that its
// thread can be joined without delay.
struct ExitWatcher {
  std::jthread thread;
  std::shared_ptr<platform::StopSignal> stop;
  std::shared_ptr<const std::atomic<bool>> ended;
};

struct InstanceRegistry {
  InstanceRegistry() = default;
  InstanceRegistry(const InstanceRegistry&) = delete;
  InstanceRegistry& operator=(const InstanceRegistry&) = delete;
  // Without a quit that ended them the watchers go on alone, owning what
  // they touch; the last handle may even be a watcher's own.
  ~InstanceRegistry() {
    for (auto& watcher : watchers) {
      // A jthread left joinable would join in its own destructor, and a watcher releasing the last
      // handle would then wait for itself.
      if (watcher.thread.joinable()) watcher.thread.detach();
    }
  }

  mutable std::mutex mutex;
  std::condition_variable changed;
  // Starts admitted by begin_instance_start and not yet registered or finished.
  std::uint64_t in_flight = 0;
  std::map<std::uint64_t, std::shared_ptr<RuntimeSlot>> instances;
  std::vector<ExitWatcher> watchers;
  std::atomic<bool> closing{false};
};

}  // namespace detail

// ---- SessionHold and ClosingTicket

SessionHold::SessionHold(SessionHold&& other) noexcept
    : account_(std::move(other.account_)), registry_(std::move(other.registry_)) {}

// A non-null registry_ marks ownership, and moving from a hold clears it. Dropping a hold
// therefore runs the whole ending once: release, stopping the broker if this was the last use,
// and, as the returned ticket dies, removal of the entry.
SessionHold::~SessionHold() {
  if (registry_) end_game_session_hold(std::move(*this));
}

ClosingTicket::ClosingTicket(ClosingTicket&& other) noexcept
    : account_(std::move(other.account_)),
      registry_(std::move(other.registry_)),
      broker_(std::move(other.broker_)) {}

ClosingTicket::~ClosingTicket() {
  if (registry_) remove_game_session(std::move(*this));
}

// ---- GameSessions

GameSessions::GameSessions() : registry_(std::make_shared<detail::SessionRegistry>()) {}

// A new entry starts as Held with one use; an existing Held or Running entry gains another. While
// the old session is Closing the account is refused, so a new game cannot join a broker that is
// being stopped.
std::optional<SessionHold> GameSessions::hold_game_session(const std::string& account) const {
  std::lock_guard lock(registry_->mutex);
  auto [it, inserted] = registry_->entries.try_emplace(account);
  if (!inserted && it->second.state == SessionState::Closing) return std::nullopt;
  ++it->second.uses;
  return SessionHold(account, registry_);
}

// Adding 1 to the state keeps 0 free to mean that the account has no entry.
std::uint8_t GameSessions::game_session_status(const std::string& account) const {
  std::lock_guard lock(registry_->mutex);
  auto it = registry_->entries.find(account);
  if (it == registry_->entries.end()) return 0;
  return static_cast<std::uint8_t>(it->second.state) + 1;
}

std::optional<ResolvedFlags> GameSessions::game_session_flags(const std::string& account) const {
  std::shared_ptr<TokenBroker> broker;
  {
    std::lock_guard lock(registry_->mutex);
    auto it = registry_->entries.find(account);
    if (it == registry_->entries.end() || it->second.state != SessionState::Running) return std::nullopt;
    // The copied pointer keeps the broker alive after the lock is gone, so the token call below
    // does not hold up the registry.
    broker = it->second.broker;
  }
  auto token = broker->current_game_token();
  const auto* live = std::get_if<GameToken>(&token);
  if (live == nullptr) return std::nullopt;
  return broker->account_flags(live->access_token);
}

std::optional<ResolvedFlags> GameSessions::peek_game_session_flags(const std::string& account) const {
  std::shared_ptr<TokenBroker> broker;
  {
    std::lock_guard lock(registry_->mutex);
    auto it = registry_->entries.find(account);
    if (it == registry_->entries.end() || it->second.state != SessionState::Running) return std::nullopt;
    broker = it->second.broker;
  }
  auto token = broker->peek_game_token();
  if (!token) return std::nullopt;
  return broker->account_flags(*token);
}

std::expected<std::pair<std::optional<AccountsError>, AccountSession>, SignInError>
GameSessions::save_account_unless_playing(AccountLink& accounts, const AccountSession& session) const {
  // Held and Closing entries refuse the sign-in as well as Running ones. A storage error is not a
  // refusal: it travels in the first half of the returned pair, beside the session.
  if (game_session_status(session.subject) == 0) {
    return std::pair{accounts.store_account(session), session};
  }
  // The playing session keeps its tokens; the new ones must not outlive this refusal.
  if (session.refresh_token) (void)accounts.revoke_refresh_token(*session.refresh_token);
  return std::unexpected(SignInError(SignInError::AlreadySignedIn{session.display_name}));
}

// Collects the brokers first and finishes them without the lock. The entries stay in the map;
// their holds and tickets still remove them.
void GameSessions::stop_all_game_sessions() const {
  std::vector<std::shared_ptr<TokenBroker>> brokers;
  {
    std::lock_guard lock(registry_->mutex);
    for (const auto& [account, entry] : registry_->entries) {
      if (entry.broker) brokers.push_back(entry.broker);
    }
  }
  for (const auto& broker : brokers) broker->finish_token_broker();
}

// Lets one caller per account make the broker while the others wait. If A and B start together, A
// sets making_broker and B sleeps; when A succeeds, B wakes to Running and shares A's broker, and
// when A fails, B finds the flag cleared and tries its own make. An account without an entry gives
// AccountChanged.
std::expected<std::shared_ptr<TokenBroker>, LaunchError> GameSessions::claim_broker(
    const SessionHold& hold, const MakeBroker& make) const {
  auto& r = *registry_;
  {
    std::unique_lock lock(r.mutex);
    for (;;) {
      auto it = r.entries.find(hold.account());
      if (it == r.entries.end())
        return std::unexpected(LaunchError(StartError(StartError::AccountChanged{})));
      auto& entry = it->second;
      if (entry.state == SessionState::Running) return entry.broker;
      if (entry.state == SessionState::Held && !entry.making_broker) {
        entry.making_broker = true;
        break;
      }
      r.changed.wait(lock);
    }
  }
  // Runs unlocked, since making a broker may take a while, so the entry has to be looked up again
  // afterwards.
  auto made = make();
  {
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(hold.account());
    if (it != r.entries.end()) {
      it->second.making_broker = false;
      if (made && it->second.state == SessionState::Held) {
        it->second.state = SessionState::Running;
        it->second.broker = *made;
      }
    }
  }
  // Needed on failure too: a waiter has to wake to take over the making.
  r.changed.notify_all();
  return made;
}

// Gives up one use and returns a ticket when that was the last use of a Running session. With 2
// uses the count drops to 1 and the entry stays; with 1 use a Held entry disappears, having no
// broker to stop, and a Running one turns Closing.
std::optional<ClosingTicket> release_game_session(SessionHold hold) {
  // Emptying the hold here keeps its destructor from releasing the same use again.
  auto registry = std::move(hold.registry_);
  if (!registry) return std::nullopt;
  std::optional<ClosingTicket> ticket;
  {
    std::lock_guard lock(registry->mutex);
    // The entry leaves the map at once, and a branch that wants to keep it has to insert the node
    // back.
    auto node = registry->entries.extract(hold.account_);
    if (!node.empty()) {
      auto& entry = node.mapped();
      switch (entry.state) {
        case SessionState::Held:
        case SessionState::Running:
          if (entry.uses >= 2) {
            --entry.uses;
            registry->entries.insert(std::move(node));
          } else if (entry.state == SessionState::Running) {
            entry.uses = 0;
            entry.state = SessionState::Closing;
            // The temporary ticket is moved from, so its destructor finds no registry and does not
            // try to lock the mutex held here.
            ticket.emplace(ClosingTicket(hold.account_, registry, entry.broker));
            registry->entries.insert(std::move(node));
          }
          break;
        case SessionState::Closing:
          break;
      }
    }
  }
  registry->changed.notify_all();
  return ticket;
}

// Stops the broker outside the registry lock. As long as the returned ticket lives the entry stays
// Closing, so the caller can deal with last_session before the account can be held again.
HoldEnd end_game_session_hold(SessionHold hold) {
  HoldEnd end{release_game_session(std::move(hold)), std::nullopt};
  if (end.ticket && end.ticket->broker()) end.last_session = end.ticket->broker()->stop_token_broker();
  return end;
}

void remove_game_session(ClosingTicket ticket) {
  auto registry = std::move(ticket.registry_);
  if (!registry) return;
  {
    std::lock_guard lock(registry->mutex);
    registry->entries.erase(ticket.account_);
  }
  registry->changed.notify_all();
}

// ---- RuntimeSlot

RuntimeSlot::RuntimeSlot() = default;
RuntimeSlot::~RuntimeSlot() = default;

void RuntimeSlot::put(std::unique_ptr<IpcRuntime> runtime) {
  std::lock_guard lock(mutex_);
  runtime_ = std::move(runtime);
}

// Leaves the slot empty, so of several callers one gets the runtime and shuts it down; the others
// get null.
std::unique_ptr<IpcRuntime> RuntimeSlot::take() {
  std::lock_guard lock(mutex_);
  return std::move(runtime_);
}

void shut_down_runtime(RuntimeSlot& slot) {
  if (auto runtime = slot.take()) runtime->shutdown();
}

// ---- GameInstances

GameInstances::GameInstances() : registry_(std::make_shared<detail::InstanceRegistry>()) {}

bool GameInstances::is_closing() const { return registry_->closing.load(); }

void GameInstances::set_closing() const { registry_->closing.store(true); }

// The check and the count share one lock, so a start that passes is visible to the wait in
// end_all_game_sessions. An admitted start must be closed by exactly one call of register_instance
// or finish_instance_start.
std::expected<void, StartError> GameInstances::begin_instance_start() const {
  std::lock_guard lock(registry_->mutex);
  if (registry_->closing.load()) return std::unexpected(StartError(StartError::Quitting{}));
  ++registry_->in_flight;
  return {};
}

void GameInstances::finish_instance_start() const {
  {
    std::lock_guard lock(registry_->mutex);
    // Guards the unsigned count, which would wrap around to a huge value below zero and stall the
    // quit.
    if (registry_->in_flight > 0) --registry_->in_flight;
  }
  registry_->changed.notify_all();
}

// Lowers the count and adds the instance under one lock; otherwise the quit could see zero starts
// and miss this game.
void GameInstances::register_instance(std::uint64_t instance, std::shared_ptr<RuntimeSlot> slot) const {
  {
    std::lock_guard lock(registry_->mutex);
    if (registry_->in_flight > 0) --registry_->in_flight;
    registry_->instances[instance] = std::move(slot);
  }
  registry_->changed.notify_all();
}

void GameInstances::keep_exit_watcher(std::jthread thread, std::shared_ptr<platform::StopSignal> stop,
                                      std::shared_ptr<const std::atomic<bool>> ended) const {
  std::vector<detail::ExitWatcher> done;
  {
    std::lock_guard lock(registry_->mutex);
    auto& watchers = registry_->watchers;
    // Moves the running watchers to the front and returns the ended tail. With A ended and B
    // running the order becomes B, A; A goes to done and the list keeps B plus the new watcher.
    const auto finished = std::ranges::partition(watchers, [](const auto& w) { return !w.ended->load(); });
    done.assign(std::make_move_iterator(finished.begin()), std::make_move_iterator(finished.end()));
    watchers.erase(finished.begin(), finished.end());
    watchers.push_back({std::move(thread), std::move(stop), std::move(ended)});
  }
  // Their last step is done: these joins wait only for the threads' ends.
  for (auto& watcher : done) watcher.thread.join();
}

void GameInstances::remove_instance(std::uint64_t instance) const {
  std::lock_guard lock(registry_->mutex);
  registry_->instances.erase(instance);
}

std::size_t GameInstances::instance_count() const {
  std::lock_guard lock(registry_->mutex);
  return registry_->instances.size();
}

std::uint64_t GameInstances::starts_in_flight() const {
  std::lock_guard lock(registry_->mutex);
  return registry_->in_flight;
}

// Expects set_closing to have been called before, since otherwise new starts are still admitted
// while and after this waits for the count to reach zero.
void GameInstances::end_all_game_sessions(const GameSessions& sessions) const {
  std::map<std::uint64_t, std::shared_ptr<RuntimeSlot>> instances;
  {
    std::unique_lock lock(registry_->mutex);
    registry_->changed.wait(lock, [&] { return registry_->in_flight == 0; });
    instances.swap(registry_->instances);
  }
  std::vector<std::unique_ptr<IpcRuntime>> runtimes;
  for (auto& [id, slot] : instances) {
    // Null when the runtime was already taken, for instance by shut_down_runtime.
    if (auto runtime = slot->take()) {
      runtime->shutdown();
      runtimes.push_back(std::move(runtime));
    }
  }
  sessions.stop_all_game_sessions();
  // A connection still busy on a game's get_token ends once its refresh has
  // stored what it brought.
  for (auto& runtime : runtimes) runtime->wait_for_connections();
  // The exit watchers of games still running stop waiting for them; once
  // joined, nothing of the sessions runs any more.
  std::vector<detail::ExitWatcher> watchers;
  {
    std::lock_guard lock(registry_->mutex);
    // Taken out under the lock but joined without it, because a watcher that still needs this
    // mutex could otherwise never end.
    watchers.swap(registry_->watchers);
  }
  // Raising each signal before the first join lets the watchers wind down side by side instead of
  // one after another.
  for (auto& watcher : watchers) watcher.stop->raise();
  for (auto& watcher : watchers) watcher.thread.join();
}

// Admission comes first, so a quitting launcher creates no session entry. On success the start
// stays counted, and the caller has to register or finish it.
std::expected<SessionHold, StartError> reserve_game_start(const GameInstances& instances,
                                                          const GameSessions& sessions,
                                                          const std::string& account) {
  if (auto admitted = instances.begin_instance_start(); !admitted) return std::unexpected(admitted.error());
  auto hold = sessions.hold_game_session(account);
  if (!hold) {
    // Gives the admitted start back; without this the quit would wait for it forever.
    instances.finish_instance_start();
    return std::unexpected(StartError(StartError::Closing{}));
  }
  return std::move(*hold);
}

}  // namespace tavrin::core::game
