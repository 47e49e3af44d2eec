/*
 * Keeps one account's access token fresh and hands it out. A game's request and the background
 * loop both go through broker_tick, which, like refresh_game_token, ends in shared_refresh: it
 * joins the refresh in flight or starts one, and refresh_unlocked does the work. A new sign-in
 * goes into session_ under session_mutex_, then its token into the watch that readers look at.
 * Statuses gather in a local list and reach the sink after the session lock is released. Stopping
 * has two sources: stop_ ends the schedule, cut_ aborts the request itself.
 */
#include "core/game/token_broker.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/events/events.h"
#include "crash/panic.h"
#include "platform/random.h"

namespace tavrin::core::game {
namespace {

constexpr StaticText broker_target = "tavrin_launcher_core::broker";
constexpr StaticText refresh_event = "tavrin.launcher.token_refresh";
// A lifetime beyond this cannot be added to a date; it counts as none.
constexpr std::chrono::seconds max_lifetime{std::chrono::hours(24 * 365 * 100)};

std::int64_t signed_unix_seconds(platform::WallTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

BrokerStatus trouble(RefreshTrouble value) {
  return {BrokerStatus::Trouble{std::make_shared<const RefreshTrouble>(std::move(value))}};
}

}  // namespace

IpcReply game_token_reply(const TokenResult& result) {
  if (const auto* token = std::get_if<GameToken>(&result)) {
    return TokenReply{token->access_token, signed_unix_seconds(token->expires_at)};
  }
  return ErrorReply{std::get<NoToken>(result) == NoToken::Rejected ? IpcErrorCode::InvalidGrant
                                                                   : IpcErrorCode::Unavailable};
}

// ---- TokenWatch

TokenWatch::Seen TokenWatch::current() const {
  // Value and version are copied under one lock, so a reader that passes this version to
  // wait_newer cannot miss a publish in between.
  std::lock_guard lock(mutex_);
  return {value_, version_};
}

void TokenWatch::publish(TokenResult value) {
  {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    ++version_;
  }
  changed_.notify_all();
}

std::optional<TokenWatch::Seen> TokenWatch::wait_newer(std::uint64_t version, std::stop_token stop) const {
  std::unique_lock lock(mutex_);
  // False only when a stop was requested and the version is still the same; a newer value wins
  // over a stop. Several publishes during the wait yield just the latest value.
  if (!changed_.wait(lock, stop, [&] { return version_ != version; })) return std::nullopt;
  return Seen{value_, version_};
}

// ---- jitter

std::expected<std::chrono::seconds, platform::OsError> refresh_jitter() {
  std::array<std::byte, 1> byte{};
  if (auto filled = platform::fill_random(byte); !filled) return std::unexpected(filled.error());
  // The modulo keeps the result in 0 to 30: a byte of 200 gives 200 % 31 = 14.
  return std::chrono::seconds(std::to_integer<unsigned>(byte[0]) % (max_jitter_seconds + 1));
}

// ---- TokenBroker

TokenBroker::TokenBroker(AccountSession session, std::shared_ptr<AccountLink> accounts,
                         platform::Clock& clock, JitterSource jitter, StatusSink sink)
    : TokenBroker(std::move(session), std::move(accounts),
                  std::shared_ptr<platform::Clock>(std::shared_ptr<platform::Clock>(), &clock),
                  std::move(jitter), std::move(sink)) {}

// clock_ is bound through shared_clock_, so shared_clock_ must stay declared before it and the
// pointer must not be null. A clock given by reference arrives here as a non-null pointer that
// owns nothing.
TokenBroker::TokenBroker(AccountSession session, std::shared_ptr<AccountLink> accounts,
                         std::shared_ptr<platform::Clock> clock, JitterSource jitter, StatusSink sink)
    : accounts_(std::move(accounts)),
      shared_clock_(std::move(clock)),
      clock_(*shared_clock_),
      jitter_(std::move(jitter)),
      sink_(std::move(sink)),
      session_(std::move(session)) {}

TokenBroker::~TokenBroker() {
  stop_.request_stop();
  cut_.request_stop();
  std::lock_guard lock(thread_mutex_);
  if (!thread_.joinable()) return;
  // The thread let go of the last owner during a step: it ends by itself
  // once this step returns, and holds nothing of the broker after that.
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Without the detach, the destructor of thread_ would try to join the thread it is running on.
    thread_.detach();
  } else {
    thread_.join();
  }
}

ResolvedFlags TokenBroker::account_flags(std::string_view access_token) const {
  return accounts_->account_flags_from_token(access_token);
}

platform::Duration TokenBroker::time_left_of(const TokenResult& value) const {
  // Negative once the token has expired, so an expired token, like a missing one, falls within any
  // margin that is not negative.
  if (const auto* token = std::get_if<GameToken>(&value)) return token->expires_at - clock_.wall_now();
  return platform::Duration::zero();
}

platform::Duration TokenBroker::token_time_left() const { return time_left_of(watch_.current().value); }

std::optional<std::string> TokenBroker::peek_game_token() const {
  auto seen = watch_.current();
  if (const auto* token = std::get_if<GameToken>(&seen.value);
      token && token->expires_at > clock_.wall_now()) {
    return token->access_token;
  }
  return std::nullopt;
}

void TokenBroker::report_broker_status(const BrokerStatus& status) {
  bool is_trouble = std::holds_alternative<BrokerStatus::Trouble>(status.value);
  // The exchange reads and replaces the flag in one step, as several threads may report at once.
  // After trouble, refreshed, refreshed the sink has seen the first two.
  bool was_trouble = last_was_trouble_.exchange(is_trouble);
  if (is_trouble || was_trouble) sink_(status);
}

void TokenBroker::deliver(Statuses& statuses) {
  for (const BrokerStatus& status : statuses) {
    // Revoked and Flags always pass; the rest follow the trouble rule.
    if (std::holds_alternative<BrokerStatus::Revoked>(status.value) ||
        std::holds_alternative<BrokerStatus::Flags>(status.value)) {
      sink_(status);
    } else {
      report_broker_status(status);
    }
  }
  statuses.clear();
}

RefreshOutcome TokenBroker::revoke(const std::string& subject, Statuses& statuses) {
  // The account is gone either way; a failure to delete it changes nothing here.
  (void)accounts_->forget_account(subject);
  // Rejected in the watch is what later makes broker_tick answer TickStop before it tries a
  // refresh.
  watch_.publish(NoToken::Rejected);
  statuses.push_back({BrokerStatus::Revoked{}});
  return RefreshOutcome::Revoked;
}

std::expected<RefreshOutcome, AuthError> TokenBroker::refresh_game_token() {
  bool owner = false;
  return *shared_refresh(std::nullopt, &owner);
}

std::optional<TokenBroker::Refresh> TokenBroker::shared_refresh(std::optional<std::chrono::seconds> margin,
                                                                bool* owner) {
  *owner = false;
  std::unique_lock lock(session_mutex_);
  if (in_flight_.valid()) {
    // Each waiter takes its own copy, because the owner resets in_flight_. The lock must go before
    // get(): the refresh needs session_mutex_ to finish, and waiting with it held would deadlock.
    std::shared_future<Refresh> running = in_flight_;
    lock.unlock();
    return running.get();
  }
  if (margin) {
    // Read under the lock that starts a refresh: a refresh that ended just
    // now has published its token already.
    if (time_left_of(watch_.current().value) > *margin) return std::nullopt;
  }
  Statuses statuses;
  if (!session_.refresh_token) {
    // Nothing proves the sign-in was withdrawn: keep the stored account, say
    // once that this session cannot renew its token.
    if (!no_refresh_reported_) {
      no_refresh_reported_ = true;
      watch_.publish(NoToken::Unavailable);
      statuses.push_back(trouble(RefreshTrouble::NotSaved{AccountsError::NoRefreshToken{}}));
    }
    lock.unlock();
    deliver(statuses);
    return RefreshOutcome::NoRefreshToken;
  }
  *owner = true;
  std::promise<Refresh> promise;
  // Set under the same lock that found no refresh running, so the next caller joins this one. The
  // session is copied for the same reason the lock is then dropped: the network call must not hold
  // up other users of session_.
  in_flight_ = promise.get_future().share();
  const AccountSession session = session_;
  lock.unlock();

  Refresh result = refresh_unlocked(session, statuses);

  lock.lock();
  // Cleared before the result is set, so a waiter that wakes and asks again starts a new refresh
  // instead of getting this old result. Those already waiting hold their own future.
  in_flight_ = {};
  lock.unlock();
  promise.set_value(result);
  deliver(statuses);
  return result;
}

TokenBroker::Refresh TokenBroker::refresh_unlocked(const AccountSession& session, Statuses& statuses) {
  // Taken before the request, so the time spent on the network counts against the lifetime: 300 s
  // granted by a call that took 4 s leaves 296 s. The expiry errs on the early side.
  const platform::WallTime started = clock_.wall_now();
  log_event(Level::Info, broker_target, "refreshing game access token")
      .field("event.name", refresh_event)
      .field("outcome", "started");
  auto refreshed = accounts_->refresh_tokens(session, cut_.get_token());
  if (!refreshed) {
    // Only Expired ends the account. Any other error, an aborted request included, leaves session_
    // and the watch as they were, and a later tick can try again.
    if (refreshed.error().is<AuthError::Expired>()) {
      log_event(Level::Info, broker_target, "game token refresh rejected")
          .field("event.name", refresh_event)
          .field("outcome", "revoked");
      return revoke(session.subject, statuses);
    }
    log_event(Level::Info, broker_target, "game token refresh failed")
        .field("event.name", refresh_event)
        .field("outcome", "failed");
    return std::unexpected(refreshed.error());
  }
  ResolvedFlags flags = accounts_->account_flags_from_token(refreshed->access_token);
  std::chrono::seconds lifetime = refreshed->lifetime;
  if (lifetime < std::chrono::seconds::zero() || lifetime > max_lifetime)
    lifetime = std::chrono::seconds::zero();
  const platform::WallTime expires_at = started + lifetime;
  log_event(Level::Info, broker_target, "game access token refreshed")
      .field("event.name", refresh_event)
      .field("outcome", "succeeded")
      .field("expires_at", signed_unix_seconds(expires_at));
  // Storing and copying the token both read *refreshed, so they must come before it is moved into
  // session_ below.
  auto warning = accounts_->store_account(*refreshed);
  GameToken token{refreshed->access_token, expires_at};
  {
    std::lock_guard lock(session_mutex_);
    session_ = std::move(*refreshed);
    failures_ = 0;
  }
  watch_.publish(std::move(token));
  // A failed save does not fail the refresh: the token is live and published, and the trouble
  // takes the place of the Refreshed status.
  statuses.push_back(warning ? trouble(RefreshTrouble::NotSaved{std::move(*warning)})
                             : BrokerStatus{BrokerStatus::Refreshed{}});
  statuses.push_back({BrokerStatus::Flags{std::move(flags)}});
  return RefreshOutcome::Refreshed;
}

TickOutcome TokenBroker::broker_tick(std::chrono::seconds margin) {
  auto seen = watch_.current();
  if (const auto* none = std::get_if<NoToken>(&seen.value); none && *none == NoToken::Rejected) {
    return TickStop{};
  }
  // Not TickStop: the token in the watch may still be good for current_game_token, which ignores
  // the outcome. The refresh loop ends through its own stop checks.
  if (stop_.stop_requested()) return TickSchedule{};
  bool owner = false;
  auto refreshed = shared_refresh(margin, &owner);
  if (!refreshed) return TickSchedule{};
  if (!*refreshed) {
    std::uint32_t failures = 0;
    {
      std::lock_guard lock(session_mutex_);
      // A refresh shared by several callers is one failure.
      if (owner) ++failures_;
      // A caller that joined the refresh can get here before the owner has counted the failure. At
      // least 1 keeps the unsigned failures - 1 below from wrapping around, which would turn the
      // first 5 s pause into 60 s.
      failures = std::max<std::uint32_t>(failures_, 1);
    }
    // A stopped broker serves no game any more: nobody to tell.
    if (!stop_.stop_requested()) report_broker_status(trouble(RefreshTrouble::Refresh{refreshed->error()}));
    // The third failure gives 2 doublings and 5 * 4 = 20 s; from the fifth on it is 5 * 16 = 80 s,
    // cut to 60 s. The limit of 4 also keeps the shift in range.
    auto doublings = std::min<std::uint32_t>(failures - 1, 4);
    return TickBackOff{std::min(first_backoff * (1 << doublings), max_backoff)};
  }
  if (**refreshed == RefreshOutcome::Refreshed) return TickSchedule{};
  return TickStop{};
}

TokenResult TokenBroker::current_game_token() {
  (void)broker_tick(request_refresh_margin);
  auto seen = watch_.current();
  if (const auto* token = std::get_if<GameToken>(&seen.value)) {
    if (token->expires_at > clock_.wall_now()) return *token;
    return NoToken::Unavailable;
  }
  return std::get<NoToken>(seen.value);
}

std::optional<platform::Duration> TokenBroker::next_pause() {
  if (stop_.stop_requested()) return std::nullopt;
  TickOutcome outcome = broker_tick(broker_refresh_margin);
  if (std::holds_alternative<TickStop>(outcome)) return std::nullopt;
  if (const auto* back_off = std::get_if<TickBackOff>(&outcome)) return back_off->pause;
  std::chrono::seconds jitter{0};
  if (auto drawn = jitter_(); drawn) {
    jitter = *drawn;
  } else {
    report_broker_status(trouble(RefreshTrouble::Jitter{drawn.error()}));
  }
  // A token with 300 s left and a jitter of 10 s gives a pause of 230 s. The thread then wakes
  // with 60 to 90 s left, which is within broker_refresh_margin, so the next tick refreshes.
  // Raising the jitter limit alone would break that.
  platform::Duration pause = token_time_left() - request_refresh_margin - jitter;
  return std::max<platform::Duration>(pause, min_scheduled_sleep);
}

void TokenBroker::run_token_broker(const std::weak_ptr<TokenBroker>& weak) {
  std::shared_ptr<platform::Clock> clock;
  std::stop_token stop;
  if (auto broker = weak.lock()) {
    // Clock and stop token are copied out so that the sleep below touches nothing of the broker,
    // which may be destroyed meanwhile.
    clock = broker->shared_clock_;
    stop = broker->stop_.get_token();
  }
  if (!clock) return;
  for (;;) {
    std::optional<platform::Duration> pause;
    if (auto broker = weak.lock()) pause = broker->next_pause();
    // The broker is not held while sleeping: its owners may drop it now.
    if (!pause || !clock->sleep_for(*pause, stop)) return;
  }
}

std::optional<AccountSession> TokenBroker::stop_token_broker() {
  // Must come before finish_token_broker, which waits for the refresh under way.
  cut_.request_stop();
  return finish_token_broker();
}

std::optional<AccountSession> TokenBroker::finish_token_broker() {
  stop_.request_stop();
  std::shared_future<Refresh> running;
  {
    std::lock_guard lock(session_mutex_);
    running = in_flight_;
  }
  // The session handed back is the one a refresh under way brings.
  if (running.valid()) running.wait();
  std::optional<AccountSession> live;
  {
    std::lock_guard lock(session_mutex_);
    // What decides is a GameToken in the watch; its expiry is not compared with the clock. After a
    // revocation or without a first token nothing is handed back.
    if (std::holds_alternative<GameToken>(watch_.current().value)) live = session_;
  }
  std::lock_guard lock(thread_mutex_);
  // A status sink may call this on the refresh thread itself, which cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return live;
}

void start_token_broker(const std::shared_ptr<TokenBroker>& broker) {
  std::lock_guard lock(broker->thread_mutex_);
  // A thread that has ended stays joinable until it is joined, so a second start does nothing even
  // after a revocation ended the loop.
  if (broker->stop_.stop_requested() || broker->thread_.joinable()) return;
  auto thread = crash::spawn_thread(
      "token-refresh", [weak = std::weak_ptr<TokenBroker>(broker)] { TokenBroker::run_token_broker(weak); });
  if (!thread) {
    broker->report_broker_status(trouble(RefreshTrouble::Thread{thread.error()}));
    return;
  }
  broker->thread_ = std::move(*thread);
}

std::string TokenBroker::account_subject() const {
  // Returns a copy, since a refresh may replace session_ as soon as the lock is released.
  std::lock_guard lock(session_mutex_);
  return session_.subject;
}

}  // namespace tavrin::core::game
