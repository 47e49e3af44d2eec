#include "launcher/services/launcher_update.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "launcher/i18n/error_messages.h"

namespace tavrin::launcher::services {

namespace fs = std::filesystem;
using core::InstallError;
using core::patch::InstallProgress;
using core::patch::LauncherRelease;
using core::patch::StagedLauncher;
using i18n::LocalizedText;

using StageResult = std::expected<StagedLauncher, InstallError>;

// The staging's messages: progress, dropped when 8 wait, then one result,
// which waits for room. Closed for the sender when the receiver is gone.
struct LauncherUpdateFlow::Channel {
  using Message = std::variant<InstallProgress, StageResult>;

  bool try_send(InstallProgress progress) {
    std::lock_guard lock(mutex);
    if (receiver_gone || messages.size() >= launcher_progress_capacity) return false;
    messages.emplace_back(std::move(progress));
    return true;
  }
  bool send_final(StageResult result) {
    std::unique_lock lock(mutex);
    room.wait(lock, [&] { return receiver_gone || messages.size() < launcher_progress_capacity; });
    if (receiver_gone) return false;
    messages.emplace_back(std::move(result));
    return true;
  }
  std::deque<Message> take_all() {
    std::deque<Message> out;
    {
      std::lock_guard lock(mutex);
      out.swap(messages);
    }
    room.notify_all();
    return out;
  }
  void close_receiver() {
    {
      std::lock_guard lock(mutex);
      receiver_gone = true;
      messages.clear();
    }
    room.notify_all();
  }

  std::mutex mutex;
  std::condition_variable room;
  std::deque<Message> messages;
  bool receiver_gone = false;
};

std::optional<std::string> LauncherUpdateStatus::version() const {
  return std::visit(
      [](const auto& s) -> std::optional<std::string> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Available>) return s.release->version;
        if constexpr (std::is_same_v<T, Downloading> || std::is_same_v<T, Applying>) return s.version;
        if constexpr (std::is_same_v<T, Ready>) return s.staged->version();
        return std::nullopt;
      },
      value);
}

LauncherUpdateOperations launcher_update_operations(
    std::shared_ptr<const core::patch::LauncherUpdater> updater) {
  return {
      .check = [updater] { return core::patch::check_launcher_release(*updater); },
      .stage =
          [updater](const LauncherRelease& release, const core::patch::ProgressCallback& progress) {
            return core::patch::stage_launcher_release(*updater, release, progress);
          },
      .hand_over =
          [updater](const StagedLauncher& staged, const fs::path& folder) {
            return core::patch::hand_over_launcher_update(*updater, staged, folder);
          },
  };
}

std::string error_chain_text(const platform::Error& error) {
  std::string text = error.text();
  for (const platform::Error* source = error.source(); source; source = source->source()) {
    const std::string part = source->text();
    if (text.find(part) == std::string::npos) text += ": " + part;
  }
  return text;
}

std::shared_ptr<LauncherUpdateFlow> LauncherUpdateFlow::create(
    std::optional<LauncherUpdateOperations> operations, LauncherUpdateHost host,
    const std::optional<std::string>& rollback_failure, platform::SteadyTime now) {
  std::shared_ptr<LauncherUpdateFlow> flow(
      new LauncherUpdateFlow(std::move(operations), std::move(host), now));
  if (rollback_failure) {
    LocalizedText message = LocalizedText("update-rollback-failed").with_str_arg("reason", *rollback_failure);
    flow->notice_ = message;
    flow->status_.value = LauncherUpdateStatus::Blocked{std::move(message)};
    if (flow->host_.set_panel_applying) flow->host_.set_panel_applying(true);
  }
  return flow;
}

LauncherUpdateFlow::LauncherUpdateFlow(std::optional<LauncherUpdateOperations> operations,
                                       LauncherUpdateHost host, platform::SteadyTime now)
    : operations_(std::move(operations)),
      host_(std::move(host)),
      next_check_(now + launcher_check_interval) {}

LauncherUpdateFlow::~LauncherUpdateFlow() {
  if (channel_) channel_->close_receiver();
}

void LauncherUpdateFlow::changed() {
  if (host_.changed) host_.changed();
}

void LauncherUpdateFlow::check_launcher_update() {
  if (!operations_ || !status_.is<LauncherUpdateStatus::Idle>()) return;
  status_.value = LauncherUpdateStatus::Checking{};
  std::weak_ptr<LauncherUpdateFlow> weak = weak_from_this();
  auto check = operations_->check;
  auto post = host_.post_to_gui;
  host_.run_in_background([weak, check, post] {
    auto result = std::make_shared<std::expected<std::optional<LauncherRelease>, InstallError>>(check());
    post([weak, result] {
      auto self = weak.lock();
      if (!self || !self->status_.is<LauncherUpdateStatus::Checking>()) return;
      if (!*result) {
        self->host_.log_info("launcher update check failed: " + error_chain_text(result->error()));
        self->status_.value = LauncherUpdateStatus::Idle{};
        self->notice_ = i18n::describe_error(result->error());
      } else if (!**result) {
        self->status_.value = LauncherUpdateStatus::Idle{};
        self->notice_ = LocalizedText("update-up-to-date");
      } else {
        auto release = std::make_shared<const LauncherRelease>(std::move(***result));
        self->host_.log_info("launcher update " + release->version + " is available");
        self->notice_ = LocalizedText("update-available-notice").with_str_arg("version", release->version);
        self->status_.value = LauncherUpdateStatus::Available{release};
        if (self->host_.auto_update && self->host_.auto_update()) {
          self->download_launcher_update(false);
          return;
        }
      }
      self->changed();
    });
  });
  changed();
}

void LauncherUpdateFlow::download_launcher_update(bool apply_when_ready) {
  const auto* available = std::get_if<LauncherUpdateStatus::Available>(&status_.value);
  if (!operations_ || !available) return;
  std::shared_ptr<const LauncherRelease> release = available->release;
  status_.value = LauncherUpdateStatus::Downloading{release->version, 0};

  if (channel_) channel_->close_receiver();
  auto channel = std::make_shared<Channel>();
  channel_ = channel;
  std::weak_ptr<LauncherUpdateFlow> weak = weak_from_this();
  auto stage = operations_->stage;
  auto post = host_.post_to_gui;
  auto drain_later = [weak, channel, post, apply_when_ready] {
    post([weak, channel, apply_when_ready] {
      if (auto self = weak.lock()) self->drain(channel, apply_when_ready);
    });
  };
  host_.run_in_background([release, channel, stage, drain_later] {
    auto result = stage(*release, [&](const InstallProgress& progress) {
      if (channel->try_send(progress)) drain_later();
    });
    if (channel->send_final(std::move(result))) drain_later();
  });
  changed();
}

void LauncherUpdateFlow::drain(const std::shared_ptr<Channel>& channel, bool apply_when_ready) {
  if (channel != channel_) return;
  for (auto& message : channel->take_all()) {
    if (const auto* progress = std::get_if<InstallProgress>(&message)) {
      if (auto* downloading = std::get_if<LauncherUpdateStatus::Downloading>(&status_.value)) {
        downloading->fraction = progress->total == 0
                                    ? 1.0f
                                    : static_cast<float>(static_cast<double>(progress->done) /
                                                         static_cast<double>(progress->total));
      }
      changed();
      continue;
    }
    auto& result = std::get<StageResult>(message);
    channel_.reset();
    if (!result) {
      host_.log_info("launcher update download failed: " + error_chain_text(result.error()));
      status_.value = LauncherUpdateStatus::Idle{};
      notice_ = i18n::describe_error(result.error());
      if (apply_when_ready && host_.show_message) host_.show_message(notice_);
      changed();
      return;
    }
    auto staged = std::make_shared<const StagedLauncher>(std::move(*result));
    host_.log_info("launcher update " + staged->version() + " downloaded and verified");
    notice_ = LocalizedText("update-ready-notice").with_str_arg("version", staged->version());
    status_.value = LauncherUpdateStatus::Ready{staged};
    if (apply_when_ready) apply_launcher_update();
    changed();
    return;
  }
}

void LauncherUpdateFlow::apply_launcher_update() {
  if (host_.games_running && host_.games_running()) return;
  if (host_.game_run_busy && host_.game_run_busy()) {
    restart_waiting_ = true;
    changed();
    return;
  }
  restart_waiting_ = false;
  const auto* ready = std::get_if<LauncherUpdateStatus::Ready>(&status_.value);
  if (!operations_ || !ready) return;
  std::optional<fs::path> folder = host_.install_folder ? host_.install_folder() : std::nullopt;
  if (!folder) {
    if (host_.show_message) host_.show_message(LocalizedText("update-locate-failed"));
    changed();
    return;
  }
  std::shared_ptr<const StagedLauncher> staged = ready->staged;
  status_.value = LauncherUpdateStatus::Applying{staged->version()};
  if (host_.set_panel_applying) host_.set_panel_applying(true);

  std::weak_ptr<LauncherUpdateFlow> weak = weak_from_this();
  auto hand_over = operations_->hand_over;
  auto post = host_.post_to_gui;
  host_.run_in_background([weak, staged, folder = *folder, hand_over, post] {
    auto result = std::make_shared<std::expected<void, InstallError>>(hand_over(*staged, folder));
    post([weak, staged, result] {
      auto self = weak.lock();
      if (!self) return;
      if (*result) {
        self->host_.log_info("launcher update handed to the helper; exiting");
        if (self->host_.quit) self->host_.quit();
        return;
      }
      self->host_.log_info("handing the launcher update to the helper failed: " +
                           error_chain_text(result->error()));
      if (self->host_.set_panel_applying) self->host_.set_panel_applying(false);
      self->status_.value = LauncherUpdateStatus::Ready{staged};
      if (self->host_.show_message) self->host_.show_message(i18n::describe_error(result->error()));
      self->changed();
    });
  });
  changed();
}

void LauncherUpdateFlow::tick(platform::SteadyTime now) {
  if (now < next_check_) return;
  while (next_check_ <= now) next_check_ += launcher_check_interval;
  check_launcher_update();
}

}  // namespace tavrin::launcher::services
