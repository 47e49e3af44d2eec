// One launcher per user: a second launch asks the running one to show its
// window, then ends. The running launcher listens on a local socket named
// after its config folder, reachable only by the same user; the one message
// is "show", and nothing else is read from the socket.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class QLocalServer;

namespace tavrin::launcher::app {

QString instance_channel_name(const std::filesystem::path& config_folder);

class InstanceChannel : public QObject {
  Q_OBJECT

 public:
  // Listens while it lives; `on_show` runs on the GUI thread for every "show".
  InstanceChannel(const std::filesystem::path& config_folder, std::function<void()> on_show);
  ~InstanceChannel() override;
  bool listening() const;

 private:
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> on_show_;
};

// Asks the running launcher to show its window; true when it took the message.
bool ask_running_launcher_to_show(const std::filesystem::path& config_folder,
                                  std::chrono::milliseconds timeout);

}  // namespace tavrin::launcher::app
