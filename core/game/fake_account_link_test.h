// A scripted AccountLink for the game session tests: refreshes answer from
// a queue (an empty queue gives fresh tokens), stores and forgets are counted.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/game/account_link.h"

namespace tavrin::core::game {

class FakeAccountLink final : public AccountLink {
 public:
  explicit FakeAccountLink(platform::MonotonicClock& clock) : clock_(clock) {}

  using Answer = std::expected<AccountSession, AuthError>;

  // A session as the identity service would hand it out now.
  AccountSession fresh(std::string access_token, std::chrono::seconds lifetime) const {
    return AccountSession{.subject = "sub-1",
                          .display_name = "Ana",
                          .access_token = std::move(access_token),
                          .refresh_token = "refresh-1",
                          .lifetime = lifetime,
                          .obtained = clock_.steady_now()};
  }

  void script(std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    answers_.insert(answers_.end(), answers.begin(), answers.end());
  }
  void fail_store(std::optional<AccountsError> warning) {
    std::lock_guard lock(mutex_);
    store_warning_ = std::move(warning);
  }

  // From now on every refresh waits, as against a slow identity service,
  // until release_refreshes() or until it is stopped (a Network error, as an
  // aborted request gives).
  void hold_refreshes() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release_refreshes() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Blocks until a refresh waits in hold_refreshes().
  void wait_for_held_refresh() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ > 0; });
  }
  // Blocks until `count` refreshes have answered.
  void wait_for_refreshes(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return refreshes >= count; });
  }

  std::expected<AccountSession, AuthError> refresh_tokens(const AccountSession&,
                                                          std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    const bool released = changed_.wait(lock, stop, [&] { return !held_; });
    --waiting_;
    if (!released) return std::unexpected(AuthError::Network{});
    ++refreshes;
    changed_.notify_all();
    if (answers_.empty()) return fresh("token-" + std::to_string(refreshes), lifetime_default);
    Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  std::optional<AccountsError> store_account(const AccountSession& session) override {
    std::lock_guard lock(mutex_);
    stored.push_back(session.access_token);
    return store_warning_;
  }
  std::expected<void, AccountsError> forget_account(const std::string& subject) override {
    std::lock_guard lock(mutex_);
    forgotten.push_back(subject);
    return {};
  }
  ResolvedFlags account_flags_from_token(std::string_view access_token) override {
    ResolvedFlags flags;
    if (access_token.starts_with("staff")) flags.accounts.set(2);
    return flags;
  }
  std::expected<void, AuthError> revoke_refresh_token(const std::string& refresh_token) override {
    std::lock_guard lock(mutex_);
    revoked.push_back(refresh_token);
    return {};
  }

  int refresh_count() const {
    std::lock_guard lock(mutex_);
    return refreshes;
  }
  std::vector<std::string> forgotten_subjects() const {
    std::lock_guard lock(mutex_);
    return forgotten;
  }
  std::vector<std::string> stored_tokens() const {
    std::lock_guard lock(mutex_);
    return stored;
  }

  std::chrono::seconds lifetime_default{300};

 private:
  platform::MonotonicClock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool held_ = false;
  int waiting_ = 0;
  std::deque<Answer> answers_;
  std::optional<AccountsError> store_warning_;
  int refreshes = 0;
  std::vector<std::string> stored;
  std::vector<std::string> forgotten;
  std::vector<std::string> revoked;
};

}  // namespace tavrin::core::game
