// The QML engines of the launcher never fetch anything by themselves: every
// network request a QML element would make (an Image with a web address,
// rich text pulling a picture) fails at once. Pictures by address go through
// the image service instead (image://web/, web_image_provider.h), which
// allows only https and caps the size. Embedded (qrc:) and local files load
// as usual, since they never reach the network access manager.
#pragma once

#include <QQmlNetworkAccessManagerFactory>

namespace tavrin::launcher::ui {

class OfflineNetworkFactory : public QQmlNetworkAccessManagerFactory {
 public:
  QNetworkAccessManager* create(QObject* parent) override;
};

}  // namespace tavrin::launcher::ui
