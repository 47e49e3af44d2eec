#include "launcher/ui/kit/qml_engine.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QQmlEngine>

#include "launcher/ui/kit/image_service.h"
#include "launcher/ui/kit/offline_network.h"
#include "launcher/ui/kit/web_image_provider.h"

Q_IMPORT_QML_PLUGIN(Tavrin_UiPlugin)

namespace tavrin::launcher::ui {

void prepare_qml_engine(QQmlEngine& engine) {
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  // The engine takes ownership of the provider.
  engine.addImageProvider(QStringLiteral("web"), new WebImageProvider(image_service()));
  // QML elements never fetch by themselves; the engine does not own the factory.
  static OfflineNetworkFactory offline;
  engine.setNetworkAccessManagerFactory(&offline);
}

QUrl module_file_url(const QString& file) { return QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Ui/") + file); }

}  // namespace tavrin::launcher::ui
