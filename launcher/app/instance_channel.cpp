#include "launcher/app/instance_channel.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include "launcher/services/log.h"

namespace tavrin::launcher::app {

namespace {

constexpr char show_message[] = "show\n";
constexpr char shown_message[] = "shown\n";
constexpr qint64 longest_line = 64;

void warn_channel_closed(const std::string& reason) {
  core::log_event(core::Level::Warn, services::log_target, "A second launch cannot reach this launcher: {}",
                  reason);
}

}  // namespace

InstanceChannel::InstanceChannel(const std::filesystem::path& config_folder, std::function<void()> on_show)
    : server_(std::make_unique<QLocalServer>()), on_show_(std::move(on_show)) {
  if (auto folder = make_instance_channel_folder(config_folder); !folder) {
    warn_channel_closed(folder.error().text());
    return;
  }
  const QString address = instance_channel_address(config_folder);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // This launcher holds the single-instance lock, so a socket left by a
  // launcher that crashed is stale.
  QLocalServer::removeServer(address);
  if (!server_->listen(address)) {
    warn_channel_closed(server_->errorString().toStdString());
    return;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
          if (socket->bytesAvailable() > longest_line) socket->abort();
          return;
        }
        const bool show = socket->readLine(longest_line) == show_message;
        if (show) socket->write(shown_message);
        // Leaves once the answer is written.
        socket->disconnectFromServer();
        if (show && on_show_) on_show_();
      });
    }
  });
}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listening() const { return server_->isListening(); }

bool ask_running_launcher_to_show(const std::filesystem::path& config_folder,
                                  std::chrono::milliseconds timeout) {
  const QString address = instance_channel_address(config_folder);
  if (address.isEmpty()) return false;
  const QDeadlineTimer deadline(timeout.count());
  QLocalSocket socket;
  socket.connectToServer(address);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return false;
  socket.write(show_message);
  if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
  while (!socket.canReadLine() && socket.bytesAvailable() <= longest_line) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      return false;
    }
  }
  return socket.readLine(longest_line) == shown_message;
}

}  // namespace tavrin::launcher::app
