// The application command channel and its one consumer.
//
// AppCommandSender may be copied to any thread; send() never waits and drops
// the command once the pump is gone. AppCommandPump lives on the GUI thread
// and handles one command at a time, in the order sent: the next command is
// not taken before the current one is finished, including the wait for the
// game sessions to end on Quit, which is bounded by quit_session_wait.
//
// The pump also keeps the quit-on-close flag: true until the tray reports
// that it exists (TrayReady); while it is true, closing the last window
// sends Quit (window_closed()).
#pragma once

#include <QObject>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/ui/shell/app_command.h"

namespace tavrin::launcher::ui {

inline constexpr std::chrono::seconds quit_session_wait{5};

class AppCommandPump;

class AppCommandSender {
 public:
  AppCommandSender() = default;
  void send(AppCommand command) const;

 private:
  friend class AppCommandPump;
  struct Queue {
    std::mutex mutex;
    std::deque<AppCommand> commands;
    AppCommandPump* pump = nullptr;  // cleared by the pump's destructor under the mutex
  };
  explicit AppCommandSender(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<Queue> queue_;
};

struct AppCommandHandlers {
  // Brings the main window to the front, or opens a new one for the same views.
  std::function<void()> open_launcher_window;
  std::function<void(MenuAction)> run_menu_action;
  std::function<void(AccountCommand)> choose_account;
  // Stops new game starts and ends every live game session off the GUI
  // thread (the launcher also lets the settings save under way end); calls
  // `done` on the GUI thread when finished.
  std::function<void(std::function<void()> done)> shut_down_game_sessions;
  std::function<void()> quit_application;
  // Calls `fire` on the GUI thread after `delay` (a QTimer unless a test
  // drives time itself).
  std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)> after;
  // Whether any window of the application is still open.
  std::function<bool()> any_window_open;
};

class AppCommandPump : public QObject {
  Q_OBJECT

 public:
  explicit AppCommandPump(AppCommandHandlers handlers, QObject* parent = nullptr);
  ~AppCommandPump() override;

  AppCommandSender sender() const { return AppCommandSender(queue_); }
  bool quit_on_close() const { return quit_on_close_; }

  // The window-closed handler: sends Quit when the flag is set and no window is left.
  void window_closed();

 private:
  friend class AppCommandSender;
  void drain();
  void handle(AppCommand command);
  void finish_quit(std::uint64_t ticket);

  AppCommandHandlers handlers_;
  std::shared_ptr<AppCommandSender::Queue> queue_;
  bool quit_on_close_ = true;
  bool busy_ = false;  // waiting for the sessions to end after Quit
  std::uint64_t quit_ticket_ = 0;
};

}  // namespace tavrin::launcher::ui
