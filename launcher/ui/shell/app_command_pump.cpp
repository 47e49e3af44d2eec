/*
 * Carries commands from any thread to handlers on the pump's thread. A sender puts the command in
 * the shared queue and posts a drain; drain takes commands one by one and handle turns each into
 * handler calls. Quit is the one command that outlives its handler call: it sets busy_, which
 * stops draining until finish_quit clears it and posts a new drain. The queue is shared by
 * pointer, so senders may outlive the pump.
 */
#include "launcher/ui/shell/app_command_pump.h"

#include <QPointer>
#include <QTimer>
#include <type_traits>

#include "launcher/services/log.h"

namespace tavrin::launcher::ui {

void AppCommandSender::send(AppCommand command) const {
  if (!queue_) return;
  // The lock is held until the drain is posted, so the destructor cannot clear the pump between
  // the check and the post.
  std::lock_guard lock(queue_->mutex);
  if (queue_->pump == nullptr) return;  // the channel is closed
  queue_->commands.push_back(std::move(command));
  QMetaObject::invokeMethod(
      queue_->pump, [pump = queue_->pump] { pump->drain(); }, Qt::QueuedConnection);
}

AppCommandPump::AppCommandPump(AppCommandHandlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)), queue_(std::make_shared<AppCommandSender::Queue>()) {
  queue_->pump = this;
  if (!handlers_.after) {
    handlers_.after = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
      QTimer::singleShot(delay, this, std::move(fire));
    };
  }
}

AppCommandPump::~AppCommandPump() {
  std::lock_guard lock(queue_->mutex);
  queue_->pump = nullptr;
  queue_->commands.clear();
}

void AppCommandPump::window_closed() {
  if (!quit_on_close_) return;
  if (handlers_.any_window_open && handlers_.any_window_open()) return;
  sender().send(app_command::Quit{});
}

void AppCommandPump::drain() {
  while (!busy_) {
    AppCommand command;
    {
      // The lock covers only the removal: a handler may itself send a command, which takes this
      // same mutex.
      std::lock_guard lock(queue_->mutex);
      if (queue_->commands.empty()) return;
      command = std::move(queue_->commands.front());
      queue_->commands.pop_front();
    }
    handle(std::move(command));
  }
}

void AppCommandPump::handle(AppCommand command) {
  std::visit(
      [this](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, app_command::TrayReady>) {
          quit_on_close_ = false;
        } else if constexpr (std::is_same_v<C, app_command::TrayFailed>) {
          services::log_info("No system tray ({}); closing the window quits the launcher", c.text);
        } else if constexpr (std::is_same_v<C, app_command::Show>) {
          handlers_.open_launcher_window();
        } else if constexpr (std::is_same_v<C, app_command::Action>) {
          // Rows that act on the game need the window; folders and settings do not.
          if (c.action == MenuAction::Play || c.action == MenuAction::CheckUpdates ||
              c.action == MenuAction::Repair) {
            handlers_.open_launcher_window();
          }
          handlers_.run_menu_action(c.action);
        } else if constexpr (std::is_same_v<C, app_command::Account>) {
          handlers_.open_launcher_window();
          handlers_.choose_account(std::move(c.command));
        } else if constexpr (std::is_same_v<C, app_command::Quit>) {
          // Set before the handlers run, because finish_quit does nothing unless busy_ is set,
          // even if the sessions end at once.
          busy_ = true;
          // Both callbacks carry this number, so a late one from an earlier Quit cannot finish a
          // newer one.
          const std::uint64_t ticket = ++quit_ticket_;
          QPointer<AppCommandPump> self(this);
          handlers_.after(quit_session_wait, [self, ticket] {
            if (self) self->finish_quit(ticket);
          });
          handlers_.shut_down_game_sessions([self, ticket] {
            if (self) self->finish_quit(ticket);
          });
        }
      },
      command);
}

// Runs once per Quit: whichever comes first of the sessions' end and the wait's end.
void AppCommandPump::finish_quit(std::uint64_t ticket) {
  if (!busy_ || ticket != quit_ticket_) return;
  busy_ = false;
  handlers_.quit_application();
  // Drains posted while busy_ was set returned without taking anything, so commands left waiting
  // need a fresh one.
  QMetaObject::invokeMethod(
      this, [this] { drain(); }, Qt::QueuedConnection);
}

}  // namespace tavrin::launcher::ui
