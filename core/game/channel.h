// Small blocking channels between the launch, its threads and the game panel.
//
// OneShot: at most one value; the receiver blocks until the value arrives or
// the sender is dropped without sending (then it gets none). A thread that
// must not block (the GUI's) polls with try_receive() and finished(), or
// waits a bounded time with receive_for(). Queue: an
// unbounded queue that never blocks or drops on send, so no status is lost
// however slowly the receiver drains it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tavrin::core::game {

namespace detail {
template <typename T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

template <typename T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) noexcept = default;
  ~OneShotSender() { close(); }

  // False when the receiver is gone (the value is dropped) or a value was sent.
  bool send(T value) {
    if (!state_) return false;
    bool delivered = false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_gone && !state_->value) {
        state_->value.emplace(std::move(value));
        delivered = true;
      }
    }
    close();
    return delivered;
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
  ~OneShotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
  }

  // Blocks until the value, or none when the sender went away without one.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->value.has_value() || state_->sender_gone; });
    return std::exchange(state_->value, std::nullopt);
  }
  // Never blocks: the value when it has arrived (taken), else none.
  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->value, std::nullopt);
  }
  // Waits at most `limit` for the value; none on time-out or when the
  // sender went away without one (finished() tells which).
  template <typename Rep, typename Period>
  std::optional<T> receive_for(std::chrono::duration<Rep, Period> limit) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, limit, [&] { return state_->value.has_value() || state_->sender_gone; });
    return std::exchange(state_->value, std::nullopt);
  }
  // True once nothing more can come: the sender sent (the value may have
  // been taken already) or went away. Until then a poll may still succeed.
  bool finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->sender_gone;
  }

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

// An unbounded queue; copies share it.
template <typename T>
class Queue {
 public:
  Queue() : state_(std::make_shared<State>()) {}

  void send(T value) const {
    {
      std::lock_guard lock(state_->mutex);
      state_->items.push_back(std::move(value));
    }
    state_->changed.notify_one();
  }
  std::optional<T> try_receive() const {
    std::lock_guard lock(state_->mutex);
    if (state_->items.empty()) return std::nullopt;
    T value = std::move(state_->items.front());
    state_->items.pop_front();
    return value;
  }
  T receive() const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->items.empty(); });
    T value = std::move(state_->items.front());
    state_->items.pop_front();
    return value;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::core::game
