/*
 * An address goes to the stored callback only after core::is_allowed_https_url accepts its text. A
 * refused one returns false without a call; otherwise the callback's result is returned.
 */
#include "launcher/ui/kit/links.h"

#include <QUrl>

#include "core/net/http_fetch.h"

namespace tavrin::launcher::ui {

LinkOpener::LinkOpener(std::function<bool(const QUrl&)> open, QObject* parent)
    : QObject(parent), open_(std::move(open)) {}

bool LinkOpener::openLink(const QString& address) const {
  const std::string text = address.toStdString();
  if (!core::is_allowed_https_url(text)) return false;
  return open_(QUrl(address, QUrl::StrictMode));
}

}  // namespace tavrin::launcher::ui
