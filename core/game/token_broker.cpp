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
  if (!changed_.wait(lock, stop, [&] { return version_ != version; })) return std::nullopt;
  return Seen{value_, version_};
}

// ---- jitter

std::expected<std::chrono::seconds, platform::OsError> refresh_jitter() {
  std::array<std::byte, 1> byte{};
  if (auto filled = platform::fill_random(byte); !filled) return std::unexpected(filled.error());
  return std::chrono::seconds(std::to_integer<unsigned>(byte[0]) % (max_jitter_seconds + 1));
}

// ---- TokenBroker

TokenBroker::TokenBroker(AccountSession session, std::shared_ptr<AccountLink> accounts,
                         platform::Clock& clock, JitterSource jitter, StatusSink sink)
    : accounts_(std::move(accounts)),
      clock_(clock),
      jitter_(std::move(jitter)),
      sink_(std::move(sink)),
      session_(std::move(session)) {}

TokenBroker::~TokenBroker() {
  stop_.store(true);
  std::lock_guard lock(thread_mutex_);
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

ResolvedFlags TokenBroker::account_flags(std::string_view access_token) const {
  return accounts_->account_flags_from_token(access_token);
}

platform::Duration TokenBroker::time_left_of(const TokenResult& value) const {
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
  bool was_trouble = last_was_trouble_.exchange(is_trouble);
  if (is_trouble || was_trouble) sink_(status);
}

RefreshOutcome TokenBroker::revoke_locked() {
  // The account is gone either way; a failure to delete it changes nothing here.
  (void)accounts_->forget_account(session_.subject);
  watch_.publish(NoToken::Rejected);
  sink_({BrokerStatus::Revoked{}});
  return RefreshOutcome::Revoked;
}

std::expected<RefreshOutcome, AuthError> TokenBroker::refresh_game_token() {
  std::lock_guard lock(session_mutex_);
  return refresh_locked();
}

std::expected<RefreshOutcome, AuthError> TokenBroker::refresh_locked() {
  if (!session_.refresh_token) {
    // Nothing proves the sign-in was withdrawn: keep the stored account, say
    // once that this session cannot renew its token.
    if (!no_refresh_reported_) {
      no_refresh_reported_ = true;
      watch_.publish(NoToken::Unavailable);
      report_broker_status(trouble(RefreshTrouble::NotSaved{AccountsError::NoRefreshToken{}}));
    }
    return RefreshOutcome::NoRefreshToken;
  }
  const platform::WallTime started = clock_.wall_now();
  log_event(Level::Info, broker_target, "refreshing game access token")
      .field("event.name", refresh_event)
      .field("outcome", "started");
  auto refreshed = accounts_->refresh_tokens(session_);
  if (!refreshed) {
    if (refreshed.error().is<AuthError::Expired>()) {
      log_event(Level::Info, broker_target, "game token refresh rejected")
          .field("event.name", refresh_event)
          .field("outcome", "revoked");
      return revoke_locked();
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
  auto warning = accounts_->store_account(*refreshed);
  session_ = std::move(*refreshed);
  failures_ = 0;
  watch_.publish(GameToken{session_.access_token, expires_at});
  report_broker_status(warning ? trouble(RefreshTrouble::NotSaved{std::move(*warning)})
                               : BrokerStatus{BrokerStatus::Refreshed{}});
  sink_({BrokerStatus::Flags{std::move(flags)}});
  return RefreshOutcome::Refreshed;
}

TickOutcome TokenBroker::broker_tick(std::chrono::seconds margin) {
  std::lock_guard lock(session_mutex_);
  return tick_locked(margin);
}

TickOutcome TokenBroker::tick_locked(std::chrono::seconds margin) {
  auto seen = watch_.current();
  if (const auto* none = std::get_if<NoToken>(&seen.value); none && *none == NoToken::Rejected) {
    return TickStop{};
  }
  if (time_left_of(seen.value) > margin || stop_.load()) return TickSchedule{};
  auto refreshed = refresh_locked();
  if (!refreshed) {
    ++failures_;
    report_broker_status(trouble(RefreshTrouble::Refresh{refreshed.error()}));
    auto doublings = std::min<std::uint32_t>(failures_ - 1, 4);
    return TickBackOff{std::min(first_backoff * (1 << doublings), max_backoff)};
  }
  if (*refreshed == RefreshOutcome::Refreshed) return TickSchedule{};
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

bool TokenBroker::sleep_unless_stopped(platform::Duration duration) {
  while (duration > platform::Duration::zero()) {
    if (stop_.load()) return false;
    platform::Duration slice = std::min<platform::Duration>(duration, broker_sleep_slice);
    clock_.sleep_for(slice);
    duration -= slice;
  }
  return !stop_.load();
}

void TokenBroker::run_token_broker() {
  while (!stop_.load()) {
    TickOutcome outcome = broker_tick(broker_refresh_margin);
    if (std::holds_alternative<TickStop>(outcome)) return;
    if (const auto* back_off = std::get_if<TickBackOff>(&outcome)) {
      sleep_unless_stopped(back_off->pause);
      continue;
    }
    std::chrono::seconds jitter{0};
    if (auto drawn = jitter_(); drawn) {
      jitter = *drawn;
    } else {
      report_broker_status(trouble(RefreshTrouble::Jitter{drawn.error()}));
    }
    platform::Duration pause = token_time_left() - request_refresh_margin - jitter;
    sleep_unless_stopped(std::max<platform::Duration>(pause, min_scheduled_sleep));
  }
}

std::optional<AccountSession> TokenBroker::stop_token_broker() {
  stop_.store(true);
  std::optional<AccountSession> live;
  {
    std::lock_guard lock(session_mutex_);
    if (std::holds_alternative<GameToken>(watch_.current().value)) live = session_;
  }
  std::lock_guard lock(thread_mutex_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.request_stop();
    thread_.join();
  }
  return live;
}

void start_token_broker(const std::shared_ptr<TokenBroker>& broker) {
  std::lock_guard lock(broker->thread_mutex_);
  if (broker->stop_.load() || broker->thread_.joinable()) return;
  // The thread borrows the broker: the broker joins it before it goes away.
  TokenBroker* raw = broker.get();
  auto thread = crash::spawn_thread("token-refresh", [raw] { raw->run_token_broker(); });
  if (!thread) {
    broker->report_broker_status(trouble(RefreshTrouble::Thread{thread.error()}));
    return;
  }
  broker->thread_ = std::move(*thread);
}

std::string TokenBroker::account_subject() const {
  std::lock_guard lock(session_mutex_);
  return session_.subject;
}

}  // namespace tavrin::core::game
