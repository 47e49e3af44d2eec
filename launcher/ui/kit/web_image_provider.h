// Pictures by web address in QML: Image { source: "image://web/" + address }.
// Each request goes through the image service (image_service.h); decoding
// happens on its worker thread, so the GUI thread never waits. A picture that
// cannot be had ends the request with an error, and the Image shows its
// fallback (status Image.Error).
#pragma once

#include <QQuickAsyncImageProvider>
#include <QString>
#include <string_view>

namespace tavrin::launcher::ui {

class ImageService;

// The Image source of a picture by https address; empty for anything else.
QString web_image_source(std::string_view address);

class WebImageProvider : public QQuickAsyncImageProvider {
 public:
  // `service` may be null (no HTTP client): every request then fails.
  explicit WebImageProvider(ImageService* service) : service_(service) {}
  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requested_size) override;

 private:
  ImageService* service_;
};

}  // namespace tavrin::launcher::ui
