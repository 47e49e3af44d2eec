// What every QML engine of the launcher needs before it loads a file of the
// Tavrin.Ui module: the module's import path inside the embedded resources
// and the provider of pictures by address.
#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace tavrin::launcher::ui {

// Adds the import path under which the Tavrin.Ui module is embedded, the
// image provider "web" for pictures by address (web_image_provider.h), and
// cuts the engine's own network access (offline_network.h).
void prepare_qml_engine(QQmlEngine& engine);

// The address of one QML file of the module, e.g. module_file_url("Main.qml").
QUrl module_file_url(const QString& file);

}  // namespace tavrin::launcher::ui
