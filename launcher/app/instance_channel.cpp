#include "launcher/app/instance_channel.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

namespace tavrin::launcher::app {

namespace {
constexpr char show_message[] = "show\n";
}

QString instance_channel_name(const std::filesystem::path& config_folder) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArray::fromStdString(config_folder.lexically_normal().string()), QCryptographicHash::Sha256);
  return QStringLiteral("tavrin-start-") + QString::fromLatin1(digest.toHex().left(32));
}

InstanceChannel::InstanceChannel(const std::filesystem::path& config_folder, std::function<void()> on_show)
    : server_(std::make_unique<QLocalServer>()), on_show_(std::move(on_show)) {
  const QString name = instance_channel_name(config_folder);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // This launcher holds the single-instance lock, so a socket left by a
  // launcher that crashed is stale.
  QLocalServer::removeServer(name);
  server_->listen(name);
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
          if (socket->bytesAvailable() > 64) socket->abort();
          return;
        }
        const bool show = socket->readLine(64) == show_message;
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
  QLocalSocket socket;
  socket.connectToServer(instance_channel_name(config_folder));
  if (!socket.waitForConnected(static_cast<int>(timeout.count()))) return false;
  socket.write(show_message);
  return socket.waitForBytesWritten(static_cast<int>(timeout.count()));
}

}  // namespace tavrin::launcher::app
