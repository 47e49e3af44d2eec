/*
 * Turns an https address into an image source for QML and answers the engine's requests for such
 * sources. A request creates a response object at once and returns it; the image service's
 * callback later decodes the bytes, scales them if asked, and finishes the response with a picture
 * or an error text. The result may be set on one thread and read on another, so a mutex guards it.
 */
#include "launcher/ui/kit/web_image_provider.h"

#include <QImage>
#include <QMutex>
#include <QQuickTextureFactory>
#include <memory>

#include "core/net/url.h"
#include "launcher/ui/kit/image_service.h"

namespace tavrin::launcher::ui {

QString web_image_source(std::string_view address) {
  auto url = core::parse_url(address);
  // Parsing only decides whether the address is accepted; the source carries the caller's text
  // unchanged.
  if (!url || url->scheme() != "https") return {};
  return QStringLiteral("image://web/") +
         QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
}
namespace {

class WebImageResponse : public QQuickImageResponse {
 public:
  QQuickTextureFactory* textureFactory() const override {
    QMutexLocker lock(&mutex_);
    return QQuickTextureFactory::textureFactoryForImage(image_);
  }
  QString errorString() const override {
    QMutexLocker lock(&mutex_);
    return error_;
  }

  // Called once, from any thread.
  void finish(QImage image, QString error) {
    {
      QMutexLocker lock(&mutex_);
      image_ = std::move(image);
      error_ = std::move(error);
    }
    // Emitted after the lock is released: a directly connected slot may read the image or the
    // error, and the mutex is not recursive.
    Q_EMIT finished();
  }

 private:
  mutable QMutex mutex_;
  QImage image_;
  QString error_;
};

}  // namespace

QQuickImageResponse* WebImageProvider::requestImageResponse(const QString& id, const QSize& requested_size) {
  auto* response = new WebImageResponse;
  if (service_ == nullptr) {
    response->finish({}, QStringLiteral("pictures by address are not available"));
    return response;
  }
  // The engine owns the response and deletes it only after `finished`, which
  // the callback emits last.
  service_->get(id.toStdString(), [response, requested_size](ImageResult result) {
    if (!result) {
      response->finish({}, QString::fromStdString(result.error().text));
      return;
    }
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>((*result)->data()),
                                    static_cast<int>((*result)->size()));
    if (image.isNull()) {
      response->finish({}, QStringLiteral("the picture does not decode"));
      return;
    }
    // A request with either side unset or zero keeps the picture's own size. Otherwise it is
    // fitted inside: 400 x 200 asked for at 100 x 100 becomes 100 x 50.
    if (requested_size.isValid() && !requested_size.isEmpty()) {
      image = image.scaled(requested_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    response->finish(std::move(image), {});
  });
  return response;
}

}  // namespace tavrin::launcher::ui
