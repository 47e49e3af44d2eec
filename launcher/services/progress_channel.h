// A bounded channel from one background job to the foreground task that
// shows its progress, and the progress sink that feeds it from the
// installation pipeline.
//
// BoundedChannel: at most `capacity` queued messages (8 for the progress of
// a run). The sender chooses per message whether to wait for room (stage
// changes, the final result) or to drop it when the queue is full (figures
// within a stage). Closing either end wakes the other: a receiver that
// closes first makes every waiting and later send fail at once, so a job
// blocked on a full queue never outlives a foreground task that went away.
//
// ProgressSink: the pipeline's callback. Every stage change is sent (waiting
// for room) and logged once; within a stage a report passes at most every
// 100 ms, or when it closes the stage (done == total), and is dropped when
// the queue is full. It is used from one thread at a time and holds no lock
// of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/patch/install_progress.h"
#include "platform/clock.h"

namespace tavrin::launcher::services {

inline constexpr std::size_t progress_channel_capacity = 8;
inline constexpr std::chrono::milliseconds progress_forward_interval{100};

namespace detail {
template <typename T>
struct ChannelState {
  explicit ChannelState(std::size_t capacity) : capacity(capacity) {}
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> items;
  const std::size_t capacity;
  bool sender_open = true;
  bool receiver_open = true;
};
}  // namespace detail

enum class SendResult { Sent, Full, Closed };

template <typename T>
class ChannelSender {
 public:
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  ChannelSender(ChannelSender&&) noexcept = default;
  ChannelSender& operator=(ChannelSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ChannelSender() { close(); }

  // Waits for room; false when the receiver is gone (the value is dropped).
  bool send(T value) {
    if (!state_) return false;
    {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait(lock,
                           [&] { return !state_->receiver_open || state_->items.size() < state_->capacity; });
      if (!state_->receiver_open) return false;
      state_->items.push_back(std::move(value));
    }
    state_->changed.notify_all();
    return true;
  }

  // Never waits: Full drops the value when the queue is at capacity.
  SendResult try_send(T value) {
    if (!state_) return SendResult::Closed;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_open) return SendResult::Closed;
      if (state_->items.size() >= state_->capacity) return SendResult::Full;
      state_->items.push_back(std::move(value));
    }
    state_->changed.notify_all();
    return SendResult::Sent;
  }

  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_open = false;
    }
    state_->changed.notify_all();
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class ChannelReceiver {
 public:
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ChannelReceiver() { close(); }

  // The next message in order; none once the sender is closed and the queue
  // drained (or after close()).
  std::optional<T> receive() {
    if (!state_) return std::nullopt;
    std::optional<T> value;
    {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait(lock, [&] { return !state_->items.empty() || !state_->sender_open; });
      if (state_->items.empty()) return std::nullopt;
      value.emplace(std::move(state_->items.front()));
      state_->items.pop_front();
    }
    state_->changed.notify_all();
    return value;
  }

  // Never waits: the next message when one is queued; `closed` tells
  // whether the sender has finished (then none means none will come).
  std::optional<T> try_receive(bool& closed) {
    closed = true;
    if (!state_) return std::nullopt;
    std::optional<T> value;
    {
      std::lock_guard lock(state_->mutex);
      closed = !state_->sender_open;
      if (state_->items.empty()) return std::nullopt;
      value.emplace(std::move(state_->items.front()));
      state_->items.pop_front();
    }
    state_->changed.notify_all();
    return value;
  }

  // Drops what is queued and refuses every later send, waking a waiting one.
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_open = false;
      state_->items.clear();
    }
    state_->changed.notify_all();
    state_.reset();
  }

  std::size_t queued() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> bounded_channel(
    std::size_t capacity = progress_channel_capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

// "Listing", "Preparing", "Checking", "Verifying", "Downloading", "Installing".
std::string_view install_stage_name(core::patch::InstallStage stage);

// The throttle of ProgressSink, apart from the channel: whether a report is
// sent, and whether the sender must wait for room.
class ProgressThrottle {
 public:
  enum class Decision { Drop, SendWaiting, TrySend };
  explicit ProgressThrottle(platform::SteadyTime started) : last_send_(started) {}
  // Also records the stage and the send time of a report that passes.
  Decision decide(const core::patch::InstallProgress& report, platform::SteadyTime now);

 private:
  std::optional<core::patch::InstallStage> last_stage_;
  platform::SteadyTime last_send_;
};

// The pipeline's callback for one run. `wrap` turns a report into the
// channel's message type.
template <typename Message>
class ProgressSink {
 public:
  ProgressSink(ChannelSender<Message>& sender, platform::MonotonicClock& clock)
      : sender_(&sender), clock_(&clock), throttle_(clock.steady_now()) {}

  void operator()(const core::patch::InstallProgress& report) {
    switch (throttle_.decide(report, clock_->steady_now())) {
      case ProgressThrottle::Decision::Drop:
        return;
      case ProgressThrottle::Decision::SendWaiting:
        sender_->send(Message(report));
        return;
      case ProgressThrottle::Decision::TrySend:
        sender_->try_send(Message(report));
        return;
    }
  }

 private:
  ChannelSender<Message>* sender_;
  platform::MonotonicClock* clock_;
  ProgressThrottle throttle_;
};

}  // namespace tavrin::launcher::services
