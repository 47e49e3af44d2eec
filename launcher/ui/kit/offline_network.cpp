/*
 * Provides a network access manager that answers each request with a RefusedReply, which is
 * already finished and holds an access error when it is returned. OfflineNetworkFactory::create
 * makes the manager, and createRequest makes the replies.
 */
#include "launcher/ui/kit/offline_network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tavrin::launcher::ui {
namespace {

// A reply that fails as soon as the event loop runs, without any I/O.
class RefusedReply : public QNetworkReply {
 public:
  RefusedReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation, QObject* parent)
      : QNetworkReply(parent) {
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly);
    setError(QNetworkReply::ContentAccessDenied,
             QStringLiteral("The launcher's views load nothing by address"));
    setFinished(true);
    // The caller can connect to the signals only after it has received the reply, so they wait for
    // the event loop. With this as context, a reply deleted earlier emits nothing.
    QTimer::singleShot(0, this, [this] {
      Q_EMIT errorOccurred(QNetworkReply::ContentAccessDenied);
      Q_EMIT finished();
    });
  }
  void abort() override {}
  qint64 bytesAvailable() const override { return 0; }

 protected:
  // For a QIODevice, -1 means that no data can be read.
  qint64 readData(char*, qint64) override { return -1; }
};

class OfflineAccessManager : public QNetworkAccessManager {
 public:
  using QNetworkAccessManager::QNetworkAccessManager;

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice*) override {
    return new RefusedReply(request, operation, this);
  }
};

}  // namespace

QNetworkAccessManager* OfflineNetworkFactory::create(QObject* parent) {
  return new OfflineAccessManager(parent);
}

}  // namespace tavrin::launcher::ui
