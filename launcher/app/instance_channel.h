// One launcher per user: a second launch asks the running one to show its
// window, then ends. The running launcher listens on a local socket that
// only the same user can reach; the one message is "show", answered with
// "shown" once it was taken, and nothing else is read from the socket.
//
// The socket lies in a folder of its own under the config folder, created
// and kept closed to group and others, so no other user can put anything in
// its place: not a socket of their own that takes a second launch's "show"
// (that launch would end without a word), nor a file that keeps the channel
// from opening. A channel that cannot open is a warning in the log; the
// launcher runs without it.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/os_error.h"

class QLocalServer;

namespace tavrin::launcher::app {

// The channel's address for the launcher of `config_folder`: on POSIX the
// socket "channel" in the folder "instance" under it. None (empty) for a
// config folder that is not an absolute path.
QString instance_channel_address(const std::filesystem::path& config_folder);
// Creates the channel's folder, or closes an existing one to group and others.
std::expected<void, platform::OsError> make_instance_channel_folder(
    const std::filesystem::path& config_folder);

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

// Asks the running launcher to show its window; true when it answered that
// it took the message within `timeout`. False when nothing listens or the
// answer does not come: the second launch then says why it ends.
bool ask_running_launcher_to_show(const std::filesystem::path& config_folder,
                                  std::chrono::milliseconds timeout);

}  // namespace tavrin::launcher::app
